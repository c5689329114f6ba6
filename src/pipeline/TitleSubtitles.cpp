/*
 * Draws each chosen subtitle track of a title as DVD subpicture pictures and multiplexes them into
 * the title's MPEG file with spumux. For every track, AddTitleSubtitles sets up one or two
 * drawings: the title's own frame, plus a 4:3 letterbox frame for a wide title when there is room.
 * DrawTrack fills each drawing's pictures, either by decoding a bitmap track or by rendering a
 * text track. MultiplexDrawing then writes the spumux control file, runs spumux into a side file
 * and renames that file over title<index>.mpg. Tracks are handled one after another, so each
 * spumux pass works on the file the previous pass left.
 */
#include "pipeline/TitleSubtitles.h"

#include "media/SubtitleBitmap.h"
#include "media/SubtitleRender.h"
#include "media/SubtitleText.h"
#include "pipeline/ExternalProgram.h"
#include "pipeline/TitleStreams.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

// Turns microseconds into seconds with two decimals: 1234567 becomes "1.23".
QString SpuTime(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 2);
}

// How a report names a track: `subtitle track 2 ("film.de.srt")` or `subtitle track 1 (stream
// #3 of "film.mkv")`.
QString TrackName(const TVideoFile& title, int k) {
    // k + 1 makes the track numbers in reports 1-based.
    const TSubtitleTrack& t = title.Tracks.Subtitles[k];
    return t.FromFile()
               ? QStringLiteral("subtitle track %1 (\"%2\")").arg(k + 1).arg(t.FilePath)
               : QStringLiteral("subtitle track %1 (stream #%2 of \"%3\")")
                     .arg(k + 1)
                     .arg(t.StreamIndex)
                     .arg(title.Source);
}

// One drawing of a track into a subpicture stream: the title's own frame, or for a 16:9 title
// also the 4:3 letterbox frame.
struct TDrawing {
    TSubpictureFrame Frame;
    bool Letterbox = false;
    // The subpicture stream number handed to spumux -s.
    int Stream = 0;
    QString Stem; // W/title<i>-sub<k>, "-letterbox" added
    // Filled only by SavePicture; its size numbers the PNG files and becomes the count spumux must
    // report.
    QVector<TSpuPicture> Pictures;
};

// A stream track whose source stream cannot be found counts as text.
bool BitmapTrack(const TVideoFile& title, int k) {
    const TSubtitleTrack& track = title.Tracks.Subtitles[k];
    if (track.FromFile())
        return IsVobSubFile(track.FilePath);
    const TSourceStream* s = FindStream(title.Streams, track.StreamIndex);
    return s && s->BitmapSubtitle;
}

// The cues of text track k, trimmed to the title.
bool ReadTrack(const TVideoFile& title, int k, TTextSubtitles* subtitles, QString* error) {
    const TSubtitleTrack& track = title.Tracks.Subtitles[k];
    if (track.FromFile()) {
        if (!ReadSubtitleFile(track.FilePath, subtitles, error))
            return false;
    } else if (!ReadSubtitleStream(title.Source, track.StreamIndex, subtitles, error)) {
        return false;
    }
    // When the length is unknown, -1 is passed in place of an end.
    subtitles->Cues =
        TrimCues(subtitles->Cues, title.TimeStart, title.LengthUnknown ? -1 : title.TimeEnd);
    return true;
}

bool SavePicture(const TSubpicture& p, TDrawing* d, QString* error) {
    // The picture is numbered after those already saved: with two saved, it is written to
    // Stem-3.png.
    const QString png = d->Stem + QStringLiteral("-%1.png").arg(d->Pictures.size() + 1);
    if (!p.Picture.save(png, "PNG")) {
        *error = QStringLiteral("cannot write %1").arg(png);
        return false;
    }
    // The picture is recorded only after its PNG was written, so Pictures matches the files on
    // disk.
    d->Pictures.append({p.Start, p.End, png});
    return true;
}

// Draws the text track's pictures into W; false with why.
bool DrawTextTrack(const TTextSubtitles& subtitles, TDrawing* d, QString* error) {
    TSubtitleRenderer renderer(d->Frame);
    if (!renderer.Load(subtitles, error))
        return false;
    for (const TSubpictureSpan& span : renderer.Spans()) {
        const TSubpicture p = renderer.Render(span);
        // Nothing to see: the cue's text draws nothing.
        if (!p.Bounds.isEmpty() && !SavePicture(p, d, error))
            return false;
    }
    return true;
}

