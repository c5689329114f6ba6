// The transcoder as a component: its threads, events and their order, Pause/Resume/Stop, and
// the frame input that feeds it pictures painted on its own thread.
#include "media/FFEncoder.h"
#include "media/FrameSource.h"
#include "support/TranscodeFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <set>

using namespace TranscodeFixtures;

namespace {

QTemporaryDir* gDir = nullptr;

QString Path(const char* name) {
    return gDir->filePath(QString::fromLatin1(name));
}

// Runs the GUI event loop until the condition holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

TOutputOptions PalDvd() {
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = ntPAL;
    o.FrameRate = QStringLiteral("25");
    return o;
}

// What the handlers saw; written by the terminate threads, read by the test after they ended.
struct TRecorder {
    std::mutex Lock;
    std::vector<TTerminateInfo> Terminates;
    // A finished thread's id may be given to the next one, so threads are told apart by a
    // number each thread draws the first time it runs a handler.
    std::vector<int> TerminateThreads;
    std::vector<TProgressInfo> Progress;
    bool ProgressOffGui = false;
    std::atomic<bool> AllDone{false};
    void Attach(TFFEncoder& enc) {
        enc.OnProgress = [this](TFFEncoder*, const TProgressInfo& info) {
            if (QThread::currentThread() != qApp->thread())
                ProgressOffGui = true;
            Progress.push_back(info);
        };
        enc.OnTerminate = [this](TFFEncoder*, const TTerminateInfo& info) {
            {
                std::lock_guard lock(Lock);
                Terminates.push_back(info);
                static std::atomic<int> threadsSeen{0};
                thread_local const int thisThread = ++threadsSeen;
                TerminateThreads.push_back(QThread::currentThread() == qApp->thread() ? 0 : thisThread);
            }
            if (info.TaskIndex == -1)
                AllDone = true;
        };
    }
};

class EncoderEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gDir = new QTemporaryDir();
        ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi -i sine=d=1 -c:v libx264 "
                                          "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest %1")
                               .arg(Path("short.mp4"))
                               .split(QLatin1Char(' '))));
        // Long enough to be caught in the middle of its conversion.
        ASSERT_TRUE(Ffmpeg(QStringLiteral("-f lavfi -i testsrc2=s=640x480:r=25:d=12 -f lavfi -i sine=d=12 -c:v libx264 "
                                          "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest %1")
                               .arg(Path("long.mp4"))
                               .split(QLatin1Char(' '))));
    }
    static void TearDownTestSuite() {
        delete gDir;
        gDir = nullptr;
    }
};

} // namespace

TEST_F(EncoderEventsTest, EventsArriveOnTheirThreadsInOrder) {
    TFFEncoder enc;
    TInputOptions io;
    TOutputOptions o = PalDvd();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(enc.AddTask(Path("short.mp4"), &io), i);
        ASSERT_TRUE(enc.SetOutputFile(i, gDir->filePath(QStringLiteral("ev%1.mpg").arg(i)), &o));
    }
    TRecorder rec;
    rec.Attach(enc);
    std::atomic<bool> lastTaskHandlerReturned{false};
    std::atomic<bool> orderBroken{false};
    auto inner = enc.OnTerminate;
    enc.OnTerminate = [&](TFFEncoder* s, const TTerminateInfo& info) {
        if (info.TaskIndex == -1 && !lastTaskHandlerReturned)
            orderBroken = true;
        inner(s, info);
        if (info.TaskIndex == 1) {
            // A slow handler (an error dialog, say) must still come before the end of all tasks.
            QThread::msleep(300);
            lastTaskHandlerReturned = true;
        }
    };
    ASSERT_TRUE(enc.Start(1));
    EXPECT_TRUE(enc.Working());
    ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
    enc.WaitForEnd();
    EXPECT_FALSE(enc.Working());
    EXPECT_FALSE(orderBroken);
    ASSERT_EQ(rec.Terminates.size(), 3u);
    EXPECT_EQ(rec.Terminates[0].TaskIndex, 0);
    EXPECT_EQ(rec.Terminates[1].TaskIndex, 1);
    EXPECT_EQ(rec.Terminates[2].TaskIndex, -1);
    for (const auto& t : rec.Terminates)
        EXPECT_TRUE(t.Finished && !t.Exception) << qPrintable(t.ExceptionMsg);
    const std::set<int> threads(rec.TerminateThreads.begin(), rec.TerminateThreads.end());
    EXPECT_EQ(threads.size(), 3u) << "each terminate event runs on a thread of its own";
    EXPECT_EQ(threads.count(0), 0u) << "no terminate event runs on the GUI thread";

    RunUntil([] { return false; }, 100); // let the last progress events in
    EXPECT_FALSE(rec.ProgressOffGui);
    ASSERT_FALSE(rec.Progress.empty());
    int64_t last = -1;
    int lastTask = 0;
    for (const auto& p : rec.Progress) {
        EXPECT_GT(p.TotalDuration, 900000);
        EXPECT_LE(p.CurrentDuration, p.TotalDuration);
        if (p.TaskIndex != lastTask)
            last = -1;
        EXPECT_GE(p.CurrentDuration, last);
        last = p.CurrentDuration;
        lastTask = p.TaskIndex;
    }
    EXPECT_EQ(rec.Progress.back().TaskIndex, 1);
    EXPECT_EQ(rec.Progress.back().CurrentDuration, rec.Progress.back().TotalDuration);
}

static QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two tasks at once: a short title that ends before the long one beside it still has its end
// raised after the long one's, the gauges never go back, and every title is the same file as when
// the tasks run one at a time.
TEST_F(EncoderEventsTest, TasksSideBySideEndInOrderAndMakeTheSameFiles) {
    const char* sources[] = {"long.mp4", "short.mp4", "short.mp4"};
    const auto convert = [&](int atOnce, const QString& prefix, TRecorder& rec) {
        TFFEncoder enc;
        TInputOptions io;
        TOutputOptions o = PalDvd();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(enc.AddTask(Path(sources[i]), &io), i);
            ASSERT_TRUE(enc.SetOutputFile(i, gDir->filePath(prefix + QString::number(i) + QStringLiteral(".mpg")), &o));
        }
        rec.Attach(enc);
        ASSERT_TRUE(enc.Start(atOnce));
        ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
        enc.WaitForEnd();
        RunUntil([] { return false; }, 100); // the last progress events
    };
    TRecorder side, single;
    convert(2, QStringLiteral("side"), side);
    convert(1, QStringLiteral("single"), single);

    ASSERT_EQ(side.Terminates.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(side.Terminates[i].TaskIndex, i);
        EXPECT_TRUE(side.Terminates[i].Finished) << qPrintable(side.Terminates[i].ExceptionMsg);
        const QByteArray a = FileBytes(Path("side") + QString::number(i) + QStringLiteral(".mpg"));
        EXPECT_FALSE(a.isEmpty());
        EXPECT_TRUE(a == FileBytes(Path("single") + QString::number(i) + QStringLiteral(".mpg"))) << "title " << i;
    }
    EXPECT_EQ(side.Terminates[3].TaskIndex, -1);
    ASSERT_FALSE(side.Progress.empty());
    for (size_t k = 1; k < side.Progress.size(); ++k) {
        const TProgressInfo& a = side.Progress[k - 1];
        const TProgressInfo& b = side.Progress[k];
        EXPECT_TRUE(b.TaskIndex > a.TaskIndex ||
                    (b.TaskIndex == a.TaskIndex && b.CurrentDuration >= a.CurrentDuration))
            << "progress went back at event " << k;
    }
    EXPECT_EQ(side.Progress.back().TaskIndex, 2);
}

// A stop reaches both tasks under way; the one not yet begun never starts.
TEST_F(EncoderEventsTest, StopEndsBothTasksUnderWay) {
    TFFEncoder enc;
    TInputOptions io;
    TOutputOptions o = PalDvd();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(enc.AddTask(Path("long.mp4"), &io), i);
        ASSERT_TRUE(enc.SetOutputFile(i, Path("both") + QString::number(i) + QStringLiteral(".mpg"), &o));
    }
    TRecorder rec;
    rec.Attach(enc);
    ASSERT_TRUE(enc.Start(2));
    ASSERT_TRUE(RunUntil(
        [&] { return !rec.Progress.empty() && rec.Progress.back().CurrentDuration > 500000; }));
    enc.Stop();
    ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
    enc.WaitForEnd();
    ASSERT_EQ(rec.Terminates.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rec.Terminates[i].TaskIndex, i);
        EXPECT_FALSE(rec.Terminates[i].Finished);
        EXPECT_FALSE(rec.Terminates[i].Exception) << qPrintable(rec.Terminates[i].ExceptionMsg);
        TFileFacts f;
        ASSERT_TRUE(Probe(Path("both") + QString::number(i) + QStringLiteral(".mpg"), &f)) << "title " << i;
        EXPECT_LT(f.Duration, 11.5);
    }
    EXPECT_EQ(rec.Terminates[2].TaskIndex, -1);
    EXPECT_FALSE(QFile::exists(Path("both2.mpg")));
}

