#include "player/FFPlayer.h"
#include "player/FFPlayerParts.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>
#include <algorithm>

using namespace PlayerThreads;

// The widget the picture is drawn in: a child of the caller's render panel, below the panel's
// other children (the crop dialog's handles sit on top of it).
class TPlayerView : public QWidget {
public:
    explicit TPlayerView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("PlayerView"));
    }
    QImage Picture;
    QPoint At;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!Picture.isNull())
            painter.drawImage(At, Picture);
    }
};

TFFPlayer::TFFPlayer(QObject* parent) : QObject(parent) {}

TFFPlayer::~TFFPlayer() {
    OnState = nullptr;
    Stop(true);
    delete FView;
}

bool TFFPlayer::Open(const QString& fileName, QWidget* screen, bool paused) {
    Stop(true);
    auto s = std::make_unique<TSession>();
    s->Owner = this;
    if (!s->OpenInput(fileName, FLastErrMsg) || !s->OpenVideo(fileName, FLastErrMsg))
        return false;
    const QString noSound = s->OpenSound(fileName);
    if (!noSound.isEmpty() && !FNoSoundLogged && OnLog) {
        FNoSoundLogged = true; // once per player, not once per file
        OnLog(noSound);
    }

    // The session is complete: from here on the events belong to it.
    s->Generation = ++FGeneration;
    FDuration = s->Duration;
    // The picture's size as shown: upright.
    const bool swap = s->Upright.SidesSwap();
    const int frameW = s->VDec ? (swap ? s->VDec->height : s->VDec->width) : 0;
    const int frameH = s->VDec ? (swap ? s->VDec->width : s->VDec->height) : 0;
    int screenW = screen ? screen->width() : frameW;
    int screenH = screen ? screen->height() : frameH;
    if (OnFileOpen)
        OnFileOpen(this, s->Duration, frameW, frameH, screenW, screenH);
    ShowIn(screen, screenW, screenH);
    {
        std::lock_guard g(FPictureMutex);
        FPicture = QImage();
        s->Current = av_frame_alloc();
    }
    FLatestPosition.store(-1);

    s->Paused = paused;
    s->ShowNext = paused; // show the first frame although paused
    TSession* raw = s.get();
    FSession = std::move(s);
    FPaused = paused;
    raw->Demux = std::thread([raw] { raw->DemuxLoop(); });
    if (raw->VIdx >= 0)
        raw->Video = std::thread([raw] { raw->VideoLoop(); });
    if (raw->ADec)
        raw->Audio = std::thread([raw] { raw->AudioLoop(); });
    if (raw->Dev)
        SDL_PauseAudioDevice(raw->Dev, 0);
    SetState(psPlay);
    if (paused)
        SetState(psPause);
    return true;
}

void TFFPlayer::ShowIn(QWidget* screen, int width, int height) {
    if (screen != FScreen) {
        if (FScreen)
            FScreen->removeEventFilter(this);
        delete FView;
        FScreen = screen;
        if (screen) {
            FView = new TPlayerView(screen);
            screen->installEventFilter(this);
        }
    }
    if (FView) {
        FView->Picture = QImage();
        FView->setGeometry(0, 0, width, height);
        FView->lower();
        FView->show();
    }
    FViewWidth.store(width);
    FViewHeight.store(height);
}

void TFFPlayer::Stop(bool /*waitForStop*/) {
    // Playback threads are always joined: a caller never sees a playback outlive Stop.
    if (!FSession)
        return;
    TSession* s = FSession.get();
    {
        std::lock_guard g(s->M);
        s->Quit = true;
        s->Seeking = false;
        s->C.notify_all();
    }
    if (s->Dev)
        SDL_CloseAudioDevice(s->Dev); // returns after the callback has finished
    for (std::thread* t : {&s->Demux, &s->Video, &s->Audio})
        if (t->joinable())
            t->join();
    {
        std::lock_guard g(FPictureMutex);
        FPicture = QImage();
        FCurrentFrame = QImage();
        FSession.reset();
    }
    ++FGeneration;
    FPaused = true;
    if (FView) {
        FView->Picture = QImage();
        FView->update();
    }
    SetState(psStop);
}

void TFFPlayer::Pause() {
    if (!FSession || FPaused)
        return;
    TSession* s = FSession.get();
    {
        std::lock_guard g(s->M);
        if (s->ClockStarted)
            s->ClockPts = s->ClockGet();
        s->Paused = true;
        s->C.notify_all();
    }
    FPaused = true;
    SetState(psPause);
}

void TFFPlayer::Resume() {
    if (!FSession || !FPaused)
        return;
    TSession* s = FSession.get();
    {
        std::lock_guard g(s->M);
        s->Paused = false;
        s->ClockTime = NowUs();
        s->C.notify_all();
    }
    FPaused = false;
    SetState(psResume);
}

void TFFPlayer::TogglePause() {
    if (Paused())
        Resume();
    else
        Pause();
}

