// The authoring part of a creation run, on the run's thread: the work folder and the conversion
// tasks, the titles and the menu video converted, the menu's subpictures, dvdauthor and the check
// of the authored disc.
#include "pipeline/CreationRun.h"

#include "media/TranscodeProbe.h"
#include "pipeline/Authoring.h"
#include "pipeline/CreationRunParts.h"
#include "pipeline/DiscCheck.h"
#include "pipeline/MenuPictures.h"
#include "pipeline/Subpictures.h"
#include "pipeline/TitleStreams.h"
#include "pipeline/TitleSubtitles.h"
#include "project/Folders.h"
#include "project/ProjectFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

using namespace creationrun;

namespace {

QString Clock(qint64 ms) {
    return FormatDuration(ms * 1000);
}

// Why spumux or dvdauthor failed: the last error it wrote ("ERR: no space left on device"),
// with how it ended; or how it ended alone.
QString ToolCause(const TStepResult& r) {
    for (qsizetype i = r.LogLines.size() - 1; i >= 0; --i) {
        const QString line = r.LogLines[i].trimmed();
        if (line.startsWith(QLatin1String("ERR:")))
            return line.mid(4).trimmed() + QStringLiteral(" (") + r.Message + QLatin1Char(')');
    }
    return r.Message;
}

} // namespace

bool TCreationRun::Prepare() {
    if (!PrepareWorkFolder(FJob.TempFolder, &FWorkFolder, FPlan.KeptUnburned, &FWorkClaim)) {
        Fail(TRunStep::Preparing, esWorkFolder,
             QStringLiteral("Cannot create temporary directory ") + FJob.TempFolder,
             QStringLiteral("CLM_TempDirCreate"));
        return false;
    }
    if (!FWorkClaim.Held())
        Log(FWorkClaim.Error() +
            QStringLiteral("; another run at the same time could use this work folder too."));
    TTaskError error;
    if (!BuildTitleTasks(FEncoder, FJob.Titles, FJob.Standard, FWorkFolder, FTasks, &error)) {
        const QString who = error.Title >= 0 && error.Title < FJob.Titles.size()
                                ? TitleLabel(error.Title, FJob.Titles[error.Title])
                                : QString();
        Fail(TRunStep::Preparing, esConversion, who + error.Message, error.Mark);
        return false;
    }
    // What each title's conversion does to its sound and picture.
    for (const QString& line : FTasks.Log)
        Log(line);
    if (!FJob.SkipMenu) {
        // The menu's shape follows the titles' unless the user chose one; a picture layout
        // draws every page with the titles' pictures.
        QList<double> shapes;
        for (int i = 0; i < FJob.Titles.size(); ++i)
            shapes << FEncoder.TaskContentAspect(i);
        FMenuTask.Wide = MenuIsWide(FJob.Menu.Aspect, shapes);
        // Settled for every layout of the run's menu pages.
        FJob.Menu.Aspect = FMenuTask.Wide ? TMenuAspect::Wide : TMenuAspect::Standard;
        QString why;
        QStringList pictureLog;
        const bool drawn = MenuPagePictures(FJob, FMenuTask.Background,
                                            &FMenuTask.Pages, &pictureLog, &why);
        for (const QString& line : pictureLog)
            Log(line);
        if (!drawn) {
            Fail(TRunStep::Preparing, esConversion, why, QStringLiteral("CLM_menupictures"));
            return false;
        }
    }
    if (!FJob.SkipMenu && !FMenuTask.Add(FEncoder, FJob.Standard, FWorkFolder, &error)) {
        Fail(TRunStep::Preparing, esConversion, error.Message, error.Mark);
        return false;
    }
    // What only the whole run knows: the length to fit on the disc and the disc's frame shape.
    int64_t total = 0;
    for (const TVideoFile& f : FJob.Titles)
        total += std::max<int64_t>(0, f.TimeEnd - f.TimeStart);
    FEncoder.SetTotalTitleLength(total);
    FEncoder.SetDiscType(FJob.DiscType);
    FEncoder.SetQuality(FJob.Quality);
    FEncoder.SetDiscAspect(FEncoder.DecideDiscAspect());
    return !FDecided;
}

