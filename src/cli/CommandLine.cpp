#include "cli/CommandLine.h"

#include "cli/CliSignals.h"

#include "media/FFEncoder.h"
#include "pipeline/CreationRun.h"
#include "pipeline/MenuLayout.h"
#include "project/Estimate.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"
#include "project/TitleList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace {

QByteArray Local(const QString& s) {
    return s.toLocal8Bit();
}

QString Flat(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

QString ResultName(TRunOutcome::TResult r) {
    switch (r) {
    case TRunOutcome::Done:
        return QStringLiteral("done");
    case TRunOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case TRunOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// The run on the terminal: a bar rewritten in place (plain percentage lines when the output is
// not a terminal), or one JSON object per line for scripts. Reports and the events log go to the
// error stream; questions are answered by --yes.
class TCliHost : public TRunHost {
public:
    TCliHost(FILE* out, FILE* err, bool json, bool yes)
        : FOut(out), FErr(err), FJson(json), FYes(yes), FTty(!json && isatty(fileno(out)) != 0) {}

    TRunControl* Control = nullptr;
    bool Erase = false; // --erase

    void Started(TRunControl& control) override { Control = &control; }

    void Progress(const TRunProgress& p) override {
        if (FJson) {
            QJsonObject o{
                {QStringLiteral("type"), QStringLiteral("progress")},
                {QStringLiteral("step"), RunStepName(p.Step)},
                {QStringLiteral("caption"), p.Caption},
                {QStringLiteral("task"), p.Task},
                {QStringLiteral("tasks"), p.Tasks},
                {QStringLiteral("percent"), p.TotalPercent},
                {QStringLiteral("stepPercent"), p.StepPercent},
                {QStringLiteral("elapsed"), double(p.ElapsedMs) / 1000.0},
                {QStringLiteral("remaining"),
                 p.RemainingMs < 0 ? QJsonValue() : QJsonValue(double(p.RemainingMs) / 1000.0)}};
            // Only what changed a script's view: the gauges and the step, not every timer tick.
            const QString key = QStringLiteral("%1/%2/%3/%4")
                                    .arg(RunStepName(p.Step))
                                    .arg(p.Task)
                                    .arg(p.TotalPercent)
                                    .arg(p.StepPercent);
            if (key != FLastKey) {
                FLastKey = key;
                Emit(o);
            }
            return;
        }
        if (p.Caption != FCaption) {
            EndLine();
            FCaption = p.Caption;
            std::fprintf(FOut, "%s\n", Local(p.Caption).constData());
            FLastPrinted = -1;
        }
        const int percent = std::clamp(p.TotalPercent, 0, 100);
        if (FTty) {
            const int width = 30;
            const int filled = percent * width / 100;
            const QString eta = p.RemainingMs < 0 ? QStringLiteral("--:--:--")
                                                  : FormatDuration(p.RemainingMs * 1000);
            std::fprintf(FOut, "\r[%s%s] %3d%%  ETA %s ", QByteArray(filled, '#').constData(),
                         QByteArray(width - filled, '.').constData(), percent,
                         Local(eta).constData());
            FOpenLine = true;
        } else if (percent / 10 != FLastPrinted / 10) {
            std::fprintf(FOut, "%d%%\n", percent);
            FLastPrinted = percent;
        }
        std::fflush(FOut);
    }

    void LogLine(const QString& line) override {
        if (FJson) {
            Emit({{QStringLiteral("type"), QStringLiteral("log")}, {QStringLiteral("line"), line}});
            return;
        }
        if (!line.isEmpty())
            std::fprintf(FErr, "log: %s\n", Local(line).constData());
    }

    void ReportError(const QString& message, const QString& mark) override {
        if (FJson)
            Emit({{QStringLiteral("type"), QStringLiteral("error")},
                  {QStringLiteral("message"), message},
                  {QStringLiteral("mark"), mark}});
        EndLine();
        std::fprintf(FErr, "error: %s [%s]\n", Local(Flat(message)).constData(),
                     Local(mark).constData());
        std::fflush(FErr);
    }

    bool AskOverCapacity(const QString& question) override { return Answer(question, FYes); }
    // Nobody is at the drive: the run stops with its own status.
    bool AskInsertDisc(const QString& question) override { return Answer(question, false); }
    bool AskDeleteUnburned(const QString& question) override { return Answer(question, FYes); }
    // Only --erase agrees: --yes answers questions about work files, never about the disc.
    bool AskEraseDisc(const QString& question) override {
        return Answer(question + (Erase ? QString() : QStringLiteral(" (--erase agrees)")), Erase);
    }

    void Finished(const TRunOutcome& o) override {
        Control = nullptr;
        EndLine();
        QString last;
        switch (o.Result) {
        case TRunOutcome::Done:
            last = TCreationRun::DoneText(o);
            break;
        case TRunOutcome::Cancelled:
            last = QStringLiteral("Cancelled: ") + Flat(o.Message);
            break;
        case TRunOutcome::Failed:
            last =
                o.ExitStatus == esCapacity
                    ? QStringLiteral("Stopped: the titles may not fit on the disc (--yes goes on).")
                    : QStringLiteral("Failed: ") + Flat(o.Message);
            break;
        }
        if (o.Result != TRunOutcome::Done && !o.AuthoredFolder.isEmpty())
            last += QStringLiteral(" The authored disc is kept in %1 (--from-folder burns it).")
                        .arg(o.AuthoredFolder);
        else if (o.Result != TRunOutcome::Done && !o.WorkFolder.isEmpty())
            last += QStringLiteral(" The work files are kept in %1.").arg(o.WorkFolder);
        if (FJson) {
            Emit({{QStringLiteral("type"), QStringLiteral("outcome")},
                  {QStringLiteral("result"), ResultName(o.Result)},
                  {QStringLiteral("step"), RunStepName(o.Step)},
                  {QStringLiteral("message"), o.Message},
                  {QStringLiteral("mark"), o.Mark},
                  {QStringLiteral("exitStatus"), o.ExitStatus},
                  {QStringLiteral("made"), o.Made},
                  {QStringLiteral("elapsed"), double(o.ElapsedMs) / 1000.0},
                  {QStringLiteral("workFolder"), o.WorkFolder},
                  {QStringLiteral("authoredFolder"), o.AuthoredFolder},
                  {QStringLiteral("text"), last}});
            return;
        }
        std::fprintf(FOut, "%s\n", Local(last).constData());
        std::fflush(FOut);
    }

    // A line of the command line's own (files added, the estimate).
    void Note(const QString& text) {
        if (FJson)
            Emit(
                {{QStringLiteral("type"), QStringLiteral("note")}, {QStringLiteral("text"), text}});
        else
            std::fprintf(FOut, "%s\n", Local(text).constData());
    }

private:
    bool Answer(const QString& question, bool answer) {
        if (FJson)
            Emit({{QStringLiteral("type"), QStringLiteral("question")},
                  {QStringLiteral("text"), question},
                  {QStringLiteral("answer"), answer}});
        EndLine();
        std::fprintf(FErr, "%s %s\n", Local(Flat(question)).constData(), answer ? "yes" : "no");
        return answer;
    }
    void Emit(const QJsonObject& o) {
        std::fprintf(FOut, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        std::fflush(FOut);
    }
    void EndLine() {
        if (FTty && FOpenLine)
            std::fprintf(FOut, "\n");
        FOpenLine = false;
    }

    FILE* FOut;
    FILE* FErr;
    bool FJson, FYes, FTty;
    bool FOpenLine = false;
    QString FCaption, FLastKey;
    int FLastPrinted = -1;
};

} // namespace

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
        "  --yes                   go on when the titles may not fit on the disc, and delete\n"
        "                          an earlier run's authored disc that was never burned\n"
        "\n"
        "Menu:\n"
        "  --background FILE       menu background picture (default: the first ready-made one)\n"
        "  --colors N,A,S          button colours: normal, active, selected (default "
        "black,blue,red)\n"
        "  --font NAME             button font (default Arial)\n"
        "  --font-size N           button font size in points for a 720 pixel frame (default 28)\n"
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

bool ParseCommandLine(const QStringList& args, TCliOptions& options, QString* error) {
    TDiscJob& job = options.Job;
    job.Destination = TDestinationKind::Folder; // no destination: the authored folder is the result
    TVideoFile next;
    next.TimeEnd = -1;
    bool titleOptions = false;
    QString iso, folder;
    auto value = [&](int& i, QString* out) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(args[i]);
            return false;
        }
        *out = args[++i];
        return true;
    };
    static const QStringList aspects{QStringLiteral("keep"),   QStringLiteral("fit"),
                                     QStringLiteral("4:3"),    QStringLiteral("16:9"),
                                     QStringLiteral("1.85:1"), QStringLiteral("2.35:1")};
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        QString v;
        if (a == QStringLiteral("--title")) {
            if (!value(i, &next.DestinationTitle))
                return false;
            titleOptions = true;
        } else if (a == QStringLiteral("--trim")) {
            if (!value(i, &v))
                return false;
            const QStringList se = v.split(QLatin1Char('-'));
            next.TimeStart = se.size() == 2 ? ParseClock(se[0]) : -1;
            next.TimeEnd = se.size() == 2 ? ParseClock(se[1]) : -1;
            titleOptions = true;
            if (next.TimeStart < 0 || next.TimeEnd <= next.TimeStart) {
                *error = QStringLiteral(
                             "--trim wants START-END as hh:mm:ss[.fff] with END after START: %1")
                             .arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--crop")) {
            if (!value(i, &v))
                return false;
            const QStringList c = v.split(QLatin1Char(','));
            bool ok = c.size() == 4;
            int32_t* margins[4] = {&next.CropLeft, &next.CropTop, &next.CropRight,
                                   &next.CropBottom};
            for (int k = 0; ok && k < 4; ++k) {
                *margins[k] = c[k].trimmed().toInt(&ok);
                ok = ok && *margins[k] >= 0;
            }
            titleOptions = true;
            if (!ok) {
                *error = QStringLiteral("--crop wants four pixel counts L,T,R,B: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--aspect")) {
            if (!value(i, &v))
                return false;
            next.AspectRatio = static_cast<int>(aspects.indexOf(v));
            titleOptions = true;
            if (next.AspectRatio < 0) {
                *error = QStringLiteral("--aspect wants one of %1: %2")
                             .arg(aspects.join(QStringLiteral(", ")), v);
                return false;
            }
        } else if (a == QStringLiteral("--pal") || a == QStringLiteral("--ntsc")) {
            job.Standard = TVideoStandard::Of(a == QStringLiteral("--pal"));
        } else if (a == QStringLiteral("--quality")) {
            if (!value(i, &v))
                return false;
            if (v.toLower() != QStringLiteral("fast") && v.toLower() != QStringLiteral("best")) {
                *error = QStringLiteral("--quality wants fast or best: %1").arg(v);
                return false;
            }
            job.Quality = v.toLower() == QStringLiteral("best") ? TQuality::Best : TQuality::Fast;
        } else if (a == QStringLiteral("--project")) {
            if (!value(i, &v) || !ApplyProjectOption(v, options, error))
                return false;
        } else if (a == QStringLiteral("--save-project")) {
            if (!value(i, &options.SaveProject))
                return false;
            options.SaveProject =
                QFileInfo(WithProjectExtension(options.SaveProject)).absoluteFilePath();
        } else if (a == QStringLiteral("--disc")) {
            if (!value(i, &v))
                return false;
            if (v.toLower() != QStringLiteral("d5") && v.toLower() != QStringLiteral("d9")) {
                *error = QStringLiteral("--disc wants d5 or d9: %1").arg(v);
                return false;
            }
            job.DiscType = v.toLower() == QStringLiteral("d9") ? TDiscType::DVD9 : TDiscType::DVD5;
        } else if (a == QStringLiteral("--label")) {
            if (!value(i, &job.VolumeLabel))
                return false;
        } else if (a == QStringLiteral("--background")) {
            if (!value(i, &job.Menu.BackgroundImage))
                return false;
            job.Menu.BackgroundImage = QFileInfo(job.Menu.BackgroundImage).absoluteFilePath();
            options.MenuGiven[0] = true;
        } else if (a == QStringLiteral("--colors")) {
            if (!value(i, &v))
                return false;
            const QStringList c = v.split(QLatin1Char(','));
            bool ok = c.size() == 3;
            for (int k = 0; ok && k < 3; ++k) {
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
            if (!ok || job.ChapterMinutes < 0 || job.ChapterMinutes > 999) {
                *error = QStringLiteral("--chapters wants whole minutes, 0 for none: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--keep-temp") || a == QStringLiteral("--delete-temp")) {
            job.DeleteTemp = a == QStringLiteral("--delete-temp");
        } else if (a == QStringLiteral("--progress")) {
            if (!value(i, &v))
                return false;
            if (v != QStringLiteral("json") && v != QStringLiteral("bar")) {
                *error = QStringLiteral("--progress wants json or bar: %1").arg(v);
                return false;
            }
            options.JsonProgress = v == QStringLiteral("json");
        } else if (a == QStringLiteral("--from-folder")) {
            if (!value(i, &job.FromFolder))
                return false;
            job.FromFolder = QFileInfo(job.FromFolder).absoluteFilePath();
        } else if (a == QStringLiteral("--temp")) {
            if (!value(i, &job.TempFolder))
                return false;
            job.TempFolder = QFileInfo(job.TempFolder).absoluteFilePath();
        } else if (a == QStringLiteral("--device")) {
            if (!value(i, &options.Device))
                return false;
        } else if (a == QStringLiteral("--iso")) {
            if (!value(i, &iso))
                return false;
            iso = QFileInfo(iso).absoluteFilePath();
        } else if (a == QStringLiteral("--folder")) {
            if (!value(i, &folder))
                return false;
            folder = QFileInfo(folder).absoluteFilePath();
        } else if (a == QStringLiteral("--speed")) {
            if (!value(i, &v))
                return false;
            bool ok = false;
            job.Speed = v.toInt(&ok);
            if (!ok || job.Speed <= 0) {
                *error = QStringLiteral("--speed wants a whole speed such as 8: %1").arg(v);
                return false;
            }
        } else if (a == QStringLiteral("--leave-open")) {
            job.FinalizeDisc = false;
        } else if (a == QStringLiteral("--erase")) {
            options.Erase = true;
        } else if (a == QStringLiteral("--yes")) {
            options.Yes = true;
        } else if (a == QStringLiteral("--strict")) {
            options.Strict = true;
        } else if (a == QStringLiteral("--list-drives")) {
            options.ListDrives = true;
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            options.Help = true;
        } else if (a == QStringLiteral("--version")) {
            options.Version = true;
        } else if (a.startsWith(QStringLiteral("--"))) {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            next.Source = QFileInfo(a).absoluteFilePath();
            job.Titles << next;
            next = TVideoFile();
            next.TimeEnd = -1;
            titleOptions = false;
        }
    }
    if (job.Titles.size() + options.ProjectTitles.size() > kMaxDiscTitles) {
        *error = QStringLiteral("a DVD holds at most %1 titles, not %2")
                     .arg(kMaxDiscTitles)
                     .arg(job.Titles.size() + options.ProjectTitles.size());
        return false;
    }
    const int destinations =
        int(!options.Device.isEmpty()) + int(!iso.isEmpty()) + int(!folder.isEmpty());
    if (destinations > 1) {
        *error = QStringLiteral("choose one destination: --device, --iso or --folder");
        return false;
    }
    if (!iso.isEmpty()) {
        job.Destination = TDestinationKind::ImageFile;
        job.TargetPath = iso;
    } else if (!folder.isEmpty()) {
        job.TargetPath = folder;
    } else if (!options.Device.isEmpty()) {
        job.Destination = TDestinationKind::Drive;
    }
    if (titleOptions) {
        *error = QStringLiteral("title options must come before their file");
        return false;
    }
    if (!job.FromFolder.isEmpty() && !job.Titles.isEmpty()) {
        *error =
            QStringLiteral("--from-folder burns an authored folder: give no video files with it");
        return false;
    }
    return true;
}

int RunCommandLine(const TCliOptions& options, FILE* out, FILE* err) {
    const QString atOnce =
        QStringLiteral("Cancelled: stopped at once. Work files already made are kept.");
    TCliSignals interrupts(
        options.JsonProgress
            ? QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("outcome")},
                                        {QStringLiteral("result"), QStringLiteral("cancelled")},
                                        {QStringLiteral("exitStatus"), esCancelled},
                                        {QStringLiteral("text"), atOnce}})
                      .toJson(QJsonDocument::Compact) +
                  '\n'
            : "\n" + Local(atOnce) + '\n');
    TCliHost host(out, err, options.JsonProgress, options.Yes);
    host.Erase = options.Erase;
    // A refusal before the run starts ends with a verdict all the same: the "Failed:" or
    // "Cancelled:" last line, or the outcome object.
    auto endBeforeRun = [&host](TRunOutcome::TResult result, int status, const QString& message) {
        TRunOutcome o;
        o.Result = result;
        o.Step = TRunStep::Checking;
        o.ExitStatus = status;
        o.Message = message;
        host.Finished(o);
        return status;
    };
    // Before the run starts, a signal ends the program with the same status a cancel would.
    auto cancelledBeforeRun = [&] {
        return endBeforeRun(TRunOutcome::Cancelled, esCancelled,
                            QStringLiteral("Nothing was made."));
    };

    burner::TDiscBurner burner;
    burner.SetCacheSize(32);
    burner.ListDrives();
    if (options.ListDrives) {
        for (int i = 0; i < burner.DeviceCount(); ++i)
            std::fprintf(out, "%d: %s%s\n", i, burner.GetDeviceName(i).c_str(),
                         burner.VirtualRecorder() && i == burner.DeviceCount() - 1
                             ? " (writes an image file)"
                             : "");
        return esOk;
    }
    TDiscJob job = options.Job;
    if (job.TempFolder.isEmpty())
        job.TempFolder = CreateUserDataFolders(DocumentsFolder()).Output;
    if (!options.Device.isEmpty()) {
        bool numeric = false;
        int device = options.Device.toInt(&numeric);
        if (!numeric) {
            device = -1;
            for (int i = 0; i < burner.DeviceCount(); ++i)
                if (QString::fromStdString(burner.GetDeviceName(i)).contains(options.Device))
                    device = i;
        }
        if (device < 0 || device >= burner.DeviceCount() || !burner.SelectDevice(device) ||
            !burner.DeviceIsBurner()) {
            const QString message =
                QStringLiteral("No writer %1 in the drive list (see --list-drives).")
                    .arg(options.Device);
            std::fprintf(err, "%s\n", Local(message).constData());
            return endBeforeRun(TRunOutcome::Failed, esUsage, message);
        }
        job.DeviceIndex = device;
        // The virtual recorder writes its image into the temporary folder.
        burner.SetUpForDriveList(QFile::encodeName(job.TempFolder).toStdString());
        burner.SelectDevice(device);
    }

    TFFEncoder encoder;
    if (!encoder.LoadAVLib(ProgramFolder() + QStringLiteral("LibAV"))) {
        host.ReportError(encoder.LastErrMsg(), QStringLiteral("CLM_FFAVLibLoad"));
        return endBeforeRun(TRunOutcome::Failed, esConversion, encoder.LastErrMsg());
    }

    // A project's titles first (refused while any source is missing), then the files given,
    // added as the program's Add does, with the options laid over what was probed.
    const QString missing = MissingSourcesMessage(options.ProjectTitles);
    if (!missing.isEmpty()) {
        std::fprintf(err, "%s\n", Local(missing).constData());
        return endBeforeRun(TRunOutcome::Failed, esAddFailed, missing);
    }
    TVideoFiles titles = options.ProjectTitles;
    for (const TVideoFile& given : job.Titles) {
        if (TCliSignals::Received())
            return cancelledBeforeRun();
        TVideoFile title;
        if (!ProbeTitle(encoder.Decoder, given.Source, title)) {
            host.LogLine(QString());
            host.LogLine(QStringLiteral("***File load error: ") + encoder.Decoder.LastErrMsg());
            host.LogLine(QString());
            // Of forty files given at once, the user must see which one failed.
            host.ReportError(QStringLiteral("Error loading file\n") +
                                 QDir::toNativeSeparators(given.Source),
                             QStringLiteral("CLM_DecoderLoadFile"));
            if (options.Strict)
                return endBeforeRun(
                    TRunOutcome::Failed, esAddFailed,
                    QStringLiteral("Error loading file %1 (--strict stops at the first file that "
                                   "cannot be added).")
                        .arg(QDir::toNativeSeparators(given.Source)));
            continue;
        }
        if (!given.DestinationTitle.isEmpty())
            title.DestinationTitle = given.DestinationTitle;
        if (given.TimeEnd >= 0)
            TrimTitle(title, given.TimeStart, given.TimeEnd);
        title.CropLeft = given.CropLeft;
        title.CropTop = given.CropTop;
        title.CropRight = given.CropRight;
        title.CropBottom = given.CropBottom;
        title.AspectRatio = given.AspectRatio;
        titles << title;
        host.Note(QStringLiteral("Added %1 (%2x%3, %4)")
                      .arg(title.Source)
                      .arg(title.SourceWidth)
                      .arg(title.SourceHeight)
                      .arg(TitleDurationText(title)));
    }
    job.Titles = titles;
    if (job.FromFolder.isEmpty()) {
        if (job.Titles.isEmpty()) {
            std::fprintf(err, "No title could be added.\n");
            return endBeforeRun(TRunOutcome::Failed,
                                options.Job.Titles.isEmpty() ? esUsage : esAddFailed,
                                QStringLiteral("No title could be added."));
        }
        if (!options.MenuGiven[0])
            job.Menu.BackgroundImage =
                FirstMenuBackground(ProgramFolder() + QStringLiteral("menu-backgrounds/"));
        if (!options.SaveProject.isEmpty()) {
            QString error;
            if (!SaveProjectFile(ProjectOfCliJob(options, job.Titles, job.Menu),
                                 options.SaveProject, &error)) {
                std::fprintf(err, "Cannot save the project %s: %s\n",
                             Local(options.SaveProject).constData(), Local(error).constData());
                return esDestination;
            }
            std::fprintf(out, "Project saved to %s\n", Local(options.SaveProject).constData());
            return esOk;
        }
        const int disc = job.DiscType == TDiscType::DVD9 ? 1 : 0;
        host.Note(QStringLiteral("Estimated size: %1 MB of %2 MB")
                      .arg(EstimateOutputSize(job.Titles, disc).Size)
                      .arg(DiscCapacity[disc]));
    }

    if (TCliSignals::Received())
        return cancelledBeforeRun();
    TCreationRun run(encoder, burner);
    // Ctrl+C cancels the run as the dialog's Cancel does; the status says it was interrupted.
    interrupts.OnSignal = [&run, err] {
        std::fprintf(err, "Cancelling... (a second Ctrl+C after three seconds stops at once)\n");
        std::fflush(err);
        run.Cancel();
    };
    return run.Run(job, host).ExitStatus;
}

bool ApplyProjectOption(const QString& file, TCliOptions& options, QString* error) {
    TDiscJob project;
    QString why;
    if (!OpenProjectFile(file, project, &why)) {
        *error = QStringLiteral("--project %1: %2").arg(file, why);
        return false;
    }
    TDiscJob& job = options.Job;
    options.ProjectFile = QFileInfo(file).absoluteFilePath();
    options.ProjectTitles += project.Titles;
    job.Standard = project.Standard;
    job.DiscType = project.DiscType;
    job.VolumeLabel = project.VolumeLabel;
    job.Menu = project.Menu;
    // The project's design stands as it is: no ready-made background in place of its own.
    options.MenuGiven[0] = options.MenuGiven[1] = options.MenuGiven[2] = true;
    job.SkipMenu = project.SkipMenu;
    job.ChapterMinutes = project.ChapterMinutes;
    job.Quality = project.Quality;
    return true;
}

TDiscJob ProjectOfCliJob(const TCliOptions& options, const TVideoFiles& titles,
                         const TMenuSettings& menu) {
    TDiscJob project;
    project.Titles = titles;
    project.Menu = menu;
    project.SkipMenu = options.Job.SkipMenu;
    project.Standard = options.Job.Standard;
    project.DiscType = options.Job.DiscType;
    project.VolumeLabel = options.Job.VolumeLabel;
    project.ChapterMinutes = options.Job.ChapterMinutes;
    project.Quality = options.Job.Quality;
    return project;
}