// A task that fails (its output folder is gone) stops the run at once, one task at a time or
// side by side: the long title beside it ends early, and the title after it never starts.
TEST_F(EncoderEventsTest, AFailingTaskStopsTheOthersAndStartsNoMore) {
    for (const int atOnce : {1, 2}) {
        SCOPED_TRACE(atOnce);
        const QString prefix = QStringLiteral("fail%1_").arg(atOnce);
        const QString gone = gDir->filePath(prefix + QStringLiteral("gone"));
        ASSERT_TRUE(QDir().mkdir(gone));
        TFFEncoder enc;
        TInputOptions io;
        TOutputOptions o = PalDvd();
        // One at a time, the failing task comes first; side by side, it runs beside the long one.
        const QStringList sources = atOnce == 1
            ? QStringList{QStringLiteral("short.mp4"), QStringLiteral("short.mp4")}
            : QStringList{QStringLiteral("long.mp4"), QStringLiteral("short.mp4"), QStringLiteral("short.mp4")};
        const int failing = atOnce == 1 ? 0 : 1;
        QStringList outputs;
        for (int i = 0; i < sources.size(); ++i) {
            ASSERT_EQ(enc.AddTask(gDir->filePath(sources[i]), &io), i);
            outputs << (i == failing ? gone : gDir->path()) + QLatin1Char('/') + prefix + QString::number(i) +
                           QStringLiteral(".mpg");
            ASSERT_TRUE(enc.SetOutputFile(i, outputs.last(), &o));
        }
        ASSERT_TRUE(QDir(gone).removeRecursively());
        TRecorder rec;
        rec.Attach(enc);
        ASSERT_TRUE(enc.Start(atOnce));
        ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
        enc.WaitForEnd();
        ASSERT_EQ(rec.Terminates.size(), size_t(failing + 2)) << "a task started after the failure";
        EXPECT_TRUE(rec.Terminates[failing].Exception);
        EXPECT_TRUE(rec.Terminates[failing].ExceptionMsg.contains(QStringLiteral("No such file or directory")))
            << qPrintable(rec.Terminates[failing].ExceptionMsg);
        if (failing == 1) {
            EXPECT_FALSE(rec.Terminates[0].Finished) << "the long title beside it was not stopped";
            EXPECT_FALSE(rec.Terminates[0].Exception);
        }
        EXPECT_EQ(rec.Terminates.back().TaskIndex, -1);
        EXPECT_FALSE(QFile::exists(outputs.last()));
    }
}

