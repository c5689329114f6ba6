#include "app/CommandLine.h"

#include "media/FFEncoder.h"
#include "media/FrameInputAdapter.h"
#include "pipeline/BurnStep.h"
#include "pipeline/CreationRun.h"
#include "pipeline/MenuLayout.h"
#include "pipeline/RunView.h"
#include "pipeline/WorkFolder.h"
#include "project/ErrorReport.h"
#include "project/Estimate.h"
#include "project/EventsLog.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "project/TitleList.h"
#include "project/UserPrompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Written by the signal handler and read by a timer in the event loop; being atomic, the handler
// only has to store a flag.
std::atomic<bool> gInterrupted{false};

// Installed for SIGINT and SIGTERM; the run is not touched here, it is cancelled later from the
// event loop when the timer sees the flag.
void OnSignal(int) {
    gInterrupted = true;
}

// Text in the locale's 8-bit encoding, for printing with fprintf.
QByteArray Local(const QString& s) {
    return s.toLocal8Bit();
}

// Questions on the terminal: reports are printed (never mailed), the capacity question is
// answered by --yes, messages go to the error stream.
class TCliPrompts : public TUserPrompts {
public:
    // The object registers itself as the program's prompts and unregisters in its destructor, so
    // every question raised while RunCommandLine runs comes here.
    TCliPrompts(FILE* err, bool yes) : FErr(err), FYes(yes) { SetPrompts(this); }
    ~TCliPrompts() override { SetPrompts(nullptr); }
    // No window can be shown, so every dialog counts as rejected.
    int ExecDialog(QDialog&) override { return QDialog::Rejected; }
    QMessageBox::StandardButton MessageBox(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                                           QMessageBox::StandardButtons buttons) override {
        QString flat = text;
        // Multi-line messages are printed as one line; only "\r\n" pairs are replaced, a lone "\n"
        // stays as it is.
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        std::fprintf(FErr, "\n%s\n", Local(flat).constData());
        // A question that offers Yes is answered Yes with --yes and No without it; every other
        // message is simply acknowledged with Ok.
        if (buttons & QMessageBox::Yes)
            return FYes ? QMessageBox::Yes : QMessageBox::No;
        return QMessageBox::Ok;
    }
    // No file or folder chooser exists here: both give an empty answer, and opening a link fails.
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    bool OpenUrl(const QUrl&) override { return false; }

private:
    FILE* FErr;
    bool FYes;
};