bool TFFPlayer::Paused() const {
    return !FSession || FPaused;
}

TPlayState TFFPlayer::PlayState() const {
    return FState;
}

bool TFFPlayer::AudioPlaying() const {
    return FSession && FSession->Dev != 0;
}

bool TFFPlayer::Seeking() const {
    if (!FSession)
        return false;
    std::lock_guard g(FSession->M);
    return FSession->Seeking;
}

void TFFPlayer::Seek(int64_t pts, TSeekFlags, bool waitForSeekEnd) {
    if (!FSession)
        return;
    TSession* s = FSession.get();
    std::unique_lock lk(s->M);
    // A seek asked while another is pending replaces it: the last position asked for is the one
    // reached (a dragged trim handle is let go where the user wants it).
    pts = std::max<int64_t>(0, pts);
    if (s->Duration > 0)
        pts = std::min(pts, s->Duration);
    s->SeekTarget = pts;
    ++s->SeekRequests;
    s->SeekRequested = true;
    s->Seeking = true;
    s->C.notify_all();
    if (FState == psEnd)
        FState = FPaused ? psPause : psPlay;
    // A file whose frames cannot be decoded never ends its seek; do not hang the caller on it.
    if (waitForSeekEnd)
        s->C.wait_until(lk, std::chrono::system_clock::now() + std::chrono::seconds(10),
                        [s] { return !s->Seeking || s->Quit; });
}

int TFFPlayer::VideoDecoderThreads(int codecId, int width, int height, double fps) {
    // Frame threads let a decoder keep up with streams too heavy for one core, but each picture
    // then moves between cores and waits on the others: a 1080p H.264 minute costs about a sixth
    // more processor time in all than on one thread, which still decodes it several times faster
    // than it plays on a small machine. Codecs that cheap get one thread up to 1080p at 30 pictures
    // a second.
    switch (codecId) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_VP8:
        break;
    default:
        return 0;
    }
    if (width <= 0 || height <= 0 || fps <= 0)
        return 0;
    return double(width) * height * fps <= 1920.0 * 1088 * 30 ? 1 : 0;
}

QImage TFFPlayer::CurrentFrame() {
    std::lock_guard g(FPictureMutex);
    if (!FSession) {
        FCurrentFrame = QImage();
        return FCurrentFrame;
    }
    TSession* s = FSession.get();
    if (!s->CurrentHooked.isNull()) {
        FCurrentFrame = s->CurrentHooked.convertToFormat(QImage::Format_RGB888);
    } else if (s->Current && s->Current->width > 0) {
        AVFrame* f = s->Current;
        FCurrentFrame = QImage(f->width, f->height, QImage::Format_RGB888);
        s->GrabSws = sws_getCachedContext(
            s->GrabSws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
            f->height, AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr,
            nullptr);
        if (s->GrabSws) {
            uint8_t* dst[4] = {FCurrentFrame.bits(), nullptr, nullptr, nullptr};
            int stride[4] = {static_cast<int>(FCurrentFrame.bytesPerLine()), 0, 0, 0};
            sws_scale(s->GrabSws, f->data, f->linesize, 0, f->height, dst, stride);
        } else {
            FCurrentFrame = QImage();
        }
    } else {
        FCurrentFrame = QImage();
    }
    return FCurrentFrame;
}

void TFFPlayer::SetAudioVolume(int volume) {
    FAudioVolume.store(std::clamp(volume, 0, 128));
}

void TFFPlayer::SetState(TPlayState state) {
    FState = state;
    if (OnState)
        OnState(this, state);
}

void TFFPlayer::PostState(uint64_t generation, TPlayState state) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, state] {
            if (generation == FGeneration)
                SetState(state);
        },
        Qt::QueuedConnection);
}

void TFFPlayer::PostPosition(uint64_t, int64_t pts) {
    FLatestPosition.store(pts);
    if (FPositionPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPositionPosted.store(false);
            // Any pending report of this player stands for the latest position of the file now
            // open (the latest is reset by every Open, after the previous threads have ended).
            const int64_t latest = FLatestPosition.load();
            if (FSession && latest >= 0 && OnPosition)
                OnPosition(this, latest);
        },
        Qt::QueuedConnection);
}

void TFFPlayer::PostPicture(uint64_t) {
    if (FPicturePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPicturePosted.store(false);
            if (!FSession || !FView)
                return;
            {
                std::lock_guard g(FPictureMutex);
                FView->Picture = FPicture;
                FView->At = QPoint(FPictureX, FPictureY);
            }
            FView->update();
        },
        Qt::QueuedConnection);
}

bool TFFPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FScreen && event->type() == QEvent::Resize && FView) {
        FView->setGeometry(0, 0, FScreen->width(), FScreen->height());
        FViewWidth.store(FScreen->width());
        FViewHeight.store(FScreen->height());
    }
    return QObject::eventFilter(watched, event);
}
