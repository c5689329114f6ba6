#pragma once
// The "File Information" dialog: what the decoder finds in a title's source file, and what the
// disc will do to its picture.
#include "gui/GuiContext.h"
#include "model/VideoFile.h"
#include <QDialog>

class QLineEdit;
class QListWidget;
class TFFDecoder;
struct TRational;
struct TSourceProbe;
struct TVideoStandard;

class TFileInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileInfoForm(const TGuiContext& gui, QWidget* parent = nullptr);

    // Fills the dialog from the title's source and shows it; reports and returns false when the
    // file cannot be opened. The decoder keeps the file open afterwards. The standard is the
    // project's: what the disc does to the picture depends on it.
    bool ShowFor(TFFDecoder& decoder, const TVideoFile& title, const TVideoStandard& standard);
    // Fills the fields without showing the dialog; false when the file cannot be opened.
    bool Fill(TFFDecoder& decoder, const TVideoFile& title, const TVideoStandard& standard);

    QLineEdit* edFileName = nullptr;
    QLineEdit* edMediaLength = nullptr;
    QLineEdit* edVideoCodec = nullptr;
    QLineEdit* edResolution = nullptr; // "1920x1080, 16:9"
    QLineEdit* edVideoBitRate = nullptr;
    QLineEdit* edFrameRate = nullptr;
    QLineEdit* edScan = nullptr;     // progressive, interlaced (field order), telecined
    QLineEdit* edRotation = nullptr; // as stored
    QLineEdit* edColour = nullptr;   // transfer (SDR, PQ, HLG) and matrix
    QLineEdit* edOnDisc = nullptr;   // what the conversion does to the picture
    QLineEdit* edSampleRate = nullptr;
    QLineEdit* edChannels = nullptr;
    QLineEdit* edAudioBitRate = nullptr;
    // Every audio and subtitle stream: codec, channels and layout, rate, language, title, marks.
    QListWidget* lbStreams = nullptr;

private:
    void FillPicture(const TSourceProbe& probe, const TVideoStandard& standard);

    const TGuiContext& FGui;
};

// " Kb" of bits per second (truncating), or "unknown".
QString FormatBitRate(int64_t bitsPerSecond);
// The exact rate with up to three decimals and " fps": "25 fps", "29.97 fps", "23.976 fps";
// throws std::domain_error for a zero denominator.
QString FormatFrameRate(const TRational& rate);
// "16:9", "4:3", or "2.39:1" for a shape without small whole numbers; "" when unknown.
QString FormatDisplayAspect(int width, int height, int sarNum, int sarDen);
// How a stored picture is turned to be upright: "none", "90° clockwise", "mirrored", ...
QString FormatRotation(const TSourceProbe& probe);
// "SDR, BT.709", "PQ (HDR10), BT.2020", "HLG, BT.2020", "SDR, untagged (BT.601 assumed)".
QString FormatColour(const TSourceProbe& probe);
// One line of a source stream for lists: "2: ac3, 6 channels (5.1(side)), 48000 Hz, 448 Kb,
// German (deu), "Deutsch 5.1", default".
QString DescribeStream(const TSourceStream& stream);