// Progress on the terminal: one line rewritten in place on a terminal, plain lines otherwise.
class TCliView : public TRunView {
public:
    // Whether out is a terminal is decided once; it chooses between a bar redrawn in place and
    // plain percentage lines.
    explicit TCliView(FILE* out) : FOut(out), FTty(isatty(fileno(out)) != 0) {}
    void SetCaption(const QString& caption) override {
        // Repeating the same caption prints nothing; a new one first closes an open bar line so
        // the caption starts on a fresh line.
        if (caption == FCaption)
            return;
        EndLine();
        FCaption = caption;
        std::fprintf(FOut, "%s\n", Local(caption).constData());
        std::fflush(FOut);
        // With -1, integer division gives -1 / 10 == 0, so in plain mode percentages 0 to 9 count
        // as already shown and the first line printed for a step is at 10%.
        FLastPrinted = -1;
    }
    void SetCurrent(int value) override {
        // FMax is at least 1 through SetCurrentMax; Show draws only the overall total, so a new
        // current value just redraws the same bar.
        FCurrent = std::clamp(value, 0, FMax);
        Show();
    }
    int Current() const override { return FCurrent; }
    void SetCurrentMax(int maximum) override { FMax = std::max(1, maximum); }
    void SetTotal(int value) override {
        // The total is a percentage, clamped to 0..100 before it is drawn.
        FTotal = std::clamp(value, 0, 100);
        Show();
    }
    void SetStatus(const QString& text) override { FStatus = text; }
    // The clock for the ETA starts here; the call blocks in a local event loop until Close quits
    // it, and an open bar line is then ended so later output starts on its own line.
    void Exec() override {
        FClock.start();
        FLoop.exec();
        EndLine();
    }
    void Close() override { FLoop.quit(); }
    // Only a terminal with a bar still on its line needs the newline; plain-mode lines already end
    // in one.
    void EndLine() {
        if (FTty && FOpenLine) {
            std::fprintf(FOut, "\n");
            std::fflush(FOut);
        }
        FOpenLine = false;
    }

private:
    void Show() {
        const int percent = FTotal;
        if (FTty) {
            const int width = 30;
            // For 45%, 45 * 30 / 100 = 13 characters are filled and 17 remain as dots.
            const int filled = percent * width / 100;
            QString eta = QStringLiteral("--:--:--");
            // The ETA is worked out only between 1 and 99 percent, so there is no division by zero
            // at 0%.
            if (percent > 0 && percent < 100 && FClock.isValid()) {
                const qint64 elapsed = FClock.elapsed();
                // Elapsed milliseconds scaled up to the whole run, minus what has passed, give the
                // time left; at 20% after 60000 ms that is 60000 * 100 / 20 - 60000 = 240000 ms,
                // passed on multiplied by 1000.
                eta = FormatDuration((elapsed * 100 / percent - elapsed) * 1000);
            }
            // The leading carriage return sends the cursor back to the start of the line, so each
            // bar overwrites the one before it.
            std::fprintf(FOut, "\r[%s%s] %3d%%  ETA %s ", QByteArray(filled, '#').constData(),
                         QByteArray(width - filled, '.').constData(), percent, Local(eta).constData());
            FOpenLine = true;
        } else if (percent / 10 != FLastPrinted / 10) {
            std::fprintf(FOut, "%d%%\n", percent);
            FLastPrinted = percent;
        }
        // Flushed on every call so progress shows at once even when out is a pipe.
        std::fflush(FOut);
    }

    FILE* FOut;
    bool FTty;
    // True while a bar has been drawn without its newline; EndLine and SetCaption rely on it.
    bool FOpenLine = false;
    QString FCaption, FStatus;
    int FCurrent = 0, FMax = 100, FTotal = 0, FLastPrinted = -1;
    QElapsedTimer FClock;
    // The loop Exec blocks in and Close quits.
    QEventLoop FLoop;
};

// Picks the exit status from the mark of the last reported error; any other mark, or an empty one
// when nothing was reported, counts as a conversion failure.
int ExitForMark(const QString& mark) {
    if (mark == QStringLiteral("CLM_TempDirCreate"))
        return ceWorkFolder;
    if (mark == QStringLiteral("CLM_spumux"))
        return ceSubpictures;
    if (mark == QStringLiteral("CLM_dvdauthor"))
        return ceAuthoring;
    if (mark == QStringLiteral("CLM_BurnerInsertDir") || mark == QStringLiteral("CLM_WriteFailed"))
        return ceBurn;
    return ceConversion;
}

// Copies a folder recursively, hidden entries included; an existing target file is removed first
// because QFile::copy does not overwrite, and the first failure stops the copy, leaving what was
// already copied.
bool CopyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& e : entries) {
        const QString target = to + QLatin1Char('/') + e.fileName();
        if (e.isDir() ? !CopyTree(e.absoluteFilePath(), target)
                      : (QFile::exists(target) && !QFile::remove(target)) || !QFile::copy(e.absoluteFilePath(), target))
            return false;
    }
    return true;
}

} // namespace

// Accepts ss, mm:ss or hh:mm:ss and returns microseconds, or -1 when the text does not parse. Only
// the last field may have a fraction, and every field after the first must be below 60, while the
// first is unbounded. For example, "1:02:03.5" gives (1 * 60 + 2) * 60 + 3.5 = 3723.5 s, that is
// 3723500000, and "90" gives 90 s.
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
    // Adding 0.5 before truncating rounds to the nearest microsecond.
    return static_cast<int64_t>(seconds * 1e6 + 0.5);
}

