#pragma once
// Adding files without holding up the window: the files are probed on a worker thread in list
// order, each result is taken over on the GUI thread in that same order, and a progress dialog
// ("Adding 3 of 40: name.mkv") offers Cancel. Files taken over before a cancel stay added.
#include "model/VideoFile.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;
class TProbeMemo;
class QProgressDialog;
class QWidget;

// A file an add could not take: its path and the decoder's message.
struct TAddFailure {
    QString Path;
    QString Message;
};

class TTitleAdder : public QObject {
    Q_OBJECT
public:
    // parent: the window the progress dialog belongs to.
    explicit TTitleAdder(QWidget* parent);
    ~TTitleAdder() override;

    // Called on the GUI thread, in list order: a file that loaded, or one that did not (with the
    // decoder's message). A handler may show modal dialogs; probing goes on meanwhile.
    std::function<void(const TVideoFile& title)> OnTitle;
    std::function<void(const QString& path, const QString& decoderMessage)> OnFailed;

    // Probes the files and hands over the results; the event loop keeps running until the last
    // file is handled or the user cancelled. Returns the number of files handed over.
    int Run(const QStringList& files);
    // Stops at the file being probed; the results not yet handed over are dropped.
    void Cancel();
    bool Cancelled() const { return FCancel.load(); }

    QProgressDialog* Progress = nullptr; // object name "AddProgress"
    // Where the probes are kept for the conversion (the encoder's); none: kept nowhere.
    std::shared_ptr<TProbeMemo> Probes;

    // The progress dialog's text while file index (0-based) of count is read.
    static QString ProgressText(int index, int count, const QString& path);
    // What the user is told after an add about files whose length could not be read.
    static QString UnknownLengthNotice(const QStringList& fileNames);
    // Why a file could not be added, in the user's words, from the decoder's message and a look
    // at the file: "is not a video file", "is incomplete (the end of the file is missing)"...
    // Empty when the message names nothing the user can act on: a fault for the report form.
    static QString PlainReason(const QString& path, const QString& decoderMessage);
    // One summary for a whole add of `count` files: "2 of 8 files were not added: damaged.mp4 is
    // incomplete (the end of the file is missing); notes.avi is not a video file".
    static QString FailureSummary(const QList<TAddFailure>& failures, qsizetype count);

private:
    struct TResult {
        enum TKind { Started, Loaded, Failed, Finished } Kind = Finished;
        int Index = 0;
        TVideoFile Title;
        QString Path;
        QString Message;
    };
    void Probe(QStringList files);
    void Push(TResult result);
    void Drain();

    std::atomic<bool> FCancel{false};
    // FMutex guards FQueue; the worker waits on FSpace while the queue is full.
    std::mutex FMutex;
    std::condition_variable FSpace;
    std::deque<TResult> FQueue;
    static constexpr size_t kMaxQueued = 32;

    // GUI thread only.
    QEventLoop* FLoop = nullptr; // runs while Run waits
    bool FDraining = false;
    bool FFinished = false;
    int FHandled = 0;
    int FCount = 0;
};
