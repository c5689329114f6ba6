/*
 * Turns the command line into a run. ParseCommandLine walks the arguments through five option
 * groups into TCliOptions and its disc job, and checks the rules across options at the end.
 * RunCommandLine then installs signal handling and builds the host and the authoring session. It
 * steps through preparation (drive, media libraries, titles, then save or estimate), where each
 * step returns -1 to go on or the exit status to end with. Only when every step passes is the
 * creation run made, with a signal wired to its Cancel, and its status returned.
 * ApplyProjectOption merges a saved project into the options while they are parsed.
 */
#include "cli/CommandLine.h"

#include "cli/CliHost.h"
#include "cli/CliSignals.h"
#include "cli/TrackOptions.h"

#include "media/AVLib.h"
#include "media/FFDecoder.h"
#include "pipeline/AuthoringSession.h"
#include "pipeline/CreationRun.h"
#include "pipeline/MenuLayout.h"
#include "pipeline/MenuPictures.h"
#include "pipeline/SizePlan.h"
#include "project/Folders.h"
#include "project/ProjectDocument.h"
#include "project/ProjectFile.h"
#include "project/TitleList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <unistd.h>

namespace {

// Converts text to the locale's 8-bit encoding for stdio output.
QByteArray Local(const QString& s) {
    return s.toLocal8Bit();
}

} // namespace

// Accepts one to three colon-separated fields (seconds, minutes:seconds or hours:minutes:seconds)
// and returns microseconds rounded to nearest, or -1 when refused. Example: "1:02:03.5" gives
// (1*60+2)*60+3.5 = 3723.5 s, so 3723500000. The first field has no upper bound ("90" is 90 s);
// later fields must be under 60, and only the last may have a fraction.
int64_t ParseClock(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.isEmpty() || parts.size() > 3)
        return -1;
    double seconds = 0;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        const bool last = i == parts.size() - 1;
        if (!ok || v < 0 || (!last && parts[i].contains(QLatin1Char('.'))) || (i > 0 && v >= 60))
            return -1;
        seconds = seconds * 60 + v;
    }
    return static_cast<int64_t>(seconds * 1e6 + 0.5);
}

// The track options' own usage is spliced in after the title options.
QString CliUsage() {
    return QStringLiteral(
        "Usage: ordavine-cli [options] [title options] FILE [[title options] FILE ...]\n"
        "\n"
        "Makes a DVD-Video disc, image or folder from video files.\n"
        "\n"
        "Title options (apply to the next FILE):\n"
        "  --title NAME            the title's name in the menu (default: the file name)\n"
        "  --trim START-END        convert only this part, times as hh:mm:ss[.fff]\n"
        "  --crop L,T,R,B          pixels cut from the left, top, right and bottom edges\n"
        "  --aspect A              keep | fit | 4:3 | 16:9 | 1.85:1 | 2.35:1 (default keep)\n") +
           TrackOptionsUsage() +
           QStringLiteral(
        "\n"
        "Disc:\n"
        "  --pal | --ntsc          DVD standard (default: the locale's country's, NTSC in the\n"
        "                          Americas, Japan, Korea, Taiwan and the Philippines, else PAL)\n"
        "  --quality fast|best     conversion: fast (default), or best (a better picture at the\n"
        "                          same size, in up to twice the time)\n"
        "  --disc d5|d9            4.7 GB or 8.5 GB disc (default d5)\n"
        "  --label TEXT            volume label (default \"Video DVD\")\n"
        "  --yes                   go on when the titles may not fit on the disc, delete\n"
        "                          an earlier run's authored disc that was never burned, and\n"
        "                          replace the --iso image when it is there already\n"
        "\n"
        "Menu:\n"
        "  --background FILE       menu background picture (default: the first ready-made one)\n"
        "  --colors N,A,S          button colours: normal, active, selected (default "
        "black,blue,red)\n"
        "  --font NAME             button font (default Arial)\n"
        "  --font-size N           button font size in points for a 720 pixel frame (default 28)\n"
        "  --menu-layout L         list (the titles' names), grid (a picture of each title with\n"
        "                          its name under it) or filmstrip (a row of larger pictures);\n"
        "                          default list\n"
        "  --menu-aspect A         4:3 or 16:9 (default: 16:9 when most titles are 16:9)\n"
        "  --thumbnail N:TIME      title N's picture on the menu is taken TIME into the title\n"
        "                          (default: a tenth of the way in, past black frames)\n"
        "  --chapter-menus on|off  a page for each title with its chapters (default: on when a\n"
        "                          title has 4 chapters or more)\n"
        "  --play-all              a \"Play all\" button after the titles\n"
        "  --skip-menu             no menu: the disc plays the titles one after another\n"
        "  --chapters MIN          a chapter mark every MIN minutes of each title (default 5, 0: "
        "none)\n"
        "\n"
        "Destination (one of):\n"
        "  --device N|PATH         burn to a drive of --list-drives (number or device path)\n"
        "  --iso FILE              write a disc image file\n"
        "  --folder DIR            write the authored VIDEO_TS and AUDIO_TS folders into DIR\n"
        "  --speed N               burning speed (times 1x; default maximum)\n"
        "  --leave-open            do not finalise the burned disc, so that another session can\n"
        "                          follow (most set-top players do not play an open disc)\n"
        "  --erase                 erase a rewritable disc that holds data and burn over it\n"
        "                          (otherwise such a disc is refused with status 14; --yes does\n"
        "                          not imply it)\n"
        "  --from-folder DIR       burn, image or copy an authored DVD folder (holding VIDEO_TS)\n"
        "                          without converting anything\n"
        "\n"
        "Work files:\n"
        "  --temp DIR              temporary folder (default "
        "~/Documents/Parvenor/Ordavine/Output)\n"
        "  --keep-temp | --delete-temp   keep (default) or remove the work folder after success\n"
        "\n"
        "Projects:\n"
        "  --project FILE          start from a saved project; options after it override its "
        "values\n"
        "  --save-project FILE     save the project the options and files describe, without "
        "running it\n"
        "  --plan                  print the size plan (disc_bytes, each title's rates) as one\n"
        "                          JSON object and convert nothing\n"
        "\n"
        "Other:\n"
        "  --strict                stop when a file cannot be added (default: skip it)\n"
        "  --progress json|bar     one JSON object per line on standard output, or the bar\n"
        "  --list-drives           list the drives and exit\n"
        "  --help, --version\n"
        "\n"
        "Exit status: 0 done, 1 usage, 2 a file could not be added, 3 titles over capacity,\n"
        "4 not enough free space, unreadable background or bad title values, 5 work folder,\n"
        "6 conversion, 7 menu (spumux), 8 authoring (dvdauthor), 9 burning or image,\n"
        "10 cancelled or interrupted (Ctrl+C), 11 destination folder, 12 no disc in the drive,\n"
        "13 the drive or the disc cannot be written, 14 the disc is not blank (and not erased),\n"
        "or is not a DVD, 15 the disc is too small, 16 --from-folder holds no authored "
        "DVD,\nor one that fails its check.\n");
}