// ---- Step 1 ----

bool TCreationRun::Convert() {
    if (FDecided)
        return false;
    FEncoder.OnProgress = [this](TFFEncoder*, const TProgressInfo& info) {
        FFEncoderProgress(info);
    };
    FEncoder.OnTerminate = [this](TFFEncoder*, const TTerminateInfo& info) {
        FFEncoderTerminate(info);
    };
    // The gauges move from the converting threads themselves: nothing waits for the host.
    FEncoder.SetProgressOnWorkers(true);
    {
        // The titles' frame rates are known now that their tasks are registered: a title of 60
        // pictures a second decodes more than one of 25.
        std::lock_guard lock(FProgressLock);
        for (int i = 0; i < FJob.Titles.size(); ++i) {
            TSourceProbe probe;
            if (FEncoder.Probes() && FEncoder.Probes()->Recall(FJob.Titles[i].Source, &probe))
                FClock.SetTitleWork(i, TRunWork::TitleSeconds(FJob.Titles[i], probe.Rate()));
        }
    }
    EnterStep(TRunStep::Converting, TRunClock::Converting,
              QStringLiteral("Converting videos to DVD-compatible format..."));
    FConversionStart = QDateTime::currentDateTime();
    FTaskOutputs.clear();
    for (const TOutputOptions& o : FTasks.Outputs)
        FTaskOutputs << o.FileName;
    if (!FJob.SkipMenu)
        FTaskOutputs << FMenuTask.OutputFiles;
    FTaskFinished.assign(size_t(FTaskOutputs.size()), false);
    FTaskFailed = false;
    if (!FEncoder.Start(TFFEncoder::TasksAtOnce())) {
        Fail(TRunStep::Converting, esConversion,
             QStringLiteral("Conversion terminated with error: ") + FEncoder.LastErrMsg(),
             QStringLiteral("CLM_Terminate"));
        return false;
    }
    // A cancel whose stop came before the encoder started is honoured now.
    if (FCancelled)
        FEncoder.Stop();
    {
        std::unique_lock lock(FSignalLock);
        FSignal.wait(lock, [this] { return FConversionEnded; });
    }
    if (FTaskFailed)
        RemoveUnfinishedOutputs();
    FTasks.Inputs.clear();
    FTasks.Outputs.clear();
    return !FCancelled && !FDecided;
}

// Every task reports its own share (the titles side by side each move the gauges by their work).
void TCreationRun::FFEncoderProgress(const TProgressInfo& info) {
    if (FStep != TRunStep::Converting || FDecided || info.TotalDuration <= 0)
        return; // unknown length: the gauges stay as they are
    std::lock_guard lock(FProgressLock);
    FClock.TaskAt(info.TaskIndex, double(info.CurrentDuration) / double(info.TotalDuration));
    ShowConversionTimes();
}

void TCreationRun::ShowConversionTimes() {
    const qint64 elapsed = FElapsed.elapsed();
    const int titles = FProgress.Tasks;
    FProgress.Status = QStringLiteral("Title %1 of %2; elapsed %3")
                           .arg(std::min(titles, FClock.TitlesDone() + 1))
                           .arg(titles)
                           .arg(Clock(elapsed));
    SendProgress();
}

void TCreationRun::FFEncoderTerminate(const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) {
        if (size_t(info.TaskIndex) < FTaskFinished.size())
            FTaskFinished[size_t(info.TaskIndex)] = info.Finished;
        if (info.Finished && FStep == TRunStep::Converting && !FDecided) {
            std::lock_guard lock(FProgressLock);
            FClock.TaskAt(info.TaskIndex, 1.0);
            ShowConversionTimes();
        }
        FTaskFailed = FTaskFailed || info.Exception;
        if (info.Exception && !FCancelled) {
            // A title that cannot be converted ends the run: no disc without that title.
            const int title = info.TaskIndex;
            const QString who =
                title < FJob.Titles.size() ? TitleLabel(title, FJob.Titles[title]) : QString();
            Fail(TRunStep::Converting, esConversion,
                 QStringLiteral("Conversion terminated with error: ") + who + info.ExceptionMsg,
                 QStringLiteral("CLM_Terminate"), {who + info.ExceptionMsg});
        }
        return;
    }
    {
        std::lock_guard lock(FSignalLock);
        FConversionEnded = true;
    }
    FSignal.notify_all();
}

