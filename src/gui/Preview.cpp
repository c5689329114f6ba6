#include "gui/Preview.h"

#include "project/Folders.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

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

TPreview::TPreview(TVideoFiles& files, std::function<int()> selectedIndex,
                   const TPreviewWidgets& widgets, QObject* parent)
    : QObject(parent), FFiles(files), FSelectedIndex(std::move(selectedIndex)), FW(widgets) {
    FFPlayer = new TFFPlayer(this);
    FFPlayer->setObjectName(QStringLiteral("FFPlayer"));
    FFPlayer->OnFileOpen = [this](TFFPlayer*, int64_t d, int w, int h, int& sw, int& sh) {
        FFPlayerFileOpen(d, w, h, sw, sh);
    };
    FFPlayer->OnPosition = [this](TFFPlayer*, int64_t pts) { FFPlayerPosition(pts); };
    FFPlayer->OnState = [this](TFFPlayer*, TPlayState s) { FFPlayerState(s); };
    FFPlayer->OnLog = [this](const QString& line) { Sinks.AppendEventsLog(line); };
    ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

    if (FW.PlayButton)
        connect(FW.PlayButton, &QAbstractButton::clicked, this, [this] { PlayButtonClick(); });
    if (FW.StopButton)
        connect(FW.StopButton, &QAbstractButton::clicked, this, [this] { StopButtonClick(); });
    if (FW.SnapshotButton)
        connect(FW.SnapshotButton, &QAbstractButton::clicked, this,
                [this] { SnapshotButtonClick(); });
    if (FW.VideoTrackBar) {
        QAbstractSlider* s = FW.VideoTrackBar;
        s->setRange(0, 1000);
        s->setValue(0);
        s->setPageStep(0); // a click beside the thumb does not move it
        connect(s, &QAbstractSlider::sliderPressed, this,
                [this] { VideoTrackBarStartDragButton(); });
        connect(s, &QAbstractSlider::sliderReleased, this, [this] { VideoTrackBarLastChange(); });
        connect(s, &QAbstractSlider::actionTriggered, this, [this, s](int action) {
            if (action != QAbstractSlider::SliderMove && !s->isSliderDown())
                QTimer::singleShot(0, this, [this] { VideoTrackBarLastChange(); });
        });
    }
    if (FW.VolumeTrackBar) {
        FW.VolumeTrackBar->setRange(0, 128);
        FW.VolumeTrackBar->setValue(50);
        connect(FW.VolumeTrackBar, &QAbstractSlider::valueChanged, this,
                [this] { VolumeTrackBarChange(); });
    }
    if (FW.lblPlayTime)
        FW.lblPlayTime->setText(QStringLiteral("00:00:00 / 00:00:00"));
    if (FW.JPEG1 && FW.BMP1) {
        for (QAction* a : {FW.JPEG1, FW.BMP1})
            a->setCheckable(true);
        FW.JPEG1->setChecked(true);
        connect(FW.JPEG1, &QAction::triggered, this, [this] { JPEG1Click(); });
        connect(FW.BMP1, &QAction::triggered, this, [this] { BMP1Click(); });
    }
}

TPreview::~TPreview() {
    FFPlayer->OnState = nullptr;
    FFPlayer->OnPosition = nullptr;
    FFPlayer->Stop(true);
}

TVideoFile* TPreview::SelectedTitle() const {
    const int i = FSelectedIndex ? FSelectedIndex() : -1;
    return i >= 0 && i < FFiles.size() ? &FFiles[i] : nullptr;
}

void TPreview::OpenVideo(const QString& fileName) {
    if (!FFPlayer->AVLibLoaded() &&
        !FFPlayer->LoadAVLib(QCoreApplication::applicationDirPath() + QStringLiteral("/LibAV"))) {
        Sinks.AppendEventsLog(FFPlayer->LastErrMsg());
        Sinks.ReportError(FFPlayer->LastErrMsg(), QStringLiteral("CLM_LoadAVLib"));
        return;
    }
    FScreenControl = FW.panPreview;
    if (!FFPlayer->Open(fileName, FW.panPreview, false)) {
        Sinks.AppendEventsLog(FFPlayer->LastErrMsg());
        Sinks.ReportError(FFPlayer->LastErrMsg(), QStringLiteral("CLM_FFPlayerOpen"));
    }
}