namespace {

// The options one after another. Each group answers whether an option is one of its own and, when
// its value is bad, refuses it with a message.
class TCliParser {
public:
    // TimeEnd -1 marks a title with no trim, the same value Parse resets after each file.
    TCliParser(const QStringList& args, TCliOptions& options, QString* error)
        : FArgs(args), FOptions(options), FJob(options.Job), FError(error) {
        FNext.TimeEnd = -1;
    }

    bool Parse() {
        // Defaults are set before the loop, so any option given can override them.
        FJob.Destination = TDestinationKind::Folder; // no destination: the authored folder is it
        // Without --pal or --ntsc, the standard of the user's country, as the window's first start.
        FJob.Standard = TVideoStandard::ForLocale(QLocale::system());
        for (FIndex = 0; FIndex < FArgs.size(); ++FIndex) {
            const QString a = FArgs[FIndex];
            // The groups are asked in order, and the first that does not answer Unknown decides,
            // so an option name must belong to one group only.
            TTaken taken = TitleOption(a);
            if (taken == Unknown)
                taken = DiscOption(a);
            if (taken == Unknown)
                taken = MenuOption(a);
            if (taken == Unknown)
                taken = WorkOption(a);
            if (taken == Unknown)
                taken = OtherOption(a);
            if (taken == Refused)
                return false;
            if (taken == Taken)
                continue;
            // An unclaimed argument not starting with -- is a file path, so a single-dash word
            // other than -h is taken as a file.
            if (a.startsWith(QStringLiteral("--"))) {
                Refuse(QStringLiteral("unknown option %1").arg(a));
                return false;
            }
            // The pending title options go with this file.
            FNext.Source = QFileInfo(a).absoluteFilePath();
            FJob.Titles << FNext;
            // Resizing to one less than the title count before appending keeps TitleTracks[i]
            // paired with Titles[i].
            FOptions.TitleTracks.resize(FJob.Titles.size() - 1);
            FOptions.TitleTracks << FNextTracks;
            // The next file starts from fresh title and track options, with no pending flag.
            FNext = TVideoFile();
            FNext.TimeEnd = -1;
            FNextTracks = TTrackRequest();
            FTitleOptions = false;
        }
        return Finish();
    }

private:
    enum TTaken { Unknown, Taken, Refused };

