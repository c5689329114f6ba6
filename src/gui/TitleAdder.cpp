#include "gui/TitleAdder.h"

#include "media/FFDecoder.h"
#include "project/TitleList.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>
#include <thread>

TTitleAdder::TTitleAdder(QWidget* parent) : QObject(parent) {}

TTitleAdder::~TTitleAdder() = default;

QString TTitleAdder::ProgressText(int index, int count, const QString& path) {
    return QStringLiteral("Adding %1 of %2: %3")
        .arg(index + 1)
        .arg(count)
        .arg(QFileInfo(path).fileName());
}

QString TTitleAdder::UnknownLengthNotice(const QStringList& fileNames) {
    return QStringLiteral(
               "The length of these files could not be read in time. Each is converted to its end; "
               "the size estimate counts only the part that was read:\n") +
           fileNames.join(QLatin1Char('\n'));
}

void TTitleAdder::Cancel() {
    FCancel = true;
    FSpace.notify_all();
    if (FLoop)
        FLoop->quit();
}

void TTitleAdder::Push(TResult result) {
    {
        std::unique_lock lk(FMutex);
        // Probing runs ahead of the window by a few files at most (a report dialog holds it up).
        if (result.Kind != TResult::Finished)
            FSpace.wait(lk, [this] { return FCancel.load() || FQueue.size() < kMaxQueued; });
        if (FCancel.load() && result.Kind != TResult::Finished)
            return;
        FQueue.push_back(std::move(result));
    }
    // Run waits for this thread before it returns, and events posted to a destroyed object are
    // discarded, so the adder is alive whenever the call runs.
    QMetaObject::invokeMethod(
        this, [this] { Drain(); }, Qt::QueuedConnection);
}

void TTitleAdder::Probe(QStringList files) {
    TFFDecoder decoder;
    decoder.Probes = Probes;
    decoder.Cancelled = [this] { return FCancel.load(); };
    for (int i = 0; i < files.size() && !FCancel.load(); ++i) {
        Push({TResult::Started, i, {}, files[i], {}});
        TVideoFile title;
        const bool ok = ProbeTitle(decoder, files[i], title);
        if (FCancel.load())
            break; // a probe cut short by the cancel is no failure of the file
        if (ok)
            Push({TResult::Loaded, i, std::move(title), files[i], {}});
        else
            Push({TResult::Failed, i, {}, files[i], decoder.LastErrMsg()});
    }
    Push({TResult::Finished, 0, {}, {}, {}});
}

void TTitleAdder::Drain() {
    // A handler's modal dialog runs a nested event loop that brings more of these calls; the
    // outer call goes on with the queue once the dialog closes, so the order holds.
    if (FDraining)
        return;
    FDraining = true;
    for (;;) {
        TResult r;
        {
            std::lock_guard g(FMutex);
            if (FQueue.empty())
                break;
            r = std::move(FQueue.front());
            FQueue.pop_front();
        }
        FSpace.notify_all();
        if (r.Kind == TResult::Finished) {
            FFinished = true;
            if (FLoop)
                FLoop->quit();
            continue;
        }
        if (FCancel.load())
            continue; // the user stopped the add: what was not handed over is dropped
        switch (r.Kind) {
        case TResult::Started:
            Progress->setLabelText(ProgressText(r.Index, FCount, r.Path));
            Progress->setValue(r.Index);
            break;
        case TResult::Loaded:
            ++FHandled;
            if (OnTitle)
                OnTitle(r.Title);
            break;
        case TResult::Failed:
            ++FHandled;
            if (OnFailed)
                OnFailed(r.Path, r.Message);
            break;
        case TResult::Finished:
            break;
        }
    }
    FDraining = false;
}

int TTitleAdder::Run(const QStringList& files) {
    FCount = static_cast<int>(files.size());
    FHandled = 0;
    FFinished = false;
    FCancel = false;
    if (files.isEmpty())
        return 0;
    auto* owner = qobject_cast<QWidget*>(parent());
    Progress = new QProgressDialog(owner);
    Progress->setObjectName(QStringLiteral("AddProgress"));
    Progress->setWindowTitle(QStringLiteral("Adding files"));
    Progress->setCancelButtonText(QStringLiteral("Cancel"));
    Progress->setRange(0, FCount);
    Progress->setAutoReset(false);
    Progress->setAutoClose(false);
    // Modal to the window, at once: the list must not be edited or burned while it grows.
    Progress->setWindowModality(Qt::WindowModal);
    Progress->setMinimumDuration(0);
    Progress->setLabelText(ProgressText(0, FCount, files.first()));
    connect(Progress, &QProgressDialog::canceled, this, &TTitleAdder::Cancel);
    Progress->show();

    QEventLoop loop;
    FLoop = &loop;
    std::thread worker([this, files] { Probe(files); });
    if (!FFinished && !FCancel.load())
        loop.exec();
    FLoop = nullptr;
    FCancel.store(FCancel.load() || !FFinished);
    FSpace.notify_all();
    worker.join();
    Drain(); // takes the end marker; after a cancel drops the rest
    // Gone now, not later: a later add must not find this one.
    delete Progress;
    Progress = nullptr;
    return FHandled;
}