// A failed title stops the conversion (the transcoder starts no task after it and stops those
// under way): what the other titles left half-written, or empty, is no title either. Titles that
// were finished stay with the kept work folder.
void TCreationRun::RemoveUnfinishedOutputs() {
    QStringList removed;
    for (qsizetype i = 0; i < FTaskOutputs.size(); ++i) {
        const QFileInfo file(FTaskOutputs[i]);
        if (FTaskFinished[size_t(i)] || !file.isFile() || file.isSymLink())
            continue;
        if (::unlink(QFile::encodeName(file.filePath()).constData()) == 0)
            removed << file.fileName();
        else
            Log(QStringLiteral("Cannot remove the unfinished %1: %2")
                    .arg(file.filePath(), OsReason(errno)));
    }
    if (!removed.isEmpty())
        Log(QStringLiteral("Unfinished files removed: ") + removed.join(QStringLiteral(", ")));
}

// ---- Step 2 ----

bool TCreationRun::AddSubtitles(std::vector<TTitleStreams>* planned,
                                std::vector<TTitleStreams>* declared) {
    planned->clear();
    declared->clear();
    for (int i = 0; i < FJob.Titles.size(); ++i) {
        const TVideoFile& title = FJob.Titles[i];
        const QString mpg = FWorkFolder + QStringLiteral("/title%1.mpg").arg(i + 1);
        TMpgStreams held;
        QString error;
        if (!ProbeMpgStreams(mpg, &held, &error)) {
            Fail(TRunStep::Authoring, esAuthoring, TitleLabel(i, title) + error,
                 QStringLiteral("CLM_titlestreams"));
            return false;
        }
        if (!title.Tracks.Subtitles.isEmpty()) {
            EnterStep(TRunStep::Subpictures, TRunClock::Building,
                      QStringLiteral("Adding subtitles to title %1...").arg(i + 1));
            const TStepResult r =
                AddTitleSubtitles(title, i + 1, FWorkFolder, FJob.Standard, held.Wide, &FCancelled);
            if (FCancelled)
                return false;
            for (const QString& line : r.LogLines)
                Log(line);
            if (!r.Ok) {
                Fail(TRunStep::Subpictures, esSubpictures,
                     QStringLiteral("Cannot put the subtitles on the disc: ") + TitleLabel(i, title) +
                         r.Message,
                     QStringLiteral("CLM_subtitles"));
                return false;
            }
        }
        planned->push_back(PlannedStreams(title, held));
        declared->push_back(DeclaredStreams(planned->back(), held));
    }
    return true;
}