// How the title's picture lies on its frame: the source's picture with the title's crop and
// shape.
bool TitlePicture(const TVideoFile& title, TSourcePicture* picture, QString* error) {
    // The source's picture is probed first; the title's crop and shape then override the probed
    // values.
    if (!ProbeSourcePicture(title.Source, picture, error))
        return false;
    picture->CropLeft = title.CropLeft;
    picture->CropTop = title.CropTop;
    picture->CropRight = title.CropRight;
    picture->CropBottom = title.CropBottom;
    static const double kShapes[] = {0, -1, 4.0 / 3, 16.0 / 9, 1.85, 2.35};
    // An AspectRatio outside 0 to 5 leaves the probed shape as it is.
    if (title.AspectRatio >= 0 && title.AspectRatio <= 5)
        picture->Shape = kShapes[title.AspectRatio];
    return true;
}

// Decodes picture track k once and draws every cue within the title into each drawing, placed
// as the title's picture is. Stops early when cancelled.
bool DrawBitmapTrack(const TVideoFile& title, int k, const QVector<TDrawing*>& drawings,
                     const std::atomic<bool>* cancel, QString* error) {
    const TSubtitleTrack& track = title.Tracks.Subtitles[k];
    TSourcePicture picture;
    if (!TitlePicture(title, &picture, error))
        return false;
    const int64_t end = title.LengthUnknown ? -1 : title.TimeEnd;
    QString failure;
    // Returning false stops the reader. This happens on cancel, on a failed save, and for the
    // first cue trimmed away that starts at or after the end. Cues trimmed away before the title's
    // start return true, so reading goes on. For example, with a start of 10 s and an end of 60 s,
    // a cue at 5 s continues and a cue at 70 s stops. With an end of -1, reading always continues.
    auto onCue = [&](TBitmapCue&& cue) {
        if (cancel && *cancel)
            return false;
        if (!TrimBitmapCue(cue, title.TimeStart, end))
            return cue.Start < end || end < 0; // past the title's end: no need to read on
        for (TDrawing* d : drawings) {
            TSubpictureFrame wide = d->Frame;
            // The letterbox drawing is placed as if on a wide frame and then squeezed into its own
            // frame height.
            wide.Wide = wide.Wide || d->Letterbox;
            TSubtitlePlacement place = PlaceSubtitles(picture, cue.Frame, wide);
            if (d->Letterbox)
                place = place.Letterboxed(d->Frame.Height);
            const TSubpicture p = DrawBitmapCue(cue, place, d->Frame);
            // The cause goes into `failure`, because the lambda's false cannot carry it.
            if (!p.Bounds.isEmpty() && !SavePicture(p, d, &failure))
                return false;
        }
        return true;
    };
    const bool read =
        track.FromFile()
            ? ReadBitmapSubtitles(track.FilePath, -1, track.Language, onCue, error)
            : ReadBitmapSubtitles(title.Source, track.StreamIndex, QString(), onCue, error);
    // A save failure replaces whatever message the reader left.
    if (!failure.isEmpty())
        *error = failure;
    return read && failure.isEmpty();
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
    // spumux's "N subtitles added" line must match the number of pictures: with 12 drawn and "11
    // subtitles added", the result is "spumux added 11 of 12 subtitles".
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
    // A missing or empty output counts as a failure even when spumux reported success.
    if (QFileInfo(out).size() <= 0)
        return QStringLiteral("spumux wrote nothing");
    return QString();
}

} // namespace

QStringList TitleSpumuxXmlLines(const QVector<TSpuPicture>& pictures) {
    QStringList l{QStringLiteral("<subpictures>"), QStringLiteral("<stream>")};
    // Times are in seconds of the title: a Start of 1500000 is written as "1.50".
    for (const TSpuPicture& p : pictures)
        l << QStringLiteral("<spu start=\"%1\" end=\"%2\" image=\"%3\"/>")
                 .arg(SpuTime(p.Start), SpuTime(p.End), XmlAttr(p.Image));
    l << QStringLiteral("</stream>") << QStringLiteral("</subpictures>");
    return l;
}

