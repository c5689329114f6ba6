/*
 * Carries out the writing step of a run. Start builds the burner's layout from the run's authored
 * VIDEO_TS, then builds an image file or starts a drive burn. The end comes back through the
 * burner's OnWriteDone, which GuiDispatcher routes to this object's thread. Meanwhile a 50 ms
 * timer copies the burner's block counts into the run's view. FStartLogged and FPendingDone keep
 * the "WRITING DISC" line ahead of the end line, and BurnerWriteDone logs the result, calls
 * AfterWrite and finishes the run.
 */
#include "pipeline/BurnStep.h"

#include "pipeline/CreationRun.h"
#include "pipeline/RunView.h"
#include "project/ErrorReport.h"
#include "project/EventsLog.h"
#include "project/UserPrompts.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPointer>

burner::TDispatcher GuiDispatcher(QObject* context) {
    // QPointer makes a call that arrives after the context object is gone get dropped instead of
    // touching freed memory.
    QPointer<QObject> target(context);
    return [target](std::function<void()> call) {
        // Queued, so the call runs later in the event loop of the context's thread and never on
        // the engine's thread.
        if (target)
            QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection);
    };
}

TBurnStep::TBurnStep(burner::TDiscBurner& burner, QObject* parent) : QObject(parent), FBurner(burner) {
    tmrWrite.setObjectName(QStringLiteral("tmrWrite"));
    // The progress is polled every 50 ms, not pushed by the burner.
    tmrWrite.setInterval(50);
    connect(&tmrWrite, &QTimer::timeout, this, &TBurnStep::tmrWriteTimer);
}

QString TBurnStep::StatusText(uint64_t done, uint64_t total, double speedKBs, bool withSpeed) {
    const QLocale c = QLocale::c();
    // A block is 2048 bytes and the C locale always gives a dot for the decimal point; for example
    // 1024 blocks read "2.00".
    auto mb = [&c](uint64_t blocks) { return c.toString(double(blocks) * 2048 / 1024 / 1024, 'f', 2); };
    QString text = mb(done) + QLatin1Char('/') + mb(total) + QStringLiteral(" MB");
    // With nothing done or no size, no percentage is shown, which also avoids dividing by zero.
    if (done == 0 || total == 0)
        return text;
    // For example done 512 of total 2048 gives " (25.00%)".
    text += QStringLiteral(" (") + c.toString(double(done) / double(total) * 100, 'f', 2) + QStringLiteral("%)");
    if (withSpeed)
        text += QStringLiteral(" @ ") + c.toString(speedKBs, 'f', 2) + QStringLiteral(" KB/s");
    return text;
}