    // Stores the message for the caller and answers Refused, so a group can return the call
    // directly.
    TTaken Refuse(const QString& message) {
        *FError = message;
        return Refused;
    }
    // The value after the option; false (refused) when there is none.
    bool Value(QString* out) {
        // A missing value is refused here rather than read past the end.
        if (FIndex + 1 >= FArgs.size()) {
            *FError = QStringLiteral("%1 needs a value").arg(FArgs[FIndex]);
            return false;
        }
        *out = FArgs[++FIndex];
        return true;
    }
    // An option whose only value is a choice among `words` (in any letter case).
    TTaken Choice(const QStringList& words, const QString& wants, QString* chosen) {
        if (!Value(chosen))
            return Refused;
        if (!words.contains(chosen->toLower()))
            return Refuse(QStringLiteral("%1 wants %2: %3").arg(FArgs[FIndex - 1], wants, *chosen));
        *chosen = chosen->toLower();
        return Taken;
    }

    TTaken TitleOption(const QString& a);
    TTaken DiscOption(const QString& a);
    TTaken MenuOption(const QString& a);
    TTaken WorkOption(const QString& a);
    TTaken OtherOption(const QString& a);
    bool Finish();

    const QStringList& FArgs;
    TCliOptions& FOptions;
    TDiscJob& FJob;
    QString* FError;
    int FIndex = 0;
    TVideoFile FNext; // the title options given for the next file
    TTrackRequest FNextTracks; // and its track options
    bool FTitleOptions = false;
    QString FIso, FFolder;
};

// --title, --trim, --crop, --aspect and the track options: for the next file.
TCliParser::TTaken TCliParser::TitleOption(const QString& a) {
    // The index in this list is the stored AspectRatio (keep 0 through 2.35:1 5), so the order
    // matters; matching is case-sensitive.
    static const QStringList aspects{QStringLiteral("keep"),   QStringLiteral("fit"),
                                     QStringLiteral("4:3"),    QStringLiteral("16:9"),
                                     QStringLiteral("1.85:1"), QStringLiteral("2.35:1")};
    QString v;
    if (a == QStringLiteral("--title")) {
        if (!Value(&FNext.DestinationTitle))
            return Refused;
    } else if (a == QStringLiteral("--trim")) {
        if (!Value(&v))
            return Refused;
        // "00:10-01:00.5" splits into two times; a single time or a third dash gives -1 and is
        // refused.
        const QStringList se = v.split(QLatin1Char('-'));
        FNext.TimeStart = se.size() == 2 ? ParseClock(se[0]) : -1;
        FNext.TimeEnd = se.size() == 2 ? ParseClock(se[1]) : -1;
        // An end equal to the start is refused, as is an earlier one.
        if (FNext.TimeStart < 0 || FNext.TimeEnd <= FNext.TimeStart)
            return Refuse(
                QStringLiteral("--trim wants START-END as hh:mm:ss[.fff] with END after START: %1")
                    .arg(v));
    } else if (a == QStringLiteral("--crop")) {
        if (!Value(&v))
            return Refused;
        const QStringList c = v.split(QLatin1Char(','));
        bool ok = c.size() == 4;
        // Pointers in L,T,R,B order let one loop parse and store each field; the loop stops at the
        // first bad or negative one.
        int32_t* margins[4] = {&FNext.CropLeft, &FNext.CropTop, &FNext.CropRight,
                               &FNext.CropBottom};
        for (int k = 0; ok && k < 4; ++k) {
            *margins[k] = c[k].trimmed().toInt(&ok);
            ok = ok && *margins[k] >= 0;
        }
        if (!ok)
            return Refuse(QStringLiteral("--crop wants four pixel counts L,T,R,B: %1").arg(v));
    } else if (a == QStringLiteral("--aspect")) {
        if (!Value(&v))
            return Refused;
        // indexOf gives -1 for a word not in the list, which the next check refuses.
        FNext.AspectRatio = static_cast<int>(aspects.indexOf(v));
        if (FNext.AspectRatio < 0)
            return Refuse(QStringLiteral("--aspect wants one of %1: %2")
                              .arg(aspects.join(QStringLiteral(", ")), v));
    } else {
        // Any other option is offered to the track options, which read their value through this
        // parser's Value so that FIndex advances the same way.
        const TTrackOption track =
            TakeTrackOption(a, [this](QString* out) { return Value(out); }, FNextTracks, FError);
        // NotOne hands the option on to the remaining groups.
        if (track == TTrackOption::NotOne)
            return Unknown;
        if (track == TTrackOption::Refused)
            return Refused;
    }
    // Every option taken here sets the flag; only a following file clears it, and Finish refuses a
    // flag still set.
    FTitleOptions = true;
    return Taken;
}

// The standard, the quality, the disc type and its label, and projects.
TCliParser::TTaken TCliParser::DiscOption(const QString& a) {
    QString v;
    if (a == QStringLiteral("--pal") || a == QStringLiteral("--ntsc")) {
        // The last of --pal and --ntsc given wins.
        FJob.Standard = TVideoStandard::Of(a == QStringLiteral("--pal"));
    } else if (a == QStringLiteral("--quality")) {
        if (Choice({QStringLiteral("fast"), QStringLiteral("best")}, QStringLiteral("fast or best"),
                   &v) == Refused)
            return Refused;
        FJob.Quality = v == QStringLiteral("best") ? TQuality::Best : TQuality::Fast;
    } else if (a == QStringLiteral("--project")) {
        // The project is applied at once, so options after it on the line override its values.
        if (!Value(&v) || !ApplyProjectOption(v, FOptions, FError))
            return Refused;
    } else if (a == QStringLiteral("--save-project")) {
        if (!Value(&FOptions.SaveProject))
            return Refused;
        // The project extension is added before the path is made absolute.
        FOptions.SaveProject =
            QFileInfo(WithProjectExtension(FOptions.SaveProject)).absoluteFilePath();
    } else if (a == QStringLiteral("--disc")) {
        if (Choice({QStringLiteral("d5"), QStringLiteral("d9")}, QStringLiteral("d5 or d9"), &v) ==
            Refused)
            return Refused;
        FJob.DiscType = v == QStringLiteral("d9") ? TDiscType::DVD9 : TDiscType::DVD5;
    } else if (a == QStringLiteral("--label")) {
        if (!Value(&FJob.VolumeLabel))
            return Refused;
    } else {
        return Unknown;
    }
    return Taken;
}

// The menu's design, chapters, and no menu at all.
TCliParser::TTaken TCliParser::MenuOption(const QString& a) {
    QString v;
    bool ok = false;
    TMenuSettings& menu = FJob.Menu;
    if (a == QStringLiteral("--background")) {
        if (!Value(&menu.BackgroundImage))
            return Refused;
        // Made absolute against the working directory at parse time.
        menu.BackgroundImage = QFileInfo(menu.BackgroundImage).absoluteFilePath();
        // Marks the background as given, so AddTitles does not put the default background in its
        // place.
        FOptions.MenuGiven[0] = true;
    } else if (a == QStringLiteral("--colors")) {
        if (!Value(&v))
            return Refused;
        const QStringList c = v.split(QLatin1Char(','));
        ok = c.size() == 3;
        // Each name is checked by ColorOfName; a valid one is stored trimmed and lowercase, and
        // the loop stops at the first invalid one.
        for (int k = 0; ok && k < 3; ++k) {
            ColorOfName(c[k], &ok);
            if (ok)
                menu.ColorName[k] = c[k].trimmed().toLower();
        }
        if (!ok)
            return Refuse(QStringLiteral("--colors wants three colour names of %1: %2")
                              .arg(StandardColorNames().join(QStringLiteral(", ")), v));
    } else if (a == QStringLiteral("--font")) {
        if (!Value(&menu.FontName))
            return Refused;
        if (menu.FontName.trimmed().isEmpty())
            return Refuse(QStringLiteral("--font wants the name of a font"));
    } else if (a == QStringLiteral("--font-size")) {
        if (!Value(&v))
            return Refused;
        menu.FontSize = v.toInt(&ok);
        // Sizes from 1 to 200 points are accepted.
        if (!ok || menu.FontSize <= 0 || menu.FontSize > 200)
            return Refuse(QStringLiteral("--font-size wants a size in points: %1").arg(v));
    } else if (a == QStringLiteral("--menu-layout")) {
        if (!Value(&v))
            return Refused;
        if (!MenuStyleOfName(v, &menu.Style))
            return Refuse(QStringLiteral("--menu-layout wants list, grid or filmstrip: %1").arg(v));
    } else if (a == QStringLiteral("--menu-aspect")) {
        if (!Value(&v))
            return Refused;
        // MenuAspectOfName accepts Automatic but this option refuses it, leaving only 4:3 and
        // 16:9.
        if (!MenuAspectOfName(v, &menu.Aspect) || menu.Aspect == TMenuAspect::Automatic)
            return Refuse(QStringLiteral("--menu-aspect wants 4:3 or 16:9: %1").arg(v));
    } else if (a == QStringLiteral("--thumbnail")) {
        if (!Value(&v))
            return Refused;
        // Example: "3:0:30" gives title 3 and time "0:30", which is 30 s; only the first colon
        // splits, so the time keeps its own colons.
        const int colon = static_cast<int>(v.indexOf(QLatin1Char(':')));
        const int title = colon > 0 ? v.left(colon).toInt(&ok) : 0;
        const int64_t time = colon > 0 ? ParseClock(v.mid(colon + 1)) : -1;
        // With no colon, or a colon first, ok stays false and the value is refused. The title
        // number is checked against the real count only later, in AddTitles.
        if (!ok || title < 1 || title > kMaxDiscTitles || time < 0)
            return Refuse(QStringLiteral("--thumbnail wants N:TIME, a title number and a time as "
                                         "hh:mm:ss[.fff]: %1")
                              .arg(v));
        FOptions.Thumbnails.push_back({title, time});
    } else if (a == QStringLiteral("--chapter-menus")) {
        if (Choice({QStringLiteral("on"), QStringLiteral("off")}, QStringLiteral("on or off"), &v) ==
            Refused)
            return Refused;
        menu.ChapterMenus = v == QStringLiteral("on") ? TChapterMenus::On : TChapterMenus::Off;
    } else if (a == QStringLiteral("--play-all")) {
        menu.PlayAll = true;
    } else if (a == QStringLiteral("--skip-menu")) {
        FJob.SkipMenu = true;
    } else if (a == QStringLiteral("--chapters")) {
        if (!Value(&v))
            return Refused;
        FJob.ChapterMinutes = v.toInt(&ok);
        // 0 means no chapter marks; up to 999 minutes are accepted.
        if (!ok || FJob.ChapterMinutes < 0 || FJob.ChapterMinutes > 999)
            return Refuse(QStringLiteral("--chapters wants whole minutes, 0 for none: %1").arg(v));
    } else {
        return Unknown;
    }
    return Taken;
}

// Work files, the destination and how the disc is burned.
TCliParser::TTaken TCliParser::WorkOption(const QString& a) {
    QString v;
    if (a == QStringLiteral("--keep-temp") || a == QStringLiteral("--delete-temp")) {
        FJob.DeleteTemp = a == QStringLiteral("--delete-temp");
    } else if (a == QStringLiteral("--from-folder")) {
        if (!Value(&FJob.FromFolder))
            return Refused;
        FJob.FromFolder = QFileInfo(FJob.FromFolder).absoluteFilePath();
    } else if (a == QStringLiteral("--temp")) {
        if (!Value(&FJob.TempFolder))
            return Refused;
        FJob.TempFolder = QFileInfo(FJob.TempFolder).absoluteFilePath();
    } else if (a == QStringLiteral("--device")) {
        if (!Value(&FOptions.Device))
            return Refused;
    } else if (a == QStringLiteral("--iso") || a == QStringLiteral("--folder")) {
        // --iso and --folder share one branch that writes into the path the option names; given
        // twice, the last value stands.
        QString& path = a == QStringLiteral("--iso") ? FIso : FFolder;
        if (!Value(&path))
            return Refused;
        path = QFileInfo(path).absoluteFilePath();
    } else if (a == QStringLiteral("--speed")) {
        if (!Value(&v))
            return Refused;
        bool ok = false;
        FJob.Speed = v.toInt(&ok);
        if (!ok || FJob.Speed <= 0)
            return Refuse(QStringLiteral("--speed wants a whole speed such as 8: %1").arg(v));
    } else if (a == QStringLiteral("--leave-open")) {
        FJob.FinalizeDisc = false;
    } else if (a == QStringLiteral("--erase")) {
        // Kept in the options rather than the job: RunCommandLine hands it to the host's Erase,
        // which AskEraseDisc reads.
        FOptions.Erase = true;
    } else {
        return Unknown;
    }
    return Taken;
}

// Answers, progress, and what the program itself tells.
TCliParser::TTaken TCliParser::OtherOption(const QString& a) {
    QString v;
    if (a == QStringLiteral("--progress")) {
        if (!Value(&v))
            return Refused;
        // Unlike Choice, the words must match exactly, in lowercase.
        if (v != QStringLiteral("json") && v != QStringLiteral("bar"))
            return Refuse(QStringLiteral("--progress wants json or bar: %1").arg(v));
        FOptions.JsonProgress = v == QStringLiteral("json");
    } else if (a == QStringLiteral("--yes")) {
        FOptions.Yes = true;
    } else if (a == QStringLiteral("--strict")) {
        FOptions.Strict = true;
    } else if (a == QStringLiteral("--plan")) {
        FOptions.Plan = true;
    } else if (a == QStringLiteral("--list-drives")) {
        FOptions.ListDrives = true;
    } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
        FOptions.Help = true;
    } else if (a == QStringLiteral("--version")) {
        FOptions.Version = true;
    } else {
        return Unknown;
    }
    return Taken;
}