// The help text; every option it lists is one that ParseCommandLine recognises.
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
        "  --aspect A              keep | fit | 4:3 | 16:9 | 1.85:1 | 2.35:1 (default keep)\n"
        "\n"
        "Disc:\n"
        "  --pal | --ntsc          DVD standard (default NTSC)\n"
        "  --quality fast|best     conversion: fast (default), or best (a better picture at the\n"
        "                          same size, in up to twice the time)\n"
        "  --disc d5|d9            4.7 GB or 8.5 GB disc (default d5)\n"
        "  --label TEXT            volume label (default \"Video DVD\")\n"
        "  --yes                   go on when the titles may not fit on the disc\n"
        "\n"
        "Menu:\n"
        "  --background FILE       menu background picture (default: the first ready-made one)\n"
        "  --colors N,A,S          button colours: normal, active, selected (default black,blue,red)\n"
        "  --font NAME             button font (default Arial)\n"
        "  --font-size N           button font size in points for a 720 pixel frame (default 28)\n"
        "  --skip-menu             no menu: the disc plays the titles one after another\n"
        "  --chapters MIN          a chapter mark every MIN minutes of each title (default 5, 0: none)\n"
        "\n"
        "Destination (one of):\n"
        "  --device N|PATH         burn to a drive of --list-drives (number or device path)\n"
        "  --iso FILE              write a disc image file\n"
        "  --folder DIR            write the authored VIDEO_TS and AUDIO_TS folders into DIR\n"
        "  --speed N               burning speed (times 1x; default maximum)\n"
        "\n"
        "Work files:\n"
        "  --temp DIR              temporary folder (default ~/Documents/Parvenor/Ordavine/Output)\n"
        "  --keep-temp | --delete-temp   keep (default) or remove the work folder after success\n"
        "\n"
        "Projects:\n"
        "  --project FILE          start from a saved project; options after it override its values\n"
        "  --save-project FILE     save the project the options and files describe, without running it\n"
        "\n"
        "Other:\n"
        "  --strict                stop when a file cannot be added (default: skip it)\n"
        "  --list-drives           list the drives and exit\n"
        "  --help, --version\n"
        "\n"
        "Exit status: 0 done, 1 usage, 2 a file could not be added, 3 titles over capacity,\n"
        "4 not enough free space or unreadable background, 5 work folder, 6 conversion, 7 menu\n"
        "(spumux), 8 authoring (dvdauthor), 9 burning or image, 10 interrupted, 11 destination folder.\n");
}

