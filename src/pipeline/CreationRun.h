#pragma once
// One creation run, from the checks to the burned disc (or image, or folder): the work folder, the
// conversion tasks, the menu, the subpictures, the authoring and the burn. The main window and the
// command line build a TDiscJob and run it here against their own TRunHost.
#include "burner/AtomicFile.h"
#include "burner/DiscBurner.h"
#include "media/FFEncoder.h"
#include "media/FrameInputAdapter.h"
#include "pipeline/RunHost.h"
#include "pipeline/TitleTasks.h"
#include "pipeline/WorkFolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Hands the engine's completions to the GUI thread.
burner::TDispatcher GuiDispatcher(QObject* context);

// The file that marks an authored disc of a work folder as not yet burned; the next run asks
// before it deletes such a folder.
inline constexpr const char* NotBurnedMarker = "not-burned.txt";

class TCreationRun : public QObject, public TRunControl {
    Q_OBJECT
public:
    TCreationRun(TFFEncoder& encoder, TFrameInputAdapter& adapter, burner::TDiscBurner& burner,
                 QObject* parent = nullptr);
    ~TCreationRun() override;

    // The whole run; returns when every part of it has stopped, after host.Finished. A call while
    // a run is going on is refused at once.
    TRunOutcome Run(const TDiscJob& job, TRunHost& host);
    bool Running() const { return FRunning; }

    void Cancel() override;
    TCancelRisk CancelRisk() const override;
    void SetPaused(bool paused) override;

    // Gauge values of a progress event: whole-step percentage and 60 × step fraction.
    static bool ProgressValues(int tasks, int taskIndex, int64_t current, int64_t total,
                               int* currentGauge, int* totalGauge);
    // The time left from the fraction done and the time elapsed; negative when unknown.
    static qint64 RemainingMs(double fraction, qint64 elapsedMs);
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
    // Every step below ends the run through Fail or Cancel; the first end decides the outcome.
    bool Checks();
    bool CheckDestination();
    // needBlocks: the sectors the disc must have free.
    bool CheckDrive(int estimateMB, qint64 needBlocks);
    bool CheckFreeSpace(int estimateMB);
    // The sectors of the image the burner lays out from an authored folder; 0 when it cannot.
    qint64 LayoutBlocks(const QString& authored);
    // A disc that holds something is written over only when the user agrees to erase it; an
    // appendable write-once disc is refused. Asked in the checks and again before the burn.
    bool AcceptDiscContents(TRunStep step, const QString& kind);
    bool Prepare();
    bool ClaimAuthored(); // --from-folder and Burn Again
    void StartConversion();
    void FFEncoderProgress(const TProgressInfo& info);
    void FFEncoderTerminate(const TTerminateInfo& info);
    void RemoveUnfinishedOutputs();
    void AllTasksEnded();
    void StartBurn(const QString& authored); // any thread
    bool BurnLayout(const QString& authored);
    bool CopyToFolder(const QString& authored);
    void RemoveLeftovers();
    void tmrWriteTimer();
    void BurnerWriteDone(bool writeFailed);
    void LogWritingStarted();
    void AuthoringTick();

    void Fail(TRunStep step, int exitStatus, const QString& message,
              const QString& mark = QString(), const QStringList& logLines = {});
    bool Decide(TRunOutcome::TResult result, TRunStep step, int exitStatus, const QString& message,
                const QString& mark);
    void Succeed();
    void WorkerEnded(); // the encoder's last handler or the burn has returned
    void MaybeQuit();
    void SetStep(TRunStep step, const QString& caption, int stepPercent, int totalPercent);
    void SendProgress();
    void Log(const QString& line);
    // Runs a change on the GUI thread, waiting for it when called from elsewhere.
    void OnGui(const std::function<void()>& change);
    QString DriveName() const;

    TFFEncoder& FEncoder;
    TFrameInputAdapter& FAdapter;
    burner::TDiscBurner& FBurner;

    TDiscJob FJob;
    TRunHost* FHost = nullptr;
    TRunOutcome FOutcome;   // GUI thread, filled by Decide under FEndLock
    TRunProgress FProgress; // GUI thread
    QString FWorkFolder;
    QString FAuthored;  // the folder holding VIDEO_TS once authoring (or --from-folder) has it
    QString FImageFile; // what the burn writes when the destination is an image file
    // Held from the checks until Run returns: the work folder (or the one around an authored
    // folder the run burns from), and that authored folder.
    TFolderClaim FWorkClaim;
    TFolderClaim FAuthoredClaim;
    int FEstimateMB = 0;
    bool FRunning = false;
    bool FEncoderActive = false; // GUI thread: the encoder's last handler has not yet returned
    bool FBurnActive = false;    // GUI thread: a burn started and its write-done has not yet come
    bool FDiscTouched = false;   // the burn changed the disc (a cancel then spoils it)
    bool FDriveBurn = false;     // GUI thread: a burn to a drive was started
    // From the burn start to its write-done: a cancel may leave the disc unusable.
    std::atomic<bool> FDiscAtStake{false};
    QString FEraseAgreed; // what the user agreed to erase on the disc in the drive
    // --from-folder burns start beside the GUI thread (the drive may take minutes to get
    // ready), so that a cancel reaches them meanwhile.
    std::thread FStarter;
    bool FStarterActive = false; // GUI thread
    bool FWritingLogged = false; // GUI thread: " >>> WRITING DISC ... " is in the log

    std::atomic<bool> FCancelled{false};
    std::atomic<bool> FDecided{false};
    std::atomic<TRunStep> FStep{TRunStep::Checking};
    std::mutex FEndLock; // the first end of a run (cancel, failure, success) decides its outcome
    // Putting the image or the DVD folder in place and a cancel exclude each other: a cancel that
    // comes first means the user's old file stays; one that comes after is too late.
    burner::TCommitGate FCommitGate;

    TTitleTasks FTasks;
    // The encoder's terminate handlers, which run one after another: each task's output file,
    // whether the task finished it, and whether a task failed.
    QStringList FTaskOutputs;
    std::vector<bool> FTaskFinished;
    bool FTaskFailed = false;
    TMenuTask FMenuTask;
    QTimer FAuthoringTimer; // DVDAuthorTimer
    QTimer FWriteTimer;     // tmrWrite
    QDateTime FConversionStart;
    QElapsedTimer FElapsed;
    QEventLoop FLoop;
};