namespace {

// Draws track k into its drawings; false with why.
bool DrawTrack(const TVideoFile& title, int k, const QVector<TDrawing*>& drawings,
               const std::atomic<bool>* cancel, QString* error) {
    // A bitmap track is decoded once and feeds every drawing; a text track is read once and then
    // rendered into each drawing separately.
    if (BitmapTrack(title, k))
        return DrawBitmapTrack(title, k, drawings, cancel, error);
    TTextSubtitles subtitles;
    if (!ReadTrack(title, k, &subtitles, error))
        return false;
    for (TDrawing* d : drawings)
        if (!DrawTextTrack(subtitles, d, error))
            return false;
    return true;
}

// Multiplexes one drawing into W/title<index>.mpg; empty when it went well, else why.
QString MultiplexDrawing(const TDrawing& d, const QString& mpg, const QString& next,
                         const TVideoStandard& standard, const std::atomic<bool>* cancel,
                         QStringList* log) {
    const QString xml = d.Stem + QStringLiteral(".xml");
    if (!WriteCrLfFile(xml, TitleSpumuxXmlLines(d.Pictures)))
        return QStringLiteral("cannot write %1").arg(xml);
    // spumux reads mpg and writes next, and mpg is replaced only when every check passed. On any
    // failure next is removed, so mpg stays as it was before this drawing.
    QString error = RunSpumux(xml, mpg, next, d.Stream, int(d.Pictures.size()), standard, cancel, log);
    if (error.isEmpty() &&
        std::rename(QFile::encodeName(next).constData(), QFile::encodeName(mpg).constData()) != 0)
        error = QStringLiteral("cannot replace %1").arg(mpg);
    if (!error.isEmpty())
        QFile::remove(next);
    return error;
}

} // namespace

TStepResult AddTitleSubtitles(const TVideoFile& title, int index, const QString& w,
                              const TVideoStandard& standard, bool wide,
                              const std::atomic<bool>* cancel) {
    TStepResult r;
    const QString mpg = w + QStringLiteral("/title%1.mpg").arg(index);
    const QString next = w + QStringLiteral("/title%1-subtitled.mpg").arg(index);
    const int tracks = int(title.Tracks.Subtitles.size());
    for (int k = 0; k < tracks; ++k) {
        // A cancel returns with Ok false and no Message.
        if (cancel && *cancel)
            return r;
        const QString who = TrackName(title, k);
        const QString stem = w + QStringLiteral("/title%1-sub%2").arg(index).arg(k + 1);
        // The title's own drawing goes into stream k, on a 720-wide frame of the standard's
        // height.
        TDrawing own{{720, standard.FrameHeight, wide}, false, k, stem, {}};
        // For a wide title with 3 tracks, track 1 goes to stream 4. When twice the track count
        // exceeds kMaxSubtitleTracks, the stream is k itself and the letterbox drawing is dropped
        // below.
        TDrawing letterbox{{720, standard.FrameHeight, false},
                           true,
                           LetterboxSubpictureStream(wide, tracks, k),
                           stem + QStringLiteral("-letterbox"),
                           {}};
        QVector<TDrawing*> drawings{&own};
        if (letterbox.Stream != k)
            drawings << &letterbox;
        QString error;
        if (!DrawTrack(title, k, drawings, cancel, &error)) {
            r.Message = who + QStringLiteral(": ") + error;
            return r;
        }
        // Checked again, since DrawTrack may have stopped early on cancel with its pictures
        // incomplete.
        if (cancel && *cancel)
            return r;
        for (const TDrawing* d : drawings) {
            // A track with no cue left in the title's part of the source still has its stream
            // on the disc, declared to dvdauthor, but nothing for spumux to add.
            if (d->Pictures.isEmpty()) {
                // Only the own drawing is noted, so an empty track is reported once.
                if (!d->Letterbox)
                    r.LogLines << who + QStringLiteral(": no cue falls within the title");
                continue;
            }
            QStringList log;
            error = MultiplexDrawing(*d, mpg, next, standard, cancel, &log);
            r.LogLines << log;
            if (!error.isEmpty()) {
                // A cancelled run gives no message, only the return.
                if (!(cancel && *cancel))
                    r.Message = who + (d->Letterbox ? QStringLiteral(", drawn for 4:3 letterbox: ")
                                                    : QStringLiteral(": ")) +
                                error;
                return r;
            }
        }
    }
    // Ok is set only after every track of the title was multiplexed or found empty.
    r.Ok = true;
    return r;
}
