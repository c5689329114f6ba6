#pragma once
// One creation run, from the checks to the burned disc (or image, or folder): the work folder, the
// conversion tasks, the menu, the subpictures, the authoring and the burn. The main window and the
// command line build a TDiscJob and run it here against their own TRunHost.
//
// The checks and the user's questions come first, on the thread that starts the run (the plan);
// the work then goes on a thread of its own, which posts its progress, log lines, errors and
// outcome to the host's thread and never waits for it. The files CreationRunPlan.cpp,
// CreationRunAuthoring.cpp and CreationRunBurn.cpp hold the three parts.
#include "burner/AtomicFile.h"
#include "burner/DiscBurner.h"
#include "media/FFEncoder.h"
#include "pipeline/RunClock.h"
#include "pipeline/RunHost.h"
#include "pipeline/SizePlan.h"
#include "pipeline/TitleTasks.h"
#include "pipeline/WorkFolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QEventLoop;
struct TTitleStreams;

// The file that marks an authored disc of a work folder as not yet burned; the next run asks
// before it deletes such a folder.
inline constexpr const char* NotBurnedMarker = "not-burned.txt";

class TCreationRun : public QObject, public TRunControl {
    Q_OBJECT
public:
    // The run lives on the thread that creates it, which is the host's thread. programFolder:
    // where the program's data folders are (the colour maps of the menu's highlights).
    TCreationRun(TFFEncoder& encoder, burner::TDiscBurner& burner, const QString& programFolder,
                 QObject* parent = nullptr);
    ~TCreationRun() override; // cancels a run still going on and waits for its thread

    // Checks the job and asks the host's questions here and now, then starts the work on the
    // run's own thread and returns. host.Finished comes as the last posted call, also for a job
    // refused in the checks. False (and nothing sent to the host) while a run is going on.
    bool Start(const TDiscJob& job, TRunHost& host);
    // Start, then waits while the posted calls are delivered, until host.Finished has returned:
    // for the command line and the tests, never for the window. A call while a run is going on is
    // refused at once.
    TRunOutcome Run(const TDiscJob& job, TRunHost& host);
    bool Running() const { return FRunning; }
    // What the checks found and the user agreed to, for the run under way or the last one.
    const TRunPlan& Plan() const { return FPlan; }
    // The size of the disc worked out before converting (empty for --from-folder).
    const TSizePlan& SizePlan() const { return FSizePlan; }

    // Safe from any thread.
    void Cancel() override;
    TCancelRisk CancelRisk() const override;
    void SetPaused(bool paused) override;

    // Called on the thread that logs a line, before the line is sent to the host: tests act there
    // at an exact point of the work (a cancel before the burn, a disc swapped in the drive).
    std::function<void(const QString& line)> OnLogged;

    // "Step 2 of 3: Building DVD structure..." — how a numbered step is captioned.
    static QString StepCaption(int number, int steps, const QString& text);
    // "x/y MB (p%)" of the current write, or the sizes alone before any progress.
    static QString BurnStatusText(uint64_t doneBlocks, uint64_t totalBlocks);
    // The folder holding VIDEO_TS for a --from-folder or Burn Again path (the folder itself or
    // its parent when the path names VIDEO_TS); empty when there is no VIDEO_TS/VIDEO_TS.IFO.
    static QString AuthoredRoot(const QString& path);
    // "Done: the disc image is … (in 00:12:34)." — how the program and the command line end a run.
    static QString DoneText(const TRunOutcome& outcome);
    // Size in MB (of 1,024,000 bytes, as the estimate) of the files beneath a folder.
    static int FolderSizeMB(const QString& folder);

private:
    // ---- the plan, on the host's thread (CreationRunPlan.cpp) ----
    // Every check below ends the run through Fail or Decide when it refuses.
    void MakePlan();
    bool Checks();
    bool CheckTitles();
    bool CheckAuthoredFolder();
    bool CheckDestination();
    // discBytes: what the disc must have free; workBytes: what the work folder takes.
    bool CheckDrive(qint64 discBytes);
    bool CheckFreeSpace(qint64 workBytes, qint64 discBytes);
    // A double layer disc the job needs both layers of: the titles get cells to change layers
    // at, an authored folder must have one where layer 0 may end.
    bool CheckLayerBreak(qint64 layer0, qint64 needBlocks);
    // The sectors of the image the burner lays out from an authored folder; 0 when it cannot.
    qint64 LayoutBlocks(const QString& authored);
    // A disc that holds something is written over only when the user agrees to erase it; an
    // appendable write-once disc is refused. asked: the user is asked here (the plan); otherwise
    // (before the burn) only the contents the plan agreed to are written over.
    bool AcceptDiscContents(TRunStep step, const QString& kind, bool ask);
    bool ClaimAuthored(); // --from-folder and Burn Again
    void AskAboutUnburned();