// What holds only for the options as a whole.
bool TCliParser::Finish() {
    // Project titles count together with the files given, against the disc's limit.
    const qsizetype titles = FJob.Titles.size() + FOptions.ProjectTitles.size();
    if (!TAuthoringSession::RoomForTitles(0, titles)) {
        *FError =
            QStringLiteral("a DVD holds at most %1 titles, not %2").arg(kMaxDiscTitles).arg(titles);
        return false;
    }
    // Each of --device, --iso and --folder counts once; with none, the Folder destination set in
    // Parse stays.
    const int destinations =
        int(!FOptions.Device.isEmpty()) + int(!FIso.isEmpty()) + int(!FFolder.isEmpty());
    if (destinations > 1) {
        *FError = QStringLiteral("choose one destination: --device, --iso or --folder");
        return false;
    }
    if (!FIso.isEmpty()) {
        // An image of an earlier run is the user's: replaced only when they say so. A folder at
        // that path is the destination check's to refuse, with its reason.
        if (QFileInfo(FIso).isFile() && !FOptions.Yes) {
            *FError = QStringLiteral("the image %1 is there already; --yes replaces it").arg(FIso);
            return false;
        }
        FJob.Destination = TDestinationKind::ImageFile;
        FJob.TargetPath = FIso;
    } else if (!FFolder.isEmpty()) {
        // --folder keeps the Folder kind set in Parse and only gives it a path.
        FJob.TargetPath = FFolder;
    } else if (!FOptions.Device.isEmpty()) {
        FJob.Destination = TDestinationKind::Drive;
    }
    // Title options after the last file have no file to go with.
    if (FTitleOptions) {
        *FError = QStringLiteral("title options must come before their file");
        return false;
    }
    if (!FJob.FromFolder.isEmpty() && !FJob.Titles.isEmpty()) {
        *FError =
            QStringLiteral("--from-folder burns an authored folder: give no video files with it");
        return false;
    }
    if (FOptions.Plan && (!FJob.FromFolder.isEmpty() || !FOptions.SaveProject.isEmpty())) {
        *FError = QStringLiteral("--plan plans the titles given: not with --from-folder or "
                                 "--save-project");
        return false;
    }
    return true;
}

} // namespace