TEST_F(EncoderEventsTest, PauseHoldsResumeContinuesStopEndsTheRun) {
    TFFEncoder enc;
    TInputOptions io;
    TOutputOptions o = PalDvd();
    const QString out0 = Path("stop0.mpg");
    ASSERT_EQ(enc.AddTask(Path("long.mp4"), &io), 0);
    ASSERT_TRUE(enc.SetOutputFile(0, out0, &o));
    ASSERT_EQ(enc.AddTask(Path("short.mp4"), &io), 1);
    ASSERT_TRUE(enc.SetOutputFile(1, Path("stop1.mpg"), &o));
    TRecorder rec;
    rec.Attach(enc);
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(RunUntil([&] { return !rec.Progress.empty() && rec.Progress.back().CurrentDuration > 0; }));
    enc.Pause();
    RunUntil([] { return false; }, 300); // whatever was under way settles
    const size_t seen = rec.Progress.size();
    const int64_t pausedAt = rec.Progress.back().CurrentDuration;
    RunUntil([] { return false; }, 700);
    EXPECT_EQ(rec.Progress.size(), seen) << "no progress while paused";
    EXPECT_LT(pausedAt, 12000000);
    enc.Resume();
    ASSERT_TRUE(RunUntil([&] { return rec.Progress.back().CurrentDuration > pausedAt; }));
    enc.Stop();
    ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
    enc.WaitForEnd();
    ASSERT_EQ(rec.Terminates.size(), 2u) << "the second task never starts";
    EXPECT_EQ(rec.Terminates[0].TaskIndex, 0);
    EXPECT_FALSE(rec.Terminates[0].Finished);
    EXPECT_FALSE(rec.Terminates[0].Exception);
    EXPECT_EQ(rec.Terminates[1].TaskIndex, -1);
    EXPECT_TRUE(rec.Terminates[1].Finished);
    // The stopped title is closed properly: a playable stream, shorter than the source.
    TFileFacts f;
    ASSERT_TRUE(Probe(out0, &f));
    ASSERT_TRUE(f.Video() && f.Audio());
    EXPECT_GT(f.Duration, 0.1);
    EXPECT_LT(f.Duration, 11.5);
    EXPECT_FALSE(QFile::exists(Path("stop1.mpg")));

    // The component is ready for the next run.
    rec.Terminates.clear();
    rec.AllDone = false;
    enc.ClearTasks();
    ASSERT_EQ(enc.AddTask(Path("short.mp4"), &io), 0);
    ASSERT_TRUE(enc.SetOutputFile(0, Path("again.mpg"), &o));
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
    enc.WaitForEnd();
    ASSERT_EQ(rec.Terminates.size(), 2u);
    EXPECT_TRUE(rec.Terminates[0].Finished);
}

TEST_F(EncoderEventsTest, DestroyingAWorkingTranscoderStopsIt) {
    auto enc = std::make_unique<TFFEncoder>();
    TInputOptions io;
    TOutputOptions o = PalDvd();
    ASSERT_EQ(enc->AddTask(Path("long.mp4"), &io), 0);
    ASSERT_TRUE(enc->SetOutputFile(0, Path("destroyed.mpg"), &o));
    ASSERT_TRUE(enc->Start(1));
    QThread::msleep(200);
    QElapsedTimer t;
    t.start();
    enc.reset();
    EXPECT_LT(t.elapsed(), 5000);
}

