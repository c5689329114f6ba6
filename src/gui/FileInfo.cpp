/*
 * Turns what the decoder and the source probe report about a file into text for the file
 * information dialog. Each Format and Describe helper maps one group of values to a string. Fill
 * loads the file, clears the value fields, fills video fields from the first video stream and
 * audio fields from the first audio stream, adds the picture details from ProbeSource, then lists
 * every source stream. ShowFor runs the dialog through the prompts only when Fill succeeded.
 * Failures go to the GUI context's log and error reporter.
 */
#include "gui/FileInfo.h"

#include "gui/UserPrompts.h"
#include "media/FFDecoder.h"
#include "media/TranscodeTask.h"
#include "model/DiscJob.h"
#include "model/Languages.h"
#include "project/Estimate.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace {
// A read-only field with an object name, owned by parent.
QLineEdit* ValueField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}
} // namespace

// Zero or negative means unknown. Whole kilobits are counted in thousands and truncated, so
// 1,536,999 gives "1536 Kb".
QString FormatBitRate(int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0)
        return QStringLiteral("unknown");
    return QString::number(bitsPerSecond / 1000) + QStringLiteral(" Kb");
}

// Fill checks for a positive numerator and denominator before calling, so this throw is not
// reached from it. For example, 30000/1000 gives "30.000", which trims to "30." and then "30",
// while 24000/1001 stays "23.976". The loop runs only while a '.' remains, so "100" keeps its
// zeros.
QString FormatFrameRate(const TRational& rate) {
    if (rate.Den == 0)
        throw std::domain_error("frame rate with denominator 0");
    // Three decimals tell 23.976 from 24 and 29.97 from 30; trailing zeros go.
    QString text = QString::number(double(rate.Num) / rate.Den, 'f', 3);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) ||
                                                text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text + QStringLiteral(" fps");
}

QString FormatDisplayAspect(int width, int height, int sarNum, int sarDen) {
    if (width <= 0 || height <= 0)
        return {};
    if (sarNum <= 0 || sarDen <= 0)
        sarNum = sarDen = 1;
    const double shape = double(width) * sarNum / (double(height) * sarDen);
    // The shapes people name by small whole numbers, within half a percent.
    static const int named[][2] = {{4, 3}, {16, 9}, {3, 2}, {5, 4}, {1, 1}, {9, 16}, {3, 4},
                                   {2, 3}, {21, 9}, {16, 10}};
    for (const auto& n : named)
        if (std::abs(shape - double(n[0]) / n[1]) < shape * 0.005)
            return QStringLiteral("%1:%2").arg(n[0]).arg(n[1]);
    return QString::number(shape, 'f', 2) + QStringLiteral(":1");
}

