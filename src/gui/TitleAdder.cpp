#include "gui/TitleAdder.h"

#include "media/FFDecoder.h"
#include "project/TitleList.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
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

namespace {

// What the top-level boxes of an MP4 or QuickTime file say about a file the demuxer refused.
enum class TBoxes { NotBoxes, CutShort, NoIndex, Whole };

TBoxes WalkBoxes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TBoxes::NotBoxes;
    static const QList<QByteArray> kTopLevel{"ftyp", "moov", "mdat", "free", "skip",
                                             "wide", "pnot", "uuid", "moof", "mfra"};
    const qint64 size = file.size();
    qint64 at = 0;
    bool first = true, index = false;
    while (at + 8 <= size) {
        file.seek(at);
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return TBoxes::CutShort;
        quint64 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (!kTopLevel.contains(type))
            return first ? TBoxes::NotBoxes : TBoxes::CutShort;
        if (length == 1) { // a 64-bit length follows the type
            if (head.size() < 16)
                return TBoxes::CutShort;
            length = qFromBigEndian<quint64>(head.constData() + 8);
        } else if (length == 0) { // runs to the end of the file
            length = static_cast<quint64>(size - at);
        }
        if (length < 8)
            return first ? TBoxes::NotBoxes : TBoxes::CutShort;
        if (length > static_cast<quint64>(size - at))
            return TBoxes::CutShort;
        index = index || type == "moov" || type == "moof";
        first = false;
        at += static_cast<qint64>(length);
    }
    if (first)
        return TBoxes::NotBoxes;
    return index ? TBoxes::Whole : TBoxes::NoIndex;
}

} // namespace

QString TTitleAdder::PlainReason(const QString& path, const QString& decoderMessage) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("was not found");
    if (info.isDir())
        return QStringLiteral("is a folder");
    if (!info.isReadable() || decoderMessage.contains(QStringLiteral("Permission denied")))
        return QStringLiteral("cannot be read (permission denied)");
    if (info.size() == 0)
        return QStringLiteral("is empty");
    if (decoderMessage.contains(QStringLiteral("Invalid data found")) ||
        decoderMessage.contains(QStringLiteral("End of file"))) {
        switch (WalkBoxes(path)) {
        case TBoxes::CutShort:
        case TBoxes::NoIndex: // the index ("moov atom") is written last
            return QStringLiteral("is incomplete (the end of the file is missing)");
        case TBoxes::Whole:
            return QStringLiteral("is damaged");
        case TBoxes::NotBoxes:
            break;
        }
        return decoderMessage.contains(QStringLiteral("End of file"))
                   ? QStringLiteral("is incomplete (the end of the file is missing)")
                   : QStringLiteral("is not a video file");
    }
    if (decoderMessage.contains(QStringLiteral("No video or audio stream")))
        return QStringLiteral("holds neither picture nor sound");
    return {};
}

QString TTitleAdder::FailureSummary(const QList<TAddFailure>& failures, qsizetype count) {
    QStringList parts;
    for (const TAddFailure& f : failures) {
        const QString name = QFileInfo(f.Path).fileName();
        QString reason = PlainReason(f.Path, f.Message);
        if (reason.isEmpty()) {
            // The decoder's own words, without the path it repeats.
            const qsizetype colon = f.Message.lastIndexOf(QStringLiteral(": "));
            reason = QStringLiteral("could not be opened (%1)")
                         .arg(colon >= 0 ? f.Message.mid(colon + 2) : f.Message);
        }
        parts << name + QLatin1Char(' ') + reason;
    }
    const QString head =
        count == 1 ? QStringLiteral("The file was not added: ")
        : failures.size() == 1
            ? QStringLiteral("1 of %1 files was not added: ").arg(count)
            : QStringLiteral("%1 of %2 files were not added: ").arg(failures.size()).arg(count);
    return head + parts.join(QStringLiteral("; "));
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
