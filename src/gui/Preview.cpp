/*
 * Plays the selected title's whole source file in the main window's player panel and saves the
 * frame on screen as a snapshot file. The constructor installs the panel's and player's callbacks,
 * and the destructor removes them again. Play goes through the panel, which calls back into
 * OnPlay, then OpenVideo, then the panel's Open. A snapshot is encoded in memory first and then
 * written under the first free numbered name. ShowDialogStopped stops any playback before a crop
 * or trim dialog runs its own player.
 */
#include "gui/Preview.h"

#include "project/Folders.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

// The name is the title, an underscore, the counter and the format's extension. For example,
// folder "/s", title "Intro", counter 3 and Jpeg give "/s/Intro_3.jpg".
QString SnapshotFileName(const QString& folder, const QString& title, int counter,
                         TSnapshotFormat format) {
    // The title is the user's menu text: it must not reach outside the folder.
    if (title.contains(QLatin1Char('/')) || title.contains(QChar(0)))
        return QString();
    const QString name =
        title + QLatin1Char('_') + QString::number(counter) +
        (format == TSnapshotFormat::Jpeg ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
    return QDir(folder).filePath(name);
}

// The panel keeps its own controls. The preview supplies what Play opens, what a stop shows, the
// mouse test and the rest position of the slider.
TPreview::TPreview(TVideoFiles& files, std::function<int()> selectedIndex,
                   const TPreviewWidgets& widgets, QObject* parent)
    : QObject(parent), FFiles(files), FSelectedIndex(std::move(selectedIndex)), FW(widgets),
      FPanel(widgets.Player) {
    FFPlayer = FW.Player->Player;
    FFPlayer->setObjectName(QStringLiteral("FFPlayer"));
    FFPlayer->OnLog = [this](const QString& line) { Sinks.AppendEventsLog(line); };
    FW.Player->PrimaryButtonDown = [this] { return PrimaryButtonDown(); };
    FW.Player->StoppedSeekValue = 0; // a stopped preview starts again from the beginning
    // Nothing happens when no title is selected or its source file is gone. The placeholder is
    // hidden before the open so that the picture shows.
    FW.Player->OnPlay = [this] {
        TVideoFile* title = SelectedTitle();
        if (!title || !QFileInfo::exists(title->Source))
            return;
        if (FW.panPlayerArea)
            FW.panPlayerArea->hide();
        OpenVideo(title->Source);
    };
    FW.Player->OnStopped = [this] {
        if (FW.panPlayerArea)
            FW.panPlayerArea->show();
    };
    // By default the dialog is shown with exec(). The main window may put its own function here.
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

    if (FW.SnapshotButton)
        connect(FW.SnapshotButton, &QAbstractButton::clicked, this,
                [this] { SnapshotButtonClick(); });
    // The menu items are wired only when both exist. JPEG starts checked to match the default
    // FSnapshotFormat.
    if (FW.JPEG1 && FW.BMP1) {
        for (QAction* a : {FW.JPEG1, FW.BMP1})
            a->setCheckable(true);
        FW.JPEG1->setChecked(true);
        connect(FW.JPEG1, &QAction::triggered, this, [this] { JPEG1Click(); });
        connect(FW.BMP1, &QAction::triggered, this, [this] { BMP1Click(); });
    }
}

TPreview::~TPreview() {
    // FPanel is a QPointer, so it is null once the panel has been destroyed, and there is then
    // nothing left to unhook.
    if (!FPanel)
        return;
    // The panel may outlive the preview: nothing of it may call back here.
    FPanel->OnPlay = nullptr;
    FPanel->OnStopped = nullptr;
    FPanel->PrimaryButtonDown = PrimaryMouseButtonDown;
    FFPlayer->OnLog = nullptr;
    FFPlayer->OnState = nullptr;
    FFPlayer->OnPosition = nullptr;
    // The player's callbacks are cleared before it is stopped, so nothing it raises while stopping
    // can reach this object.
    FFPlayer->Stop(true);
}

TVideoFile* TPreview::SelectedTitle() const {
    // With no selector the index is -1. Any index outside the list, such as 5 with 3 files, gives
    // null.
    const int i = FSelectedIndex ? FSelectedIndex() : -1;
    return i >= 0 && i < FFiles.size() ? &FFiles[i] : nullptr;
}

void TPreview::OpenVideo(const QString& fileName) {
    // Each failure is logged and reported under its own key. Opened needs nothing more, because
    // the panel already plays.
    switch (FW.Player->Open(fileName)) {
    case TPlayerPanel::TOpenResult::Opened:
        return;
    case TPlayerPanel::TOpenResult::NoLibrary:
        Sinks.AppendEventsLog(FFPlayer->LastErrMsg());
        Sinks.ReportError(FFPlayer->LastErrMsg(), QStringLiteral("CLM_LoadAVLib"));
        return;
    case TPlayerPanel::TOpenResult::Failed:
        Sinks.AppendEventsLog(FFPlayer->LastErrMsg());
        Sinks.ReportError(FFPlayer->LastErrMsg(), QStringLiteral("CLM_FFPlayerOpen"));
        return;
    }
}

void TPreview::PlayButtonClick() {
    FW.Player->Play();
}

void TPreview::StopButtonClick() {
    FW.Player->Stop();
}

void TPreview::SnapshotButtonClick() {
    const QImage picture = FFPlayer->CurrentFrame().copy();
    // A width of 0 means no frame is shown, and the click is ignored without a message.
    if (picture.width() == 0)
        return;
    const TVideoFile* title = SelectedTitle();
    const bool jpeg = FSnapshotFormat == TSnapshotFormat::Jpeg;
    // This is a reference, so the chosen format's own counter keeps every increment across clicks.
    int& counter = jpeg ? FJpegCounter : FBmpCounter;
    auto refuse = [this](const QString& why) {
        if (!why.isEmpty())
            Sinks.AppendEventsLog(why);
        Sinks.ReportError(QStringLiteral("Error making snapshot"), QStringLiteral("CLM_Snapshot"));
    };
    // The title name is checked before encoding, so an unusable name fails with the generic
    // message only.
    if (!title ||
        SnapshotFileName(SnapshotFolder, title->DestinationTitle, counter, FSnapshotFormat)
            .isEmpty())
        return refuse(QString());
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded into memory first, so a failed encoding leaves no file behind.
    if (!QImageWriter(&buffer, jpeg ? "jpg" : "bmp").write(picture))
        return refuse(QStringLiteral("The snapshot could not be encoded."));
    // The counter starts at 1 in every session, and the folder may hold the snapshots of earlier
    // ones: each name is created only when no file has it yet (O_EXCL, so that not even another
    // program writing there at the same moment loses a file), and a taken name moves on to the
    // next number.
    for (;; ++counter) {
        const QString path =
            SnapshotFileName(SnapshotFolder, title->DestinationTitle, counter, FSnapshotFormat);
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // At the largest int the loop stops taking the next number and reports the failure.
        if (fd < 0 && errno == EEXIST && counter < std::numeric_limits<int>::max())
            continue;
        if (fd < 0)
            return refuse(
                QStringLiteral("Cannot create the snapshot %1: %2").arg(path, OsReason(errno)));
        int error = 0;
        // Partial writes go on from where they stopped, EINTR is retried, and a write of zero
        // bytes counts as EIO.
        for (qsizetype written = 0; written < data.size() && !error;) {
            const ssize_t n =
                ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n > 0)
                written += n;
            else if (n == 0 || errno != EINTR)
                error = n == 0 ? EIO : errno;
        }
        // A close error is kept only when no write error came first.
        if (::close(fd) != 0 && !error)
            error = errno;
        if (error) {
            ::unlink(name.constData()); // ours: it was created just now
            return refuse(
                QStringLiteral("Cannot write the snapshot %1: %2").arg(path, OsReason(error)));
        }
        // The counter moves past the name just used. After Intro_3 is written, the next snapshot
        // tries Intro_4 first.
        ++counter;
        return;
    }
}

void TPreview::JPEG1Click() {
    FSnapshotFormat = TSnapshotFormat::Jpeg;
    if (FW.JPEG1)
        FW.JPEG1->setChecked(true);
    if (FW.BMP1)
        FW.BMP1->setChecked(false);
}

void TPreview::BMP1Click() {
    FSnapshotFormat = TSnapshotFormat::Bmp;
    if (FW.BMP1)
        FW.BMP1->setChecked(true);
    if (FW.JPEG1)
        FW.JPEG1->setChecked(false);
}

void TPreview::ShowDialogStopped(QDialog& dialog) {
    // Whatever still plays (also after a resume) is stopped before the dialog's own player starts.
    const TPlayState state = FFPlayer->PlayState();
    // psStop and psEnd are at rest. Anything else, playing or paused, is stopped through the
    // panel, which also releases the play buttons and parks the slider.
    if (state != psStop && state != psEnd)
        StopButtonClick();
    ExecDialog(dialog);
}

void TPreview::EditButtonClick(QDialog& cropForm) {
    ShowDialogStopped(cropForm);
}

void TPreview::ClipButtonClick(QDialog& clipForm) {
    ShowDialogStopped(clipForm);
}