// Joins the parts with commas, for example "90° clockwise, mirrored", or "none" when neither is
// set. When Rounded is set, the stored angle follows with one decimal, even after "none".
QString FormatRotation(const TSourceProbe& probe) {
    const TPictureOrientation& o = probe.Orientation;
    QStringList parts;
    if (o.Clockwise != 0)
        parts << QStringLiteral("%1° clockwise").arg(o.Clockwise);
    if (o.Mirrored)
        parts << QStringLiteral("mirrored");
    if (parts.isEmpty())
        parts << QStringLiteral("none");
    if (o.Rounded)
        parts << QStringLiteral("stored as %1°").arg(o.StoredDegrees, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

// The transfer is shown as SDR unless tagged PQ or HLG. BT470BG and SMPTE170M both show as BT.601.
// Untagged matrices show the assumption made from height: 720 rows or more means BT.709, fewer
// means BT.601. Other matrices use libavutil's name, or "unknown" if it has none. A range suffix
// appears only for full range, for example "PQ (HDR10), BT.2020, full range".
QString FormatColour(const TSourceProbe& probe) {
    const TColourTags& c = probe.Colour;
    QString transfer = QStringLiteral("SDR");
    if (c.Transfer == AVCOL_TRC_SMPTE2084)
        transfer = QStringLiteral("PQ (HDR10)");
    else if (c.Transfer == AVCOL_TRC_ARIB_STD_B67)
        transfer = QStringLiteral("HLG");
    QString matrix;
    switch (c.Matrix) {
    case AVCOL_SPC_BT709:
        matrix = QStringLiteral("BT.709");
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        matrix = QStringLiteral("BT.601");
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        matrix = QStringLiteral("BT.2020");
        break;
    case AVCOL_SPC_RGB:
        matrix = QStringLiteral("RGB");
        break;
    case AVCOL_SPC_UNSPECIFIED:
        matrix = QStringLiteral("untagged (%1 assumed)")
                     .arg(c.Height >= 720 ? QStringLiteral("BT.709") : QStringLiteral("BT.601"));
        break;
    default: {
        const char* name = av_color_space_name(AVColorSpace(c.Matrix));
        matrix = name ? QString::fromLatin1(name) : QStringLiteral("unknown");
        break;
    }
    }
    const bool full = c.Range == AVCOL_RANGE_JPEG;
    return QStringLiteral("%1, %2%3").arg(transfer, matrix,
                                          full ? QStringLiteral(", full range") : QString());
}

// Produces "<index>: <codec>, ..." with fields in a fixed order. Audio adds channels, with the
// layout in brackets if known, then rate and bit rate when positive. Any other kind adds
// "pictures" or "text" from BitmapSubtitle. Language, title, flags and any reason the stream
// cannot be used follow.
QString DescribeStream(const TSourceStream& s) {
    QStringList parts{s.CodecName};
    if (s.Kind == TStreamKind::Audio) {
        QString channels = QStringLiteral("%1 channels").arg(s.Channels);
        if (!s.ChannelLayout.isEmpty())
            channels += QStringLiteral(" (%1)").arg(s.ChannelLayout);
        parts << channels;
        if (s.SampleRate > 0)
            parts << QStringLiteral("%1 Hz").arg(s.SampleRate);
        if (s.BitRate > 0)
            parts << FormatBitRate(s.BitRate);
    } else {
        parts << (s.BitmapSubtitle ? QStringLiteral("pictures") : QStringLiteral("text"));
    }
    parts << (s.Language.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("%1 (%2)").arg(LanguageName(s.Language), s.Language));
    if (!s.Title.isEmpty())
        parts << QStringLiteral("\"%1\"").arg(s.Title);
    if (s.Default)
        parts << QStringLiteral("default");
    if (s.Forced)
        parts << QStringLiteral("forced");
    if (!s.Decodable)
        parts << QStringLiteral("cannot be used: ") + s.NotDecodableReason;
    return QStringLiteral("%1: %2").arg(s.Index).arg(parts.join(QStringLiteral(", ")));
}

// A height of 0 in resize leaves the height to the layout's minimum.
TFileInfoForm::TFileInfoForm(const TGuiContext& gui, QWidget* parent) : QDialog(parent), FGui(gui) {
    setObjectName(QStringLiteral("FileInfoForm"));
    setWindowTitle(QStringLiteral("File Information"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    edFileName = ValueField(this, "edFileName");
    edMediaLength = ValueField(this, "edMediaLength");
    top->addRow(QStringLiteral("File name:"), edFileName);
    top->addRow(QStringLiteral("Media Length:"), edMediaLength);
    layout->addLayout(top);

    auto* video = new QGroupBox(QStringLiteral("Video"), this);
    video->setObjectName(QStringLiteral("gbVideo"));
    auto* videoForm = new QFormLayout(video);
    edVideoCodec = ValueField(video, "edVideoCodec");
    edResolution = ValueField(video, "edResolution");
    edVideoBitRate = ValueField(video, "edVideoBitRate");
    edFrameRate = ValueField(video, "edFrameRate");
    edScan = ValueField(video, "edScan");
    edRotation = ValueField(video, "edRotation");
    edColour = ValueField(video, "edColour");
    edOnDisc = ValueField(video, "edOnDisc");
    videoForm->addRow(QStringLiteral("Codec:"), edVideoCodec);
    videoForm->addRow(QStringLiteral("Resolution:"), edResolution);
    videoForm->addRow(QStringLiteral("Bit Rate:"), edVideoBitRate);
    videoForm->addRow(QStringLiteral("Frame Rate:"), edFrameRate);
    videoForm->addRow(QStringLiteral("Scan:"), edScan);
    videoForm->addRow(QStringLiteral("Rotation:"), edRotation);
    videoForm->addRow(QStringLiteral("Colour:"), edColour);
    videoForm->addRow(QStringLiteral("On the disc:"), edOnDisc);
    layout->addWidget(video);

    auto* audio = new QGroupBox(QStringLiteral("Audio"), this);
    audio->setObjectName(QStringLiteral("gbAudio"));
    auto* audioForm = new QFormLayout(audio);
    edSampleRate = ValueField(audio, "edSampleRate");
    edChannels = ValueField(audio, "edChannels");
    edAudioBitRate = ValueField(audio, "edAudioBitRate");
    audioForm->addRow(QStringLiteral("Sample Rate:"), edSampleRate);
    audioForm->addRow(QStringLiteral("Channels:"), edChannels);
    audioForm->addRow(QStringLiteral("Bit Rate:"), edAudioBitRate);
    layout->addWidget(audio);

    auto* streams = new QGroupBox(QStringLiteral("Audio and Subtitle Streams"), this);
    streams->setObjectName(QStringLiteral("gbStreams"));
    auto* streamsLayout = new QVBoxLayout(streams);
    lbStreams = new QListWidget(streams);
    lbStreams->setObjectName(QStringLiteral("lbStreams"));
    streamsLayout->addWidget(lbStreams);
    layout->addWidget(streams);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(460, 0);
}

// edOnDisc shows the standard's name followed by DescribeSourcePicture's text, or "taken as it is"
// when that text is empty. The standard's rate is passed as RateNum/RateDen as a double.
void TFileInfoForm::FillPicture(const TSourceProbe& probe, const TVideoStandard& standard) {
    edScan->setText(DescribeScan(probe.Scan()));
    edRotation->setText(FormatRotation(probe));
    edColour->setText(FormatColour(probe));
    const QString done = DescribeSourcePicture(probe, standard.IsPAL(),
                                               double(standard.RateNum) / standard.RateDen);
    edOnDisc->setText(QStringLiteral("%1: %2").arg(
        standard.Name, done.isEmpty() ? QStringLiteral("taken as it is") : done));
}

// If loading fails, a blank line, the error and another blank line are logged, the error is
// reported, and false is returned. In that case every field keeps what it showed before.
bool TFileInfoForm::Fill(TFFDecoder& decoder, const TVideoFile& title,
                         const TVideoStandard& standard) {
    if (!decoder.LoadFile(title.Source, QString())) {
        FGui.AppendLog(QString());
        FGui.AppendLog(QStringLiteral("***File load error: ") + decoder.LastErrMsg());
        FGui.AppendLog(QString());
        FGui.ReportError(QStringLiteral("Error getting file info! ") + decoder.LastErrMsg(),
                         QStringLiteral("CLM_ProbeLoadFile"));
        return false;
    }
    edFileName->setText(QFileInfo(title.Source).fileName());
    const TFileStreamInfo info = decoder.FileStreamInfo();
    edMediaLength->setText(info.DurationKnown ? FormatDuration(info.Duration)
                                              : QStringLiteral("unknown"));
    // A file without audio (or video) must not show the previous file's values.
    for (QLineEdit* e : {edVideoCodec, edResolution, edVideoBitRate, edFrameRate, edScan,
                         edRotation, edColour, edOnDisc, edSampleRate, edChannels, edAudioBitRate})
        e->clear();
    try {
        bool video = false, audio = false;
        for (int i = 0; i < decoder.StreamCount(); ++i) {
            // Only the first video and the first audio stream fill the fields. Because of the
            // else-if, a stream taken as video is not also tested as audio.
            if (decoder.IsVideoStream(i) && !video) {
                video = true;
                const TVideoStreamInfo v = decoder.VideoStreamInfo(i);
                edVideoCodec->setText(v.CodecName);
                const QString shape = FormatDisplayAspect(
                    v.Width, v.Height, v.SampleAspectRatio.Num, v.SampleAspectRatio.Den);
                edResolution->setText(QStringLiteral("%1x%2").arg(v.Width).arg(v.Height) +
                                      (shape.isEmpty() ? QString() : QStringLiteral(", ") + shape));
                edVideoBitRate->setText(FormatBitRate(v.BitRate));
                edFrameRate->setText(v.FrameRate.Num > 0 && v.FrameRate.Den > 0
                                         ? FormatFrameRate(v.FrameRate)
                                         : QStringLiteral("unknown"));
            } else if (decoder.IsAudioStream(i) && !audio) {
                // The first sound; every one is listed below.
                audio = true;
                const TAudioStreamInfo a = decoder.AudioStreamInfo(i);
                edSampleRate->setText(QString::number(a.SampleRate) + QStringLiteral(" Hz"));
                edChannels->setText(a.Channels == 1 ? QStringLiteral("1 channel")
                                                    : QStringLiteral("%1 channels").arg(a.Channels));
                edAudioBitRate->setText(FormatBitRate(a.BitRate));
            }
        }
        // A file without audio says so both in edSampleRate and at the end of the streams list.
        if (!audio)
            edSampleRate->setText(QStringLiteral("No audio track"));
        if (video) {
            // The picture as the conversion will see it: the stream's flags and its first
            // frames (kept by the title list when it read the file).
            TSourceProbe probe;
            QString why;
            // If probing fails, edOnDisc carries the reason, and scan, rotation and colour stay
            // cleared.
            if (ProbeSource(title.Source, TInputOptions(), &probe, &why, decoder.Probes.get()))
                FillPicture(probe, standard);
            else
                edOnDisc->setText(QStringLiteral("unknown: ") + why);
        }
        // The list is rebuilt on each call. Any stream that is not audio is labelled "Subtitle".
        lbStreams->clear();
        for (const TSourceStream& s : decoder.SourceStreams())
            lbStreams->addItem(
                (s.Kind == TStreamKind::Audio ? QStringLiteral("Audio ") : QStringLiteral("Subtitle ")) +
                DescribeStream(s));
        if (!audio)
            lbStreams->addItem(QStringLiteral("No audio track"));
    } catch (const std::exception&) {
        FGui.ReportError(QStringLiteral("Error writing file info"),
                         QStringLiteral("CLM_WriteFileInfo"));
    }
    return true;
}

// Returns false without showing anything when Fill fails; the dialog's own result is not passed
// on.
bool TFileInfoForm::ShowFor(TFFDecoder& decoder, const TVideoFile& title,
                            const TVideoStandard& standard) {
    if (!Fill(decoder, title, standard))
        return false;
    FGui.Prompts.ExecDialog(*this);
    return true;
}