    // ---- the work, on the run's thread ----
    void Work();
    void WrapUp();
    // CreationRunAuthoring.cpp
    bool Prepare();
    bool Convert();
    void FFEncoderProgress(const TProgressInfo& info);   // on a converting thread
    // The conversion's times in the status line, and the progress sent; FProgressLock held.
    void ShowConversionTimes();
    void FFEncoderTerminate(const TTerminateInfo& info); // on the encoder's terminate threads
    void RemoveUnfinishedOutputs();
    bool Author();
    // Each title's subtitles into its file; the streams of every title as the disc must hold them
    // (planned) and as dvdauthor is told of them (declared). False (the run decided) when a
    // title's file cannot be read or its subtitles cannot be made.
    bool AddSubtitles(std::vector<TTitleStreams>* planned, std::vector<TTitleStreams>* declared);
    // CreationRunBurn.cpp
    void Burn(const QString& authored);
    bool BurnLayout(const QString& authored);
    bool CopyToFolder(const QString& authored);
    // Starts the write; false (the run decided) when it did not start.
    bool StartWrite();
    void FollowWrite();
    void WriteDone(bool writeFailed);
    // "Burning failed: <cause>" or "Writing the image failed: <cause>"; a full file system is
    // named with what the image needs and what is free on it.
    QString WriteFailedText(const QString& cause) const;
    // The plan against what was written, in the log.
    void LogPlanAgainstWritten(qint64 writtenBytes);
    void ShowWriteProgress();
    void LogWritingStarted();
    void RemoveLeftovers();

    // ---- ends and what the host sees, any thread ----
    void Fail(TRunStep step, int exitStatus, const QString& message,
              const QString& mark = QString(), const QStringList& logLines = {});
    bool Decide(TRunOutcome::TResult result, TRunStep step, int exitStatus, const QString& message,
                const QString& mark);
    void Succeed(TDestinationKind madeKind, const QString& made);
    void SetStep(TRunStep step, const QString& caption, int stepPercent, int totalPercent);
    // A numbered step begins (or, within Step 2, what it is doing changes): its caption, and the
    // part of the run's clock it is.
    void EnterStep(TRunStep step, TRunClock::TPart part, const QString& text);
    // Sends a copy of FProgress, its gauges and time left from the clock once the work has
    // begun; FProgressLock held.
    void SendProgress();
    void Log(const QString& line);
    // The call reaches the host at once while the plan runs on its thread, and is posted to it
    // once the work has started.
    void ToHost(std::function<void(TRunHost&)> call);
    void EndOnHost(const TRunOutcome& outcome); // the last posted call
    QString DriveName() const;

    TFFEncoder& FEncoder;
    burner::TDiscBurner& FBurner;
    const QString FProgramFolder;

    TDiscJob FJob;
    TRunPlan FPlan;
    TSizePlan FSizePlan;
    bool FLayerCells = false; // the disc in the drive needs a layer break: author cells for it
    // --from-folder: the sectors where a cell of the folder's video starts (LayoutBlocks).
    std::optional<std::vector<std::uint32_t>> FFolderCells;
    TRunHost* FHost = nullptr; // host's thread
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FPosting{false}; // the work has started: host calls are posted
    std::thread FWorker;
    QEventLoop* FWaitLoop = nullptr; // Run's wait

    TRunOutcome FOutcome;     // filled by Decide under FEndLock; the work's end reads it alone
    std::mutex FProgressLock; // guards FProgress, changed by the work, converting threads, ticks
    TRunProgress FProgress;
    TRunClock FClock;           // guarded by FProgressLock
    bool FClockRunning = false; // guarded by FProgressLock
    QString FWorkFolder;
    QString FAuthored;  // the folder holding VIDEO_TS once authoring (or --from-folder) has it
    QString FImageFile; // what the burn writes when the destination is an image file
    // Held from the checks until the run ends: the work folder (or the one around an authored
    // folder the run burns from), and that authored folder.
    TFolderClaim FWorkClaim;
    TFolderClaim FAuthoredClaim;
    bool FDiscTouched = false; // the burn changed the disc (a cancel then spoils it)
    bool FDriveBurn = false;   // a burn to a drive was started
    // From the burn start to its write-done: a cancel may leave the disc unusable.
    std::atomic<bool> FDiscAtStake{false};
    bool FWritingLogged = false; // " >>> WRITING DISC ... " is in the log

    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FDecided{false};
    std::atomic<TRunStep> FStep{TRunStep::Checking};
    std::mutex FEndLock; // the first end of a run (cancel, failure, success) decides its outcome
    // Putting the image or the DVD folder in place and a cancel exclude each other: a cancel that
    // comes first means the user's old file stays; one that comes after is too late.
    burner::TCommitGate FCommitGate;

    // The work waits here for the end of the conversion, the end of the write and the decision.
    std::mutex FSignalLock;
    std::condition_variable FSignal;
    bool FConversionEnded = false; // guarded by FSignalLock
    bool FWriteEnded = false;      // guarded by FSignalLock
    bool FWriteFailed = false;     // guarded by FSignalLock

    TTitleTasks FTasks;
    // The encoder's terminate handlers, which run one after another: each task's output file,
    // whether the task finished it, and whether a task failed.
    QStringList FTaskOutputs;
    std::vector<bool> FTaskFinished;
    bool FTaskFailed = false;
    TMenuTask FMenuTask;
    QDateTime FConversionStart;
    QElapsedTimer FElapsed;
};