// The parser holds references to args, options and error only for the length of this call.
bool ParseCommandLine(const QStringList& args, TCliOptions& options, QString* error) {
    return TCliParser(args, options, error).Parse();
}

namespace {

// The last line of a second signal that stops the program at once.
QByteArray AtOnceLine(bool json) {
    const QString atOnce =
        QStringLiteral("Cancelled: stopped at once. Work files already made are kept.");
    // The leading newline ends a bar line left open on the terminal. The JSON form mirrors the
    // host's outcome object with fewer fields.
    if (!json)
        return "\n" + Local(atOnce) + '\n';
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("outcome")},
                                     {QStringLiteral("result"), QStringLiteral("cancelled")},
                                     {QStringLiteral("exitStatus"), esCancelled},
                                     {QStringLiteral("text"), atOnce}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// What the command line does before the run: the drive, the titles, the project, the estimate.
// A refusal there ends with a verdict all the same: the "Failed:" or "Cancelled:" last line, or
// the outcome object, and the status a run refused in its checks would have.
class TCliPreparation {
public:
    TCliPreparation(const TCliOptions& options, TAuthoringSession& session, TCliHost& host,
                    FILE* out, FILE* err)
        : FOptions(options), FSession(session), FHost(host), FOut(out), FErr(err) {}