void TPreview::PlayButtonClick() {
    if (FLastState == psPause) {
        FFPlayer->Resume();
        return;
    }
    TVideoFile* title = SelectedTitle();
    if (!title || !QFileInfo::exists(title->Source))
        return;
    if (FW.panPlayerArea)
        FW.panPlayerArea->hide();
    OpenVideo(title->Source);
}

void TPreview::FFPlayerFileOpen(int64_t duration, int, int, int& screenWidth, int& screenHeight) {
    if (FScreenControl) {
        screenWidth = FScreenControl->width();
        screenHeight = FScreenControl->height();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenWidth = screen->size().width();
        screenHeight = screen->size().height();
    }
    FDuration = duration;
}

void TPreview::FFPlayerPosition(int64_t pts) {
    if (FW.VideoTrackBar && pts >= 0 && FDuration > 0 && !PrimaryButtonDown() && !FTrackDrag)
        FW.VideoTrackBar->setValue(static_cast<int>(pts * FW.VideoTrackBar->maximum() / FDuration));
    if (pts > 0 && FW.lblPlayTime)
        FW.lblPlayTime->setText(FormatDuration(pts) + QStringLiteral(" / ") +
                                FormatDuration(FDuration));
}

void TPreview::VideoTrackBarStartDragButton() {
    FTrackDrag = true;
}

void TPreview::VideoTrackBarLastChange() {
    if (PrimaryButtonDown())
        return;
    const int max =
        FW.VideoTrackBar && FW.VideoTrackBar->maximum() > 0 ? FW.VideoTrackBar->maximum() : 1000;
    const int value = FW.VideoTrackBar ? FW.VideoTrackBar->value() : 0;
    FFPlayer->Seek(FDuration * value / max, {}, false);
    FTrackDrag = false;
}

void TPreview::VolumeTrackBarChange() {
    if (FW.VolumeTrackBar)
        FFPlayer->SetAudioVolume(FW.VolumeTrackBar->value());
}

void TPreview::StopButtonClick() {
    if (FW.PlayButton && FW.PlayButton->isChecked()) {
        const bool exclusive = FW.PlayButton->autoExclusive();
        FW.PlayButton->setAutoExclusive(false);
        FW.PlayButton->setChecked(false);
        FW.PlayButton->setAutoExclusive(exclusive);
    }
    FFPlayer->Stop(true);
    if (FW.VideoTrackBar)
        FW.VideoTrackBar->setValue(0);
    if (FW.panPlayerArea)
        FW.panPlayerArea->show();
    if (FW.panPreview)
        FW.panPreview->repaint();
    if (FW.lblPlayTime) {
        const QString d = FormatDuration(FDuration);
        FW.lblPlayTime->setText(d + QStringLiteral(" / ") + d);
    }
}

void TPreview::FFPlayerState(TPlayState state) {
    FLastState = state;
    if (state == psEnd)
        StopButtonClick();
}

void TPreview::SnapshotButtonClick() {
    const QImage picture = FFPlayer->CurrentFrame().copy();
    if (picture.width() == 0)
        return;
    const TVideoFile* title = SelectedTitle();
    const bool jpeg = FSnapshotFormat == TSnapshotFormat::Jpeg;
    int& counter = jpeg ? FJpegCounter : FBmpCounter;
    auto refuse = [this](const QString& why) {
        if (!why.isEmpty())
            Sinks.AppendEventsLog(why);
        Sinks.ReportError(QStringLiteral("Error making snapshot"), QStringLiteral("CLM_Snapshot"));
    };
    if (!title ||
        SnapshotFileName(SnapshotFolder, title->DestinationTitle, counter, FSnapshotFormat)
            .isEmpty())
        return refuse(QString());
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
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
        if (fd < 0 && errno == EEXIST && counter < std::numeric_limits<int>::max())
            continue;
        if (fd < 0)
            return refuse(
                QStringLiteral("Cannot create the snapshot %1: %2").arg(path, OsReason(errno)));
        int error = 0;
        for (qsizetype written = 0; written < data.size() && !error;) {
            const ssize_t n =
                ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n > 0)
                written += n;
            else if (n == 0 || errno != EINTR)
                error = n == 0 ? EIO : errno;
        }
        if (::close(fd) != 0 && !error)
            error = errno;
        if (error) {
            ::unlink(name.constData()); // ours: it was created just now
            return refuse(
                QStringLiteral("Cannot write the snapshot %1: %2").arg(path, OsReason(error)));
        }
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