bool TCreationRun::Author() {
    std::vector<TTitleStreams> planned, declared;
    if (!AddSubtitles(&planned, &declared))
        return false;
    QStringList chapters;
    for (const TVideoFile& f : FJob.Titles)
        chapters << ChapterList(f.TrimmedLength, FJob.ChapterMinutes);
    // The menu: the titles' buttons (and "Play all"), and the pages of titles with chapter
    // menus or a choice of sound and subtitles.
    std::vector<TMenuTitle> menuTitles;
    for (int i = 0; i < FJob.Titles.size(); ++i)
        menuTitles.push_back({FJob.Titles[i].DestinationTitle, ChapterStartsOf(chapters[i]),
                              declared[size_t(i)]});
    const bool chapterMenus = ChapterMenusWanted(FJob.Menu.ChapterMenus, menuTitles);
    if (!FJob.SkipMenu && chapterMenus)
        Log(QStringLiteral("The menu has a page for each title, with its chapters."));
    const TMenuTree tree = BuildMenuTree(
        RunMenuLayout(FJob.Menu, MainMenuLabels(menuTitles, FJob.Menu.PlayAll), FJob.Standard,
                      FMenuTask.Wide),
        FJob.Menu, menuTitles, chapterMenus, FJob.Menu.PlayAll);
    const TMenuLayout& layout = tree.Layout;
    if (!FJob.SkipMenu) {
        EnterStep(TRunStep::Subpictures, TRunClock::Building,
                  QStringLiteral("Drawing the menu's buttons..."));
        const TStepResult r = MakeMenuSubpictures(FProgramFolder, FWorkFolder, FJob.Standard,
                                                  FJob.Menu, layout, &FCancelled);
        if (FCancelled)
            return false;
        if (!r.Ok) {
            Fail(TRunStep::Subpictures, esSubpictures,
                 QStringLiteral("Making the DVD menu failed: ") + ToolCause(r),
                 QStringLiteral("CLM_spumux"), QStringList{r.Message} + r.LogLines);
            return false;
        }
    }
    EnterStep(TRunStep::Authoring, TRunClock::Building,
              QStringLiteral("Building DVD structure..."));
    // The gauges and the time left move on while dvdauthor and the disc check work, at the pace
    // the run's clock expects of them.
    TTicker ticker;
    ticker.Start(250, [this] {
        std::lock_guard lock(FProgressLock);
        SendProgress();
    });
    // A disc of more than one layer changes layers where a cell starts, on a whole ECC block:
    // its titles get plain cells every few seconds besides their chapters. A single layer disc
    // is authored as it always was.
    std::vector<TTitleCells> cells;
    if (FJob.DiscType == TDiscType::DVD9 || FSizePlan.NeedsTwoLayers() || FLayerCells) {
        std::vector<qint64> bytes, lengths;
        for (int i = 0; i < FJob.Titles.size(); ++i) {
            bytes.push_back(
                QFileInfo(FWorkFolder + QStringLiteral("/title%1.mpg").arg(i + 1)).size());
            lengths.push_back(FJob.Titles[i].TrimmedLength);
        }
        const auto middle = DiscMiddleInTitles(bytes, lengths);
        for (size_t i = 0; i < lengths.size(); ++i)
            cells.push_back(LayerBreakCells(lengths[i], chapters[qsizetype(i)], middle[i].first,
                                            middle[i].second));
    }
    const TStepResult r =
        AuthorDvdTree(FWorkFolder, static_cast<int>(FJob.Titles.size()), FJob.Standard,
                      FJob.SkipMenu ? nullptr : &tree, chapters, &FCancelled, cells, declared);
    if (FCancelled)
        return false;
    if (!r.Ok) {
        Fail(TRunStep::Authoring, esAuthoring,
             QStringLiteral("Building the DVD structure failed: ") + ToolCause(r),
             QStringLiteral("CLM_dvdauthor"), QStringList{r.Message} + r.LogLines);
        return false;
    }
    // Nothing is burned that a player could not use; the authored folder stays for inspection.
    const QString authored = FWorkFolder + QStringLiteral("/dvd_out");
    {
        std::lock_guard lock(FProgressLock);
        FProgress.Status = QStringLiteral("Checking the authored disc");
        SendProgress();
    }
    const TStepResult check =
        CheckDiscBeforeBurn(FWorkFolder, FJob.Titles, !FJob.SkipMenu, &FCancelled, planned, &tree);
    ticker.Stop();
    if (FCancelled)
        return false;
    if (!check.Ok) {
        FAuthored = authored;
        Fail(TRunStep::Authoring, esAuthoring, check.Message, QStringLiteral("CLM_disccheck"),
             check.LogLines);
        return false;
    }
    for (const QString& line : check.LogLines)
        Log(line);
    // The authored disc is the user's evening of work: it stays until it has been burned.
    QString why;
    if (!WriteFileAtomically(FWorkFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker),
                             QStringLiteral("The authored disc in dvd_out has not been burned "
                                            "yet.\nVolume label: %1\n")
                                 .arg(FJob.VolumeLabel)
                                 .toUtf8(),
                             &why))
        Log(QStringLiteral("Cannot mark the authored disc as not yet burned (%1): a later run "
                           "may not ask before it deletes it.")
                .arg(why));
    FAuthored = authored;
    return true;
}