    // -1 while the run may go on; otherwise the exit status.
    int ChooseDevice(TDiscJob& job);
    int LoadLibraries();
    int AddTitles(TProjectDocument& project);
    int SaveOrEstimate(const TProjectDocument& project);

    // Sends a verdict through the host's Finished, so a refusal before the run prints the same
    // last line or outcome object as a run's own; the status is returned for the caller to pass
    // on.
    int EndBeforeRun(TRunOutcome::TResult result, int status, const QString& message) {
        TRunOutcome o;
        o.Result = result;
        o.Step = TRunStep::Checking;
        o.ExitStatus = status;
        o.Message = message;
        FHost.Finished(o);
        return status;
    }
    // Before the run starts, a signal ends the program with the same status a cancel would.
    int CancelledBeforeRun() {
        return EndBeforeRun(TRunOutcome::Cancelled, esCancelled,
                            QStringLiteral("Nothing was made."));
    }
    // The message goes to the error stream here and again in the host's "Failed:" verdict.
    int Refuse(int status, const QString& message) {
        std::fprintf(FErr, "%s\n", Local(message).constData());
        return EndBeforeRun(TRunOutcome::Failed, status, message);
    }

private:
    const TCliOptions& FOptions;
    TAuthoringSession& FSession;
    TCliHost& FHost;
    FILE* FOut;
    FILE* FErr;
};

// Without --device nothing is chosen and the step passes.
int TCliPreparation::ChooseDevice(TDiscJob& job) {
    if (FOptions.Device.isEmpty())
        return -1;
    const int device = FSession.FindDrive(FOptions.Device);
    // A device name or number that is not found is refused with the usage status.
    if (!FSession.ChooseDrive(device))
        return Refuse(esUsage, QStringLiteral("No writer %1 in the drive list (see --list-drives).")
                                   .arg(FOptions.Device));
    job.DeviceIndex = device;
    // The virtual recorder writes its image into the temporary folder.
    FSession.PutImagesIn(job.TempFolder);
    FSession.ChooseDrive(device);
    return -1;
}

// On failure the libraries' error is reported with its mark, and the step ends with the conversion
// status.
int TCliPreparation::LoadLibraries() {
    if (FSession.LoadLibraries())
        return -1;
    FHost.ReportError(FSession.LibrariesError(), QStringLiteral("CLM_FFAVLibLoad"));
    return EndBeforeRun(TRunOutcome::Failed, esConversion, FSession.LibrariesError());
}

// A project's titles first (refused while any source is missing), then the files given, added as
// the program's Add does, with the options laid over what was probed.
int TCliPreparation::AddTitles(TProjectDocument& project) {
    // A missing project source refuses the whole run before any file is probed.
    const QString missing = MissingSourcesMessage(FOptions.ProjectTitles);
    if (!missing.isEmpty())
        return Refuse(esAddFailed, missing);
    TVideoFiles titles = FOptions.ProjectTitles;
    for (qsizetype i = 0; i < FOptions.Job.Titles.size(); ++i) {
        const TVideoFile& given = FOptions.Job.Titles[i];
        // Checked before each file, because the run's cancel is only wired after preparation and
        // probing many files takes time.
        if (TCliSignals::Received())
            return CancelledBeforeRun();
        TVideoFile title;
        QString why;
        bool tracksRefused = false;
        // value(i) gives an empty track request for a title with none.
        if (!FSession.ProbeTitle(given, title, &why, FOptions.TitleTracks.value(i),
                                 &tracksRefused)) {
            // The tracks asked for are the user's own choice: a wrong one stops the run.
            if (tracksRefused)
                return Refuse(esChecks, why);
            // The empty lines frame the load error in the events log; in text mode the host drops
            // them, in JSON they are emitted.
            FHost.LogLine(QString());
            FHost.LogLine(QStringLiteral("***File load error: ") + why);
            FHost.LogLine(QString());
            // Of forty files given at once, the user must see which one failed.
            FHost.ReportError(QStringLiteral("Error loading file\n") +
                                  QDir::toNativeSeparators(given.Source),
                              QStringLiteral("CLM_DecoderLoadFile"));
            // With --strict the first file that cannot be added ends the run with the add-failed
            // status; otherwise it is skipped and the next file is tried.
            if (FOptions.Strict)
                return EndBeforeRun(
                    TRunOutcome::Failed, esAddFailed,
                    QStringLiteral("Error loading file %1 (--strict stops at the first file that "
                                   "cannot be added).")
                        .arg(QDir::toNativeSeparators(given.Source)));
            continue;
        }
        titles << title;
        FHost.Note(QStringLiteral("Added %1 (%2x%3, %4)")
                       .arg(title.Source)
                       .arg(title.SourceWidth)
                       .arg(title.SourceHeight)
                       .arg(TitleDurationText(title)));
    }
    // The pictures chosen for the menu, kept inside their titles.
    for (const auto& [number, time] : FOptions.Thumbnails) {
        // Numbers count the final list (project titles first, then the files that were added), so
        // a skipped file shifts the numbers after it.
        if (number > titles.size())
            return Refuse(esUsage, QStringLiteral("--thumbnail %1: there is no title %1 (%2 titles)")
                                       .arg(number)
                                       .arg(titles.size()));
        TVideoFile& title = titles[number - 1];
        bool clamped = false;
        // A time outside the title is clamped, and the user is told where the picture will be
        // taken.
        title.MenuPictureTime = ClampPictureTime(title, time, &clamped);
        if (clamped)
            FHost.Note(QStringLiteral("--thumbnail %1: %2 lies outside the title (%3 long); its "
                                      "picture is taken at %4")
                           .arg(number)
                           .arg(FormatDuration(time), FormatDuration(MenuTitleLength(title)),
                                FormatDuration(title.MenuPictureTime)));
    }
    project.SetTitles(titles);
    // With --from-folder nothing is converted, so neither titles nor a menu background are needed.
    if (!FOptions.Job.FromFolder.isEmpty())
        return -1;
    // With no files given the status is usage; with files given but none added, it is the
    // add-failed status.
    if (titles.isEmpty()) {
        std::fprintf(FErr, "No title could be added.\n");
        return EndBeforeRun(TRunOutcome::Failed,
                            FOptions.Job.Titles.isEmpty() ? esUsage : esAddFailed,
                            QStringLiteral("No title could be added."));
    }
    // Without --background or a project, the session's default background is used for the menu.
    if (!FOptions.MenuGiven[0]) {
        TMenuSettings menu = project.Menu();
        menu.BackgroundImage = FSession.DefaultMenuBackground();
        project.SetMenu(menu);
    }
    return -1;
}

// --save-project writes the project and ends; otherwise the estimate is noted.
int TCliPreparation::SaveOrEstimate(const TProjectDocument& project) {
    if (!FOptions.Job.FromFolder.isEmpty())
        return -1;
    if (!FOptions.SaveProject.isEmpty()) {
        QString error;
        // Saving takes the place of a run. Either result ends the program, and a failed save ends
        // it with the destination status.
        if (!SaveProjectFile(project.ToJob(), FOptions.SaveProject, &error, {},
                             FSession.ProgramFolder())) {
            std::fprintf(FErr, "Cannot save the project %s: %s\n",
                         Local(FOptions.SaveProject).constData(), Local(error).constData());
            return esDestination;
        }
        std::fprintf(FOut, "Project saved to %s\n", Local(FOptions.SaveProject).constData());
        return esOk;
    }
    // The size plan the run's checks go by.
    TDiscJob job = FOptions.Job;
    project.FillJob(job);
    const TSizePlan plan = PlanDiscSize(job);
    // The plan goes to FOut, the real standard output, while RunCommandLine gave the host the
    // error stream under --plan.
    if (FOptions.Plan) {
        std::fprintf(FOut, "%s\n",
                     QJsonDocument(SizePlanJson(plan, job)).toJson(QJsonDocument::Compact).constData());
        return esOk;
    }
    FHost.Note(QStringLiteral("Planned size: %1 MB of %2 MB")
                   .arg(SizeMB(plan.DiscBytes))
                   .arg(SizeMB(plan.CapacityBytes)));
    return -1;
}

// The printed index is what --device N accepts.
int ListDrives(const TAuthoringSession& session, FILE* out) {
    const QStringList names = session.DriveNames();
    for (int i = 0; i < names.size(); ++i)
        std::fprintf(out, "%d: %s%s\n", i, names[i].toStdString().c_str(),
                     session.IsVirtualRecorder(i) ? " (writes an image file)" : "");
    return esOk;
}

} // namespace