bool TBurnStep::Start(TCreationRun& run, const QString& volumeLabel) {
    FRun = &run;
    // The dispatcher is installed before any burner call, so every completion of this burn reaches
    // this object's thread.
    FBurner.Dispatcher = GuiDispatcher(this);
    // A short burn can end before the start line is logged: its end then waits for that line.
    FStartLogged = false;
    FPendingDone = 0;
    // The end may come before the OnGui call below has logged the start line; it is then kept as 1
    // (done) or 2 (failed) and replayed there.
    FBurner.OnWriteDone = [this](burner::TDiscBurner*, std::uint8_t, bool failed) {
        if (FStartLogged)
            BurnerWriteDone(failed);
        else
            FPendingDone = failed ? 2 : 1;
    };
    // The layout is cleared first, so nothing from an earlier run stays in the image. The disc
    // gets an empty AUDIO_TS beside VIDEO_TS.
    FBurner.ClearAll();
    AppendEventsLog(QStringLiteral("INSERTING STRUCTURE ON DVD"));
    FBurner.SetUDFBridge(true);
    FBurner.CreateDir("\\", "AUDIO_TS");
    FBurner.CreateDir("\\", "VIDEO_TS");
    const QByteArray source = QFile::encodeName(run.WorkFolder + QStringLiteral("/dvd_out/VIDEO_TS"));
    // When the VIDEO_TS files cannot be inserted, the error is reported and nothing is written.
    if (!FBurner.InsertDir("\\VIDEO_TS", source.toStdString(), "*.*", true, false)) {
        ReportError(QStringLiteral("Failed to insert video directory to burner layout"), QStringLiteral("CLM_BurnerInsertDir"));
        return false;
    }
    FBurner.SetVolumeID(volumeLabel.toStdString());
    FBurner.SetFinalizeDisc(FinalizeDisc);
    FBurner.Prepare();
    if (BeforeBurn)
        BeforeBurn();
    // An empty ImageFile means a drive burn; an unset BurnToDrive then counts as a start that
    // failed.
    const bool started = ImageFile.isEmpty() ? (BurnToDrive && BurnToDrive())
                                             : FBurner.BuildISOImage(QFile::encodeName(ImageFile).toStdString());
    if (!started) {
        ReportError(QStringLiteral(">>> WRITE FAILED. Error: ") + QString::fromStdString(FBurner.ErrorString()),
                    QStringLiteral("CLM_WriteFailed"));
        return false;
    }
    // The timer and the two flags are touched only inside this posted call, since the flags are
    // kept to the GUI thread.
    run.OnGui([this] {
        tmrWrite.start();
        AppendEventsLog(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) +
                        QStringLiteral(" >>> WRITING DISC ... "));
        FStartLogged = true;
        // This replays an end that arrived before the start line, so the log always shows the
        // start before the end.
        if (FPendingDone != 0)
            BurnerWriteDone(FPendingDone == 2);
    });
    return true;
}

void TBurnStep::tmrWriteTimer() {
    // FRun is cleared when the burn ends, so a tick that was already queued then does nothing.
    if (!FRun)
        return;
    TRunView& view = FRun->View();
    const auto status = FBurner.ComponentStatus();
    if (status == 1 || status == 4) {
        // The maximum is at least 1, so the bar has a range even while the image size still reads
        // 0.
        view.SetCurrentMax(static_cast<int>(std::max<uint32_t>(1, FBurner.ImageSize())));
        view.SetCurrent(static_cast<int>(FBurner.BlocksWritten()));
        view.SetStatus(StatusText(FBurner.BlocksWritten(), FBurner.ImageSize(), 0, false));
    }
}

void TBurnStep::BurnerWriteDone(bool writeFailed) {
    // The timer is stopped first, so no tick overwrites the final 100% below.
    tmrWrite.stop();
    if (!FRun)
        return;
    TCreationRun& run = *FRun;
    run.View().SetCurrentMax(100);
    run.View().SetCurrent(100);
    run.View().SetTotal(100);
    const QTime now = QDateTime::currentDateTimeUtc().time();
    // This is UTC minutes, seconds and milliseconds without the hour, for example "07:05:042".
    const QString time = QString::asprintf("%.2d:%.2d:%.3d", now.minute(), now.second(), now.msec());
    if (writeFailed) {
        const QString line = time + QStringLiteral(" >>> WRITE DONE WITH ERROR (") +
                             QString::fromStdString(FBurner.ErrorString()) + QStringLiteral(").");
        Prompts().MessageBox(nullptr, QStringLiteral("Ordavine"), QStringLiteral("Burning failed"), QMessageBox::Warning,
                             QMessageBox::Ok);
        AppendEventsLog(line);
    } else {
        AppendEventsLog(time + QStringLiteral(" >>> WRITE DONE."));
        if (const std::string closing = FBurner.DiscClosing(); !closing.empty())
            AppendEventsLog(QString::fromStdString(closing)); // how the disc was left
    }
    if (AfterWrite)
        AfterWrite();
    // FRun is cleared before Finish, so late ticks or a second end see no run; the local reference
    // keeps this call working.
    FRun = nullptr;
    run.Finish(!writeFailed);
}