// The menu's way of using painted frames: 100 frames at 15 per second, painted on the converting
// thread while the GUI thread turns no events at all; the 101st request stops the transcoder and
// ends the input.
TEST_F(EncoderEventsTest, FrameInputTaskOfHundredFrames) {
    TFFEncoder enc;
    TInputOptions io;
    io.ForceFormat = QStringLiteral("frameinput");
    const QString name = FrameInputName(15, 1, 720, 576);
    EXPECT_EQ(name, QStringLiteral("r=15/1;s=720*576;bpp=24;t=Canvas"));

    std::vector<int64_t> asked; // the converting thread's until the task has ended
    std::atomic<bool> onGui{false};
    io.FrameSource = std::make_shared<TFrameSource>(
        [&](QPainter& canvas, const TInputFrameInfo& info) -> int32_t {
            if (QThread::currentThread() == qApp->thread())
                onGui = true;
            asked.push_back(info.FrameNumber);
            if (info.FrameNumber > 100) {
                enc.Stop();
                return -1;
            }
            canvas.fillRect(canvas.clipBoundingRect(), QColor(200, 200, 200));
            return 0;
        });
    const int idx = enc.AddTask(name, &io);
    ASSERT_GE(idx, 0) << qPrintable(enc.LastErrMsg());
    TOutputOptions o;
    o.TargetType = ttDVD;
    o.NormType = ntPAL;
    const QString out = Path("premenu.mpg");
    ASSERT_TRUE(enc.SetOutputFile(idx, out, &o)) << qPrintable(enc.LastErrMsg());
    TRecorder rec;
    rec.Attach(enc);
    ASSERT_TRUE(enc.Start(1));
    QElapsedTimer waited;
    waited.start();
    while (!rec.AllDone && waited.elapsed() < 60000)
        QThread::msleep(5); // no events turned: nothing may wait for this thread
    ASSERT_TRUE(rec.AllDone.load());
    enc.WaitForEnd();
    RunUntil([] { return false; }, 100); // the progress events
    EXPECT_FALSE(onGui);
    ASSERT_EQ(asked.size(), 101u);
    for (size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(asked[i], int64_t(i + 1));
    ASSERT_EQ(rec.Terminates.size(), 2u);
    EXPECT_FALSE(rec.Terminates[0].Exception) << qPrintable(rec.Terminates[0].ExceptionMsg);
    ASSERT_FALSE(rec.Progress.empty());
    EXPECT_EQ(rec.Progress.front().TotalDuration, 0);

    TFileFacts f;
    ASSERT_TRUE(Probe(out, &f));
    ASSERT_TRUE(f.Video());
    EXPECT_EQ(f.Video()->Width, 720);
    EXPECT_EQ(f.Video()->Height, 576);
    EXPECT_EQ(f.Video()->DisplayAspect, "4:3");
    EXPECT_EQ(f.Video()->FrameRate, "25/1");
    EXPECT_NEAR(f.Duration, 100.0 / 15, 0.1);
    std::vector<TPicture> pics;
    ASSERT_TRUE(DecodePictures(out, &pics));
    EXPECT_NEAR(double(pics.size()), 100.0 / 15 * 25, 1.5);
    // Light grey over the whole frame, edges included.
    EXPECT_GT(pics[10].Mean(0, 0, 720, 576), 150);
    EXPECT_GT(pics[10].Mean(0, 0, 8, 8), 150);
}

// A painted input needs its source and a name that says its rate and size; the task holds the
// source for as long as it lasts, whoever else lets it go.
TEST_F(EncoderEventsTest, FrameInputNeedsASourceAndAValidName) {
    TFFEncoder enc;
    TInputOptions io;
    io.ForceFormat = QStringLiteral("frameinput");
    EXPECT_LT(enc.AddTask(FrameInputName(15, 1, 720, 576), &io), 0);
    EXPECT_TRUE(enc.LastErrMsg().contains(QLatin1String("frame source"))) << qPrintable(enc.LastErrMsg());

    std::atomic<int> painted{0};
    auto source = std::make_shared<TFrameSource>([&](QPainter&, const TInputFrameInfo& info) -> int32_t {
        ++painted;
        return info.FrameNumber > 10 ? -1 : 0;
    });
    io.FrameSource = source;
    for (const QString& bad : {QStringLiteral("r=0/1;s=720*576;bpp=24;t=Canvas"), QStringLiteral("r=15/1;s=720;bpp=24;t=Canvas"),
                               QStringLiteral("r=15/1;s=720*576;bpp=24;t=Bitmap"),
                               QStringLiteral("a=1;r=15/1;s=720*576;bpp=24;t=Canvas"), QStringLiteral("")}) {
        EXPECT_LT(enc.AddTask(bad, &io), 0) << qPrintable(bad);
        EXPECT_FALSE(enc.LastErrMsg().isEmpty());
    }
    EXPECT_EQ(enc.TasksCount(), 0);

    const int idx = enc.AddTask(FrameInputName(15, 1, 720, 576), &io);
    ASSERT_GE(idx, 0) << qPrintable(enc.LastErrMsg());
    const std::weak_ptr<TFrameSource> held = source;
    source.reset();
    io.FrameSource.reset();
    EXPECT_FALSE(held.expired()) << "the task keeps its source";
    TOutputOptions o = PalDvd();
    o.FrameRate.clear();
    ASSERT_TRUE(enc.SetOutputFile(idx, Path("held.mpg"), &o));
    TRecorder rec;
    rec.Attach(enc);
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(RunUntil([&] { return rec.AllDone.load(); }));
    enc.WaitForEnd();
    ASSERT_EQ(rec.Terminates.size(), 2u);
    EXPECT_TRUE(rec.Terminates[0].Finished) << qPrintable(rec.Terminates[0].ExceptionMsg);
    EXPECT_EQ(painted.load(), 11);
    TFileFacts f;
    ASSERT_TRUE(Probe(Path("held.mpg"), &f));
    EXPECT_NEAR(f.Duration, 10.0 / 15, 0.1);
    enc.ClearTasks();
    EXPECT_TRUE(held.expired()) << "the source goes with the task list";
}