int RunCommandLine(const TCliOptions& options, FILE* out, FILE* err) {
    // Installed first, so a signal at any later point is noted; the line passed is what a stop at
    // once prints.
    TCliSignals interrupts(AtOnceLine(options.JsonProgress));
    // --plan: standard output holds the plan alone; notes and refusals go to standard error.
    TCliHost host(options.Plan ? err : out, err, options.JsonProgress && !options.Plan, options.Yes);
    host.Erase = options.Erase;
    TAuthoringSession session;
    session.OpenDrives();
    // --list-drives needs only the opened drives and ends before any preparation.
    if (options.ListDrives)
        return ListDrives(session, out);

    TCliPreparation preparation(options, session, host, out, err);
    TDiscJob job = options.Job;
    // Without --temp, the default output folder is created in the user's documents.
    if (job.TempFolder.isEmpty())
        job.TempFolder = CreateUserDataFolders(DocumentsFolder()).Output;
    // The project the options describe, and what the run makes of it.
    TProjectDocument project;
    project.Apply(options.Job);
    // Each step runs only while the one before returned -1; the first non-negative status ends the
    // program.
    int status = preparation.ChooseDevice(job);
    if (status < 0)
        status = preparation.LoadLibraries();
    if (status < 0)
        status = preparation.AddTitles(project);
    if (status < 0)
        status = preparation.SaveOrEstimate(project);
    if (status >= 0)
        return status;
    project.FillJob(job);

    // A signal during preparation ends the program here, before there is a run to cancel.
    if (TCliSignals::Received())
        return preparation.CancelledBeforeRun();
    std::unique_ptr<TCreationRun> run = session.MakeRun();
    // Ctrl+C cancels the run as the dialog's Cancel does; the status says it was interrupted.
    interrupts.OnSignal = [&run, err] {
        std::fprintf(err, "Cancelling... (a second Ctrl+C after three seconds stops at once)\n");
        std::fflush(err);
        run->Cancel();
    };
    return run->Run(job, host).ExitStatus;
}