// Title options fill the pending title and are attached to the next file name; disc, menu and
// destination options go straight into job, and the last occurrence wins. A --project is applied
// where it stands, so it overwrites options given before it and later options override it. On
// failure a message is written through error, so error must not be null.
bool ParseCommandLine(const QStringList& args, TCliJob& job, QString* error) {
    TCliTitle next;
    // The value is taken even when it starts with "--", and i moves past it so it is not parsed
    // again as an option.
    auto value = [&](int& i, QString* out) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(args[i]);
            return false;
        }
        *out = args[++i];
        return true;
    };
    static const QStringList aspects{QStringLiteral("keep"), QStringLiteral("fit"), QStringLiteral("4:3"),
                                     QStringLiteral("16:9"), QStringLiteral("1.85:1"), QStringLiteral("2.35:1")};
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        QString v;
        if (a == QStringLiteral("--title")) {
            if (!value(i, &next.Name))
                return false;
        } else if (a == QStringLiteral("--trim")) {
            if (!value(i, &v))
                return false;
            // Exactly one '-' is allowed: "0:10-1:00" gives TrimStart 10000000 and TrimEnd
            // 60000000 µs; any other count of dashes makes both -1 and fails the check below.
            const QStringList se = v.split(QLatin1Char('-'));
            next.TrimStart = se.size() == 2 ? ParseClock(se[0]) : -1;
            next.TrimEnd = se.size() == 2 ? ParseClock(se[1]) : -1;
            if (next.TrimStart < 0 || next.TrimEnd <= next.TrimStart) {
                *error = QStringLiteral("--trim wants START-END as hh:mm:ss[.fff] with END after START: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--crop")) {
            if (!value(i, &v))
                return false;
            const QStringList c = v.split(QLatin1Char(','));
            // Fewer or more than four parts fail at once; the loop stops at the first value that
            // is not a whole number or is negative.
            bool ok = c.size() == 4;
            for (int k = 0; ok && k < 4; ++k) {
                next.Crop[k] = c[k].trimmed().toInt(&ok);
                ok = ok && next.Crop[k] >= 0;
            }
            if (!ok) {
                *error = QStringLiteral("--crop wants four pixel counts L,T,R,B: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--aspect")) {
            if (!value(i, &v))
                return false;
            // The aspect is stored as its position in the list (keep 0, fit 1, 4:3 2 and so on),
            // and the match is exact and case-sensitive.
            next.Aspect = static_cast<int>(aspects.indexOf(v));
            if (next.Aspect < 0) {
                *error = QStringLiteral("--aspect wants one of %1: %2").arg(aspects.join(QStringLiteral(", ")), v);
                return false;
            }
        } else if (a == QStringLiteral("--pal") || a == QStringLiteral("--ntsc")) {
            job.PAL = a == QStringLiteral("--pal");
        } else if (a == QStringLiteral("--quality")) {
            if (!value(i, &v))
                return false;
            // fast and best are compared ignoring case.
            if (v.toLower() != QStringLiteral("fast") && v.toLower() != QStringLiteral("best")) {
                *error = QStringLiteral("--quality wants fast or best: %1").arg(v);
                return false;
            }
            job.Quality = v.toLower() == QStringLiteral("best") ? TQuality::Best : TQuality::Fast;
        } else if (a == QStringLiteral("--disc")) {
            if (!value(i, &v))
                return false;
            if (v.toLower() != QStringLiteral("d5") && v.toLower() != QStringLiteral("d9")) {
                *error = QStringLiteral("--disc wants d5 or d9: %1").arg(v);
                return false;
            }
            // 0 stands for d5 and 1 for d9; RunCommandLine uses it as the index into DiscCapacity.
            job.DiscType = v.toLower() == QStringLiteral("d9") ? 1 : 0;
        } else if (a == QStringLiteral("--label")) {
            if (!value(i, &job.Label))
                return false;
        } else if (a == QStringLiteral("--background")) {
            if (!value(i, &job.Menu.BackgroundImage))
                return false;
            // Made absolute against the current directory; the flag stops RunCommandLine from
            // putting a ready-made background in its place.
            job.Menu.BackgroundImage = QFileInfo(job.Menu.BackgroundImage).absoluteFilePath();
            job.MenuGiven[0] = true;
        } else if (a == QStringLiteral("--colors")) {
            if (!value(i, &v))
                return false;
            const QStringList c = v.split(QLatin1Char(','));
            bool ok = c.size() == 3;
            for (int k = 0; ok && k < 3; ++k) {
                // ColorOfName is called only to check the name; the name is then stored trimmed
                // and in lower case, in the order normal, active, selected.
                ColorOfName(c[k], &ok);
                if (ok)
                    job.Menu.ColorName[k] = c[k].trimmed().toLower();
            }
            if (!ok) {
                *error = QStringLiteral("--colors wants three colour names of %1: %2")
                             .arg(StandardColorNames().join(QStringLiteral(", ")), v);
                return false;
            }
        } else if (a == QStringLiteral("--font")) {
            if (!value(i, &job.Menu.FontName))
                return false;
        } else if (a == QStringLiteral("--font-size")) {
            if (!value(i, &v))
                return false;
            bool ok = false;
            job.Menu.FontSize = v.toInt(&ok);
            // The same 1..200 range that a loaded project is expected to keep.
            if (!ok || job.Menu.FontSize <= 0 || job.Menu.FontSize > 200) {
                *error = QStringLiteral("--font-size wants a size in points: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--skip-menu")) {
            job.SkipMenu = true;
        } else if (a == QStringLiteral("--chapters")) {
            if (!value(i, &v))
                return false;
            bool ok = false;
            job.ChapterMinutes = v.toInt(&ok);
            // 0 means no chapter marks; more than 999 minutes is refused.
            if (!ok || job.ChapterMinutes < 0 || job.ChapterMinutes > 999) {
                *error = QStringLiteral("--chapters wants whole minutes, 0 for none: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--keep-temp") || a == QStringLiteral("--delete-temp")) {
            job.DeleteTemp = a == QStringLiteral("--delete-temp");
        } else if (a == QStringLiteral("--temp")) {
            if (!value(i, &job.TempFolder))
                return false;
            job.TempFolder = QFileInfo(job.TempFolder).absoluteFilePath();
        } else if (a == QStringLiteral("--device")) {
            if (!value(i, &job.Device))
                return false;
        } else if (a == QStringLiteral("--iso")) {
            if (!value(i, &job.IsoFile))
                return false;
            job.IsoFile = QFileInfo(job.IsoFile).absoluteFilePath();
        } else if (a == QStringLiteral("--folder")) {
            if (!value(i, &job.Folder))
                return false;
            job.Folder = QFileInfo(job.Folder).absoluteFilePath();
        } else if (a == QStringLiteral("--speed")) {
            if (!value(i, &v))
                return false;
            bool ok = false;
            job.Speed = v.toInt(&ok);
            if (!ok || job.Speed <= 0) {
                *error = QStringLiteral("--speed wants a whole speed such as 8: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--project")) {
            if (!value(i, &v) || !ApplyProjectOption(v, job, error))
                return false;
        } else if (a == QStringLiteral("--save-project")) {
            if (!value(i, &job.SaveProject))
                return false;
            // The project extension is added before the path is made absolute.
            job.SaveProject = QFileInfo(WithProjectExtension(job.SaveProject)).absoluteFilePath();
        } else if (a == QStringLiteral("--yes")) {
            job.Yes = true;
        } else if (a == QStringLiteral("--strict")) {
            job.Strict = true;
        } else if (a == QStringLiteral("--list-drives")) {
            job.ListDrives = true;
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            job.Help = true;
        } else if (a == QStringLiteral("--version")) {
            job.Version = true;
        } else if (a.startsWith(QStringLiteral("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            // A file name closes the pending title, carrying the options given since the previous
            // file, and starts a fresh one.
            next.File = QFileInfo(a).absoluteFilePath();
            job.Titles << next;
            next = TCliTitle();
        }
    }
    // Checked once the whole list is read; titles from a project are kept apart in ProjectTitles
    // and are not counted here.
    if (job.Titles.size() > kMaxDiscTitles) {
        *error = QStringLiteral("a DVD holds at most %1 titles, not %2").arg(kMaxDiscTitles).arg(job.Titles.size());
        return false;
    }
    // At most one destination; with none, the run only authors into the work folder.
    const int destinations = int(!job.Device.isEmpty()) + int(!job.IsoFile.isEmpty()) + int(!job.Folder.isEmpty());
    if (destinations > 1) {
        *error = QStringLiteral("choose one destination: --device, --iso or --folder");
        return false;
    }
    // Pending options left after the last file: a trailing --title is always refused, a trailing
    // --trim only when no file was given at all, and trailing --crop or --aspect are not checked.
    if (!next.File.isEmpty() || !next.Name.isEmpty() || next.TrimStart >= 0) {
        if (next.File.isEmpty() && (job.Titles.isEmpty() || !next.Name.isEmpty())) {
            *error = QStringLiteral("title options must come before their file");
            return false;
        }
    }
    return true;
}

// Runs the job and returns the exit status: titles are added, then either the project is saved or
// the creation run goes to the chosen destination.
int RunCommandLine(const TCliJob& job, FILE* out, FILE* err) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Prompts, log and reporter are installed before anything that can report; cleanup is declared
    // after them, so its destructor runs first and unhooks the global pointers before those
    // objects go away.
    TCliPrompts prompts(err, job.Yes);
    TLogForm log;
    SetEventsLog(&log);
    TErrorForm form;
    TErrorReporter reporter(log, form, TEndpoints());
    SetErrorReporter(&reporter);
    QString lastMark;
    // lastMark keeps the mark of the most recent report; a failed run picks its exit status from
    // it.
    QObject::connect(&reporter, &TErrorReporter::OnReport, [&](const QString& message, const QString& mark) {
        lastMark = mark;
        std::fprintf(err, "\nerror: %s [%s]\n", Local(message).constData(), Local(mark).constData());
    });
    QObject::connect(&log, &TLogForm::LineAppended, [&](const QString& line) {
        if (!line.isEmpty())
            std::fprintf(err, "log: %s\n", Local(line).constData());
    });
    struct TCleanup {
        ~TCleanup() {
            SetErrorReporter(nullptr);
            SetEventsLog(nullptr);
        }
    } cleanup;

    burner::TDiscBurner burner;
    burner.SetCacheSize(32);
    burner.InitializeASPI(false, std::string(), std::string());
    if (job.ListDrives) {
        for (int i = 0; i < burner.DeviceCount(); ++i)
            std::fprintf(out, "%d: %s%s\n", i, burner.GetDeviceName(i).c_str(),
                         burner.VirtualRecorder() && i == burner.DeviceCount() - 1 ? " (writes an image file)" : "");
        return ceOk;
    }
    int device = -1;
    if (!job.Device.isEmpty()) {
        bool numeric = false;
        // A number is an index into the drive list; any other text picks the last drive whose name
        // contains it.
        device = job.Device.toInt(&numeric);
        if (!numeric) {
            device = -1;
            for (int i = 0; i < burner.DeviceCount(); ++i)
                if (QString::fromStdString(burner.GetDeviceName(i)).contains(job.Device))
                    device = i;
        }
        // An index out of range, a drive that cannot be selected and one that is not a writer are
        // all refused as a usage error.
        if (device < 0 || device >= burner.DeviceCount() || !burner.SelectDevice(device) || !burner.DeviceIsBurner()) {
            std::fprintf(err, "No writer %s in the drive list (see --list-drives).\n", Local(job.Device).constData());
            return ceUsage;
        }
    }

    TFFEncoder encoder;
    // The library comes from the LibAV folder beside the program; without it nothing can be probed
    // or converted.
    if (!encoder.LoadAVLib(ProgramFolder() + QStringLiteral("LibAV"))) {
        ReportError(encoder.LastErrMsg(), QStringLiteral("CLM_FFAVLibLoad"));
        return ceConversion;
    }

    // A project's titles first (refused while any source is missing), then the files given,
    // added as the program's Add does.
    const QString missing = MissingSourcesMessage(job.ProjectTitles);
    // Checked before any file is probed, so a project with a missing source fails without doing
    // any work.
    if (!missing.isEmpty()) {
        std::fprintf(err, "%s\n", Local(missing).constData());
        return ceAddFailed;
    }
    // Project titles come first and keep their stored values; they are not probed again.
    TVideoFiles files = job.ProjectTitles;
    for (const TCliTitle& t : job.Titles) {
        TVideoFile title;
        if (!ProbeTitle(encoder.Decoder, t.File, title)) {
            ReportFileLoadError(encoder.Decoder.LastErrMsg(), t.File);
            // Without --strict a file that cannot be probed is reported and skipped, and the other
            // titles go on.
            if (job.Strict)
                return ceAddFailed;
            continue;
        }
        if (!t.Name.isEmpty())
            title.DestinationTitle = t.Name;
        // TrimStart stays -1 when no --trim was given, and then the probed full length is kept.
        if (t.TrimStart >= 0)
            TrimTitle(title, t.TrimStart, t.TrimEnd);
        // Crop and aspect from the command line always replace whatever the probe set.
        title.CropLeft = t.Crop[0];
        title.CropTop = t.Crop[1];
        title.CropRight = t.Crop[2];
        title.CropBottom = t.Crop[3];
        title.AspectRatio = t.Aspect;
        files << title;
        std::fprintf(out, "Added %s (%dx%d, %s)\n", Local(title.Source).constData(),
                     title.SourceWidth, title.SourceHeight,
                     Local(TitleDurationText(title)).constData());
    }
    if (files.isEmpty()) {
        std::fprintf(err, "No title could be added.\n");
        // With no files given at all this is a usage error; otherwise every given file failed to
        // be added.
        return job.Titles.isEmpty() ? ceUsage : ceAddFailed;
    }

    TMenuSettings menu = job.Menu;
    // The first ready-made background is used only when neither --background nor a project
    // supplied one.
    if (!job.MenuGiven[0])
        menu.BackgroundImage = FirstMenuBackground(ProgramFolder() + QStringLiteral("menu-backgrounds/"));
    // Saving a project ends the command here, before any conversion; the project holds the titles
    // as probed and the menu with its background filled in.
    if (!job.SaveProject.isEmpty()) {
        QString error;
        if (!SaveProjectFile(ProjectOfCliJob(job, files, menu), job.SaveProject, &error)) {
            std::fprintf(err, "Cannot save the project %s: %s\n", Local(job.SaveProject).constData(),
                         Local(error).constData());
            return ceDestination;
        }
        std::fprintf(out, "Project saved to %s\n", Local(job.SaveProject).constData());
        return ceOk;
    }
    TRunSettings settings;
    settings.PAL = job.PAL;
    settings.TempFolder = job.TempFolder.isEmpty() ? CreateUserDataFolders(DocumentsFolder()).Output : job.TempFolder;
    settings.SkipMenu = job.SkipMenu;
    settings.ChapterMinutes = job.ChapterMinutes;
    // With --folder the run must not remove the work folder, because the authored files are copied
    // out of it afterwards.
    settings.DeleteTempFiles = job.DeleteTemp && job.Folder.isEmpty();
    settings.DiscType = job.DiscType;
    settings.Quality = job.Quality;
    settings.EstimatedSize = EstimateOutputSize(files, job.DiscType).Size;
    // DiscType 0 or 1 selects the 4.7 GB or 8.5 GB capacity.
    std::fprintf(out, "Estimated size: %d MB of %d MB\n", settings.EstimatedSize, DiscCapacity[job.DiscType]);

    TFrameInputAdapter adapter;
    TCliView view(out);
    TCreationRun run(encoder, adapter, view);
    TBurnStep burn(burner);
    // True only when the chosen drive is the last one in the list and that one writes an image
    // file.
    const bool recorder = device >= 0 && burner.VirtualRecorder() && device == burner.DeviceCount() - 1;
    // With neither --iso nor --device, no burn hooks are set.
    if (!job.IsoFile.isEmpty() || device >= 0) {
        burn.ImageFile = job.IsoFile;
        if (device >= 0) {
            // The drive list is set up with the temporary folder before the drive is selected
            // again.
            burner.SetUpForDriveList(QFile::encodeName(settings.TempFolder).toStdString());
            burner.SelectDevice(device);
            burn.BeforeBurn = [&burner, &job] {
                // --speed N: N times 1x of a DVD.
                burner.SetDeviceSpeed(0, static_cast<std::uint16_t>(std::min(65535.0, job.Speed * SpeedUnit(static_cast<int>(burner.DiscIs())))));
            };
            burn.BurnToDrive = [&burner] { return burner.Burn(); };
            // After writing, the cache is flushed and the medium ejected; for the image writer the
            // path of the image is also added to the events log.
            burn.AfterWrite = [&burner, recorder] {
                burner.FlushCache();
                burner.EjectMedium(false);
                if (recorder && !burner.LastImagePath().empty())
                    AppendEventsLog(QStringLiteral("Disc image written to ") + QString::fromStdString(burner.LastImagePath()));
            };
        }
        run.StartBurn = [&burn, &job](TCreationRun& r) { return burn.Start(r, job.Label); };
        run.AbortBurn = [&burner] { burner.AbortOperation(); };
    }
    QTimer interrupt;
    // Polled every 100 ms in the event loop; exchange clears the flag, so one signal asks for one
    // cancel, and only if the view has a handler.
    QObject::connect(&interrupt, &QTimer::timeout, [&view] {
        if (gInterrupted.exchange(false) && view.OnCancel)
            view.OnCancel();
    });
    interrupt.start(100);

    const TCreationRun::TResult result = run.Run(files, menu, settings);
    switch (result) {
    case TCreationRun::TResult::Succeeded:
        break;
    case TCreationRun::TResult::Cancelled:
        return ceCancelled;
    case TCreationRun::TResult::Refused:
        if (run.Refusal == TCreationRun::TRefusal::Capacity)
            return ceCapacity;
        // A refusal for no titles is a usage error; any other refusal, such as free space or an
        // unreadable background, counts as a failed check.
        return run.Refusal == TCreationRun::TRefusal::NoTitles ? ceUsage : ceChecks;
    default:
        // Any other result is a failure, and its status comes from the mark of the last error
        // reported.
        return ExitForMark(lastMark);
    }

    if (!job.Folder.isEmpty()) {
        // VIDEO_TS is copied from the work folder's dvd_out, and an empty AUDIO_TS folder is
        // created next to it.
        const QString dvd = run.WorkFolder + QStringLiteral("/dvd_out");
        if (!CopyTree(dvd + QStringLiteral("/VIDEO_TS"), job.Folder + QStringLiteral("/VIDEO_TS")) ||
            !QDir().mkpath(job.Folder + QStringLiteral("/AUDIO_TS"))) {
            std::fprintf(err, "Cannot write the DVD folder into %s\n", Local(job.Folder).constData());
            return ceDestination;
        }
        // The run was told to keep the work folder, so with --delete-temp it is cleaned here, only
        // after the copy succeeded.
        if (job.DeleteTemp)
            CleanFolder(run.WorkFolder, true, false, true);
        std::fprintf(out, "DVD folder written to %s\n", Local(job.Folder).constData());
    } else if (device >= 0) {
        std::fprintf(out, "Disc written%s\n", recorder ? (" (image " + burner.LastImagePath() + ")").c_str() : "");
    } else if (!job.IsoFile.isEmpty()) {
        std::fprintf(out, "Disc image written to %s\n", Local(job.IsoFile).constData());
    } else {
        // With no destination, the authored disc stays in the work folder.
        std::fprintf(out, "DVD structure authored in %s/dvd_out\n", Local(run.WorkFolder).constData());
    }
    return ceOk;
}

// Titles are appended, so two --project options add their titles together; the standard, disc
// type, label, menu, menu skipping and chapters replace earlier values.
bool ApplyProjectOption(const QString& file, TCliJob& job, QString* error) {
    TDiscJob project;
    QString why;
    if (!OpenProjectFile(file, project, &why)) {
        *error = QStringLiteral("--project %1: %2").arg(file, why);
        return false;
    }
    job.ProjectFile = QFileInfo(file).absoluteFilePath();
    job.ProjectTitles += project.Titles;
    job.PAL = project.Standard.IsPAL();
    job.DiscType = project.DiscType == TDiscType::DVD9 ? 1 : 0;
    job.Label = project.VolumeLabel;
    job.Menu = project.Menu;
    // The project's design stands as it is: no ready-made background in place of its own.
    job.MenuGiven[0] = job.MenuGiven[1] = job.MenuGiven[2] = true;
    job.SkipMenu = project.SkipMenu;
    job.ChapterMinutes = project.ChapterMinutes;
    return true;
}

// Copies only the values a project holds: destination, speed, quality and work-folder options are
// not part of it, and DiscType 1 becomes DVD9.
TDiscJob ProjectOfCliJob(const TCliJob& job, const TVideoFiles& titles, const TMenuSettings& menu) {
    TDiscJob project;
    project.Titles = titles;
    project.Menu = menu;
    project.SkipMenu = job.SkipMenu;
    project.Standard = TVideoStandard::Of(job.PAL);
    project.DiscType = job.DiscType == 1 ? TDiscType::DVD9 : TDiscType::DVD5;
    project.VolumeLabel = job.Label;
    project.ChapterMinutes = job.ChapterMinutes;
    return project;
}
