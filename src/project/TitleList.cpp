/*
 * Helpers for building the title list. One table of video formats feeds both forms of the
 * add-dialog filter and the folder expansion of dropped paths. ProbeTitle and ProbeStreams open a
 * source in a TFFDecoder, copy what it reports and close it again. ProbeTitle also collects side
 * subtitle files and default tracks. TrimTitle and SwapTitles change titles already in the list.
 */
#include "project/TitleList.h"

#include "media/FFDecoder.h"
#include "project/SubtitleFiles.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>

const QVector<TSupportedFormat>& SupportedFormats() {
    // A function-local static, built on first use and shared by every caller. Patterns within an
    // entry are separated by "; ".
    static const QVector<TSupportedFormat> formats = {
        {"MOD files", "*.mod"},
        {"High-definition files", "*.mts; *.ts; *m2ts; *.tp"},
        {"AVI files", "*.avi"},
        {"MPEG-4 files", "*.mp4; *.m4v"},
        {"MPEG files", "*.mpg; *.mpeg"},
        {"3GP files", "*.3gp; *.3g2"},
        {"Windows Media Video", "*.wmv; *.asf"},
        {"Real Media files", "*.rm; *.rmvb"},
        {"Video CD files", "*.dat"},
        {"Quick Time files", "*.mov"},
        {"Flash Video files", "*.flv; *.f4v"},
        {"Matroska files", "*.mkv"},
        {"Digital Video files", "*.dv"},
        {"NUT files", "*.nut"},
        {"Raw h.264 video files", "*.h.264"},
        {"Nullsoft Stream Video", "*.nsv"},
        {"Video Object files", "*.vob"},
    };
    return formats;
}

QString BuildOpenDialogFilter() {
    // Pipe-separated "description|patterns" pairs: first one combined entry holding every pattern,
    // then one entry per format, such as "|MOD files (*.mod)|*.mod;". Each pattern list ends in
    // ";".
    QString filter = QStringLiteral("All Supported Video Formats|");
    for (const auto& f : SupportedFormats())
        filter += QLatin1String(f.Patterns) + QLatin1Char(';');
    for (const auto& f : SupportedFormats())
        filter += QLatin1Char('|') + QLatin1String(f.Description) + QStringLiteral(" (") + QLatin1String(f.Patterns) +
                  QStringLiteral(")|") + QLatin1String(f.Patterns) + QLatin1Char(';');
    return filter;
}

QStringList OpenDialogNameFilters() {
    // Qt separates patterns by spaces; the stored form separates them by "; ".
    auto qtPatterns = [](const char* patterns) {
        return QString::fromLatin1(patterns).replace(QStringLiteral("; "), QStringLiteral(" "));
    };
    QStringList all;
    for (const auto& f : SupportedFormats())
        all << qtPatterns(f.Patterns);
    // The first filter gathers every format's patterns, separated by spaces, so a Qt dialog can
    // show all supported files at once.
    QStringList filters{QStringLiteral("All Supported Video Formats (%1)").arg(all.join(QLatin1Char(' ')))};
    for (const auto& f : SupportedFormats())
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.Description), qtPatterns(f.Patterns));
    return filters;
}

QString StripExtension(const QString& fileName) {
    // Only the last dot counts: "a.b.avi" gives "a.b", and a name with no dot comes back
    // unchanged.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

bool ProbeTitle(TFFDecoder& decoder, const QString& path, TVideoFile& title) {
    if (!decoder.LoadFile(path, QString()))
        return false;
    // The title is reset only after the file has opened, so a failed probe leaves the caller's
    // title as it was.
    title = TVideoFile();
    title.Source = path;
    title.SourceTitleExt = QFileInfo(path).fileName();
    title.DestinationTitle = StripExtension(title.SourceTitleExt);
    title.Status = QStringLiteral("-");
    const TFileStreamInfo info = decoder.FileStreamInfo();
    // An unfinished length scan gives only a lower bound: kept for the estimate, never as the end.
    title.LengthUnknown = !info.DurationKnown;
    title.TrimmedLength = info.DurationKnown ? info.Duration : info.ScannedDuration;
    title.Duration = title.TrimmedLength;
    // The trim window starts as the whole file, with TimeEnd equal to Duration and TrimmedLength.
    title.TimeStart = 0;
    title.TimeEnd = title.TrimmedLength;
    // When a file has several video streams, the size of the last one is kept.
    for (int i = 0; i < decoder.StreamCount(); ++i) {
        if (decoder.IsVideoStream(i)) {
            const TVideoStreamInfo info = decoder.VideoStreamInfo(i);
            title.SourceWidth = info.Width;
            title.SourceHeight = info.Height;
        }
    }
    title.Streams = decoder.SourceStreams();
    title.SubtitleFiles = FindSubtitleFiles(path);
    // Default tracks are chosen only once both the embedded streams and the side files are known.
    title.Tracks = DefaultTracks(title.Streams, title.SubtitleFiles);
    decoder.CloseFile();
    return true;
}

bool ProbeStreams(TFFDecoder& decoder, const QString& path, TSourceStreams* streams) {
    if (!decoder.LoadFile(path, QString()))
        return false;
    *streams = decoder.SourceStreams();
    decoder.CloseFile();
    return true;
}

void TrimTitle(TVideoFile& title, int64_t start, int64_t end) {
    // With an unknown length there is no end to clamp against. The start only stops at 0, and a
    // given end, raised to at least the start, becomes the title's known end: start 5 s with end 2
    // s gives 5 s and 5 s.
    if (title.LengthUnknown) {
        title.TimeStart = std::max<int64_t>(0, start);
        if (end >= 0) {
            title.TimeEnd = std::max(end, title.TimeStart);
            title.LengthUnknown = false;
        }
    } else {
        // The end can only move earlier. After a trim to 10 s..20 s, start -5 s with end 50 s
        // gives 0 and 20 s. The clamps keep TimeStart <= TimeEnd.
        title.TimeStart = std::clamp<int64_t>(start, 0, title.TimeEnd);
        if (end >= 0)
            title.TimeEnd = std::clamp<int64_t>(end, title.TimeStart, title.TimeEnd);
    }
    // An unknown-length title given a start past its scanned end and no end would get a negative
    // difference, so the length is held at 0.
    title.TrimmedLength = std::max<int64_t>(0, title.TimeEnd - title.TimeStart);
}

QStringList ExpandAddPaths(const QStringList& paths) {
    // Each pattern from the table becomes one QDir name filter.
    QStringList patterns;
    for (const auto& f : SupportedFormats())
        for (const QString& p : QString::fromLatin1(f.Patterns).split(QStringLiteral("; ")))
            patterns << p;
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Anything that is not a folder, even a path that does not exist, is passed on unchanged
        // for the caller to deal with.
        if (!info.isDir()) {
            files << path;
            continue;
        }
        QDir dir(info.absoluteFilePath());
        dir.setNameFilters(patterns);
        dir.setFilter(QDir::Files | QDir::Readable);
        dir.setSorting(QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
        // Only the folder's own readable files are listed, not those in its subfolders.
        for (const QFileInfo& f : dir.entryInfoList())
            files << f.absoluteFilePath();
    }
    return files;
}

void SwapTitles(TVideoFiles& files, int a, int b) {
    // Positions out of range do nothing, and a equal to b leaves the list as it was.
    if (a < 0 || b < 0 || a >= files.size() || b >= files.size())
        return;
    std::swap(files[a], files[b]);
}