// Opens a project file and lays its values over the options parsed so far, keeping the command
// line's own files. On failure the error names the file and the reason.
bool ApplyProjectOption(const QString& file, TCliOptions& options, QString* error) {
    TDiscJob project;
    QString why;
    // A project saved before titles had tracks has its sources' streams read as it opens; the
    // media libraries are loaded for that only when such a title is there.
    std::shared_ptr<TFFDecoder> decoder;
    // The libraries are loaded and one decoder is made only when a title needs its streams read;
    // later probes of the same project reuse that decoder.
    const TStreamProbe probe = [&decoder](const QString& source, TSourceStreams* streams) {
        QString unused;
        if (!AVLib::Loaded() && !AVLib::Load(InstalledProgramFolder() + QStringLiteral("LibAV"),
                                             &unused))
            return false;
        if (!decoder)
            decoder = std::make_shared<TFFDecoder>();
        return ProbeStreams(*decoder, source, streams);
    };
    if (!OpenProjectFile(file, project, &why, InstalledProgramFolder(), probe)) {
        *error = QStringLiteral("--project %1: %2").arg(file, why);
        return false;
    }
    options.ProjectFile = QFileInfo(file).absoluteFilePath();
    // Appended, so two --project options give both projects' titles, in order.
    options.ProjectTitles += project.Titles;
    // Its values stand until options after it override them; the files given stay the command
    // line's, and come after the project's titles.
    const TVideoFiles given = options.Job.Titles;
    CopyProjectFields(project, options.Job);
    options.Job.Titles = given;
    // The project's design stands as it is: no ready-made background in place of its own.
    options.MenuGiven[0] = options.MenuGiven[1] = options.MenuGiven[2] = true;
    return true;
}
