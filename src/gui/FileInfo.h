#pragma once
// The "File Information" dialog: what the decoder finds in a title's source file.
#include "gui/GuiContext.h"
#include "model/VideoFile.h"
#include <QDialog>

class QLineEdit;
class QListWidget;
class TFFDecoder;
struct TRational;

class TFileInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileInfoForm(const TGuiContext& gui, QWidget* parent = nullptr);

    // Fills the dialog from the title's source and shows it; reports and returns false when the
    // file cannot be opened. The decoder keeps the file open afterwards.
    bool ShowFor(TFFDecoder& decoder, const TVideoFile& title);
    // Fills the fields without showing the dialog; false when the file cannot be opened.
    bool Fill(TFFDecoder& decoder, const TVideoFile& title);

    QLineEdit* edFileName = nullptr;
    QLineEdit* edMediaLength = nullptr;
    QLineEdit* edResolution = nullptr;
    QLineEdit* edVideoBitRate = nullptr;
    QLineEdit* edFrameRate = nullptr;
    QLineEdit* edSampleRate = nullptr;
    QLineEdit* edChannels = nullptr;
    QLineEdit* edAudioBitRate = nullptr;
    // Every audio and subtitle stream: codec, channels and layout, rate, language, title, marks.
    QListWidget* lbStreams = nullptr;

private:
    const TGuiContext& FGui;
};

// " Kb" of bits per second (truncating), or "is not preseted" when unknown.
QString FormatBitRate(int64_t bitsPerSecond);
// num/den rounded half to even + " fps"; throws std::domain_error for a zero denominator.
QString FormatFrameRate(const TRational& rate);
// One line of a source stream for lists: "2: ac3, 6 channels (5.1(side)), 48000 Hz, 448 Kb,
// German (deu), "Deutsch 5.1", default".
QString DescribeStream(const TSourceStream& stream);
