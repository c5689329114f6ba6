#include "pipeline/TitleSubtitles.h"

#include "media/SubtitleRender.h"
#include "media/SubtitleText.h"
#include "pipeline/ExternalProgram.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

QString SpuTime(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 2);
}

// How a report names a track: `subtitle track 2 ("film.de.srt")` or `subtitle track 1 (stream
// #3 of "film.mkv")`.
QString TrackName(const TVideoFile& title, int k) {
    const TSubtitleTrack& t = title.Tracks.Subtitles[k];
    return t.FromFile()
               ? QStringLiteral("subtitle track %1 (\"%2\")").arg(k + 1).arg(t.FilePath)
               : QStringLiteral("subtitle track %1 (stream #%2 of \"%3\")")
                     .arg(k + 1)
                     .arg(t.StreamIndex)
                     .arg(title.Source);
}

// The cues of track k, trimmed to the title.
bool ReadTrack(const TVideoFile& title, int k, TTextSubtitles* subtitles, QString* error) {
    const TSubtitleTrack& track = title.Tracks.Subtitles[k];
    if (track.FromFile()) {
        if (!ReadSubtitleFile(track.FilePath, subtitles, error))
            return false;
    } else {
        const TSourceStream* s = FindStream(title.Streams, track.StreamIndex);
        if (s && s->BitmapSubtitle) {
            *error = QStringLiteral("subtitles drawn as pictures (%1) cannot be put on the disc "
                                    "yet; choose a text track or a subtitle file instead")
                         .arg(s->CodecName);
            return false;
        }
        if (!ReadSubtitleStream(title.Source, track.StreamIndex, subtitles, error))
            return false;
    }
    subtitles->Cues =
        TrimCues(subtitles->Cues, title.TimeStart, title.LengthUnknown ? -1 : title.TimeEnd);
    return true;
}

// Draws the track's pictures into W and returns them; false with why.
bool DrawTrack(const TTextSubtitles& subtitles, const TSubpictureFrame& frame,
               const QString& stem, QVector<TSpuPicture>* pictures, QString* error) {
    TSubtitleRenderer renderer(frame);
    if (!renderer.Load(subtitles, error))
        return false;
    int n = 0;
    for (const TSubpictureSpan& span : renderer.Spans()) {
        const TSubpicture p = renderer.Render(span);
        if (p.Bounds.isEmpty())
            continue; // nothing to see: the cue's text draws nothing
        const QString png = stem + QStringLiteral("-%1.png").arg(++n);
        if (!p.Picture.save(png, "PNG")) {
            *error = QStringLiteral("cannot write %1").arg(png);
            return false;
        }
        pictures->append({p.Start, p.End, png});
    }
    return true;
}

// Runs spumux on `in` into `out` for stream `stream`; empty when it went well, else why.
QString RunSpumux(const QString& xml, const QString& in, const QString& out, int stream,
                  int expected, const TVideoStandard& standard, const std::atomic<bool>* cancel,
                  QStringList* log) {
    const QString program = FindExternalProgram(QStringLiteral("spumux"));
    const QStringList args{QStringLiteral("-m"), QStringLiteral("dvd"), QStringLiteral("-s"),
                           QString::number(stream), xml};
    const TExternalResult run = RunExternalProgram(
        program, args, in, out, {QStringLiteral("VIDEO_FORMAT=") + standard.Name}, cancel);
    *log = run.LastErrorLines(8);
    const QString errors = QString::fromLocal8Bit(run.Errors);
    const QRegularExpression added(QStringLiteral("\\b(\\d+) subtitles added"));
    const QRegularExpressionMatch m = added.match(errors);
    if (!run.Started)
        return QStringLiteral("spumux could not be started: ") + run.ErrorText;
    if (!run.Ok())
        return QStringLiteral("spumux failed with exit code %1").arg(run.ExitCode);
    if (errors.contains(QStringLiteral("ERR:")))
        return QStringLiteral("spumux could not add the subtitles");
    if (!m.hasMatch() || m.captured(1).toInt() != expected)
        return QStringLiteral("spumux added %1 of %2 subtitles")
            .arg(m.hasMatch() ? m.captured(1) : QStringLiteral("none"))
            .arg(expected);
    if (QFileInfo(out).size() <= 0)
        return QStringLiteral("spumux wrote nothing");
    return QString();
}

} // namespace

QStringList TitleSpumuxXmlLines(const QVector<TSpuPicture>& pictures) {
    QStringList l{QStringLiteral("<subpictures>"), QStringLiteral("<stream>")};
    for (const TSpuPicture& p : pictures)
        l << QStringLiteral("<spu start=\"%1\" end=\"%2\" image=\"%3\"/>")
                 .arg(SpuTime(p.Start), SpuTime(p.End), XmlAttr(p.Image));
    l << QStringLiteral("</stream>") << QStringLiteral("</subpictures>");
    return l;
}

TStepResult AddTitleSubtitles(const TVideoFile& title, int index, const QString& w,
                              const TVideoStandard& standard, bool wide,
                              const std::atomic<bool>* cancel) {
    TStepResult r;
    const TSubpictureFrame frame{720, standard.FrameHeight, wide};
    const QString mpg = w + QStringLiteral("/title%1.mpg").arg(index);
    const QString next = w + QStringLiteral("/title%1-subtitled.mpg").arg(index);
    for (int k = 0; k < title.Tracks.Subtitles.size(); ++k) {
        if (cancel && *cancel)
            return r;
        const QString who = TrackName(title, k);
        TTextSubtitles subtitles;
        QString error;
        QVector<TSpuPicture> pictures;
        const QString stem = w + QStringLiteral("/title%1-sub%2").arg(index).arg(k + 1);
        if (!ReadTrack(title, k, &subtitles, &error) ||
            !DrawTrack(subtitles, frame, stem, &pictures, &error)) {
            r.Message = who + QStringLiteral(": ") + error;
            return r;
        }
        // A track with no cue left in the title's part of the source still has its stream on
        // the disc, declared to dvdauthor, but nothing for spumux to add.
        if (pictures.isEmpty()) {
            r.LogLines << who + QStringLiteral(": no cue falls within the title");
            continue;
        }
        const QString xml = stem + QStringLiteral(".xml");
        if (!WriteCrLfFile(xml, TitleSpumuxXmlLines(pictures))) {
            r.Message = QStringLiteral("Cannot write %1").arg(xml);
            return r;
        }
        QStringList log;
        error = RunSpumux(xml, mpg, next, k, int(pictures.size()), standard, cancel, &log);
        r.LogLines << log;
        if (error.isEmpty() &&
            std::rename(QFile::encodeName(next).constData(), QFile::encodeName(mpg).constData()) != 0)
            error = QStringLiteral("cannot replace %1").arg(mpg);
        if (!error.isEmpty()) {
            QFile::remove(next);
            if (!(cancel && *cancel))
                r.Message = who + QStringLiteral(": ") + error;
            return r;
        }
    }
    r.Ok = true;
    return r;
}
