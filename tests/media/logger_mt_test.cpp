#include "media/FFLogger.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

// Messages logged on any thread reach the logger's own (GUI) thread, one line each, with the
// logging thread's id and our level numbers.
TEST(Logger, DeliversLibraryMessagesOnItsOwnThread) {
    TFFLogger logger;
    struct TLine {
        quint64 Tid;
        QString Text;
        int Level;
        QThread* Thread;
    };
    QList<TLine> lines;
    QObject::connect(&logger, &TFFLogger::OnLog, [&lines](quint64 tid, const QString& text, int level) {
        lines << TLine{tid, text, level, QThread::currentThread()};
    });
    quint64 workerTid = 0;
    QThread* worker = QThread::create([&workerTid] {
        workerTid = static_cast<quint64>(gettid());
        av_log(nullptr, AV_LOG_ERROR, "first %d\n", 1);
        av_log(nullptr, AV_LOG_WARNING, "second\n");
        av_log(nullptr, AV_LOG_DEBUG, "below the log level\n");
    });
    worker->start();
    worker->wait();
    delete worker;
    for (int i = 0; i < 50 && lines.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].Text, QStringLiteral("first 1"));
    EXPECT_EQ(lines[0].Level, TFFLogger::llError);
    EXPECT_EQ(lines[1].Level, TFFLogger::llWarning);
    EXPECT_EQ(lines[0].Tid, workerTid);
    EXPECT_EQ(lines[0].Thread, QThread::currentThread());
    EXPECT_EQ(TFFLogger::LevelOf(AV_LOG_PANIC), TFFLogger::llPanic);
    EXPECT_EQ(TFFLogger::LevelOf(AV_LOG_QUIET), TFFLogger::llQuiet);
    EXPECT_EQ(TFFLogger::LevelOf(AV_LOG_TRACE), TFFLogger::llDebug);
}

// The window (and its logger) can go while decoding threads still log: no message may reach a
// logger that is gone, and messages still queued for it are dropped with it.
TEST(Logger, MessagesDuringShutdownAreDroppedSafely) {
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    QThread* worker = QThread::create([&] {
        while (!stop.load()) {
            av_log(nullptr, AV_LOG_ERROR, "busy %d\n", logged.fetch_add(1));
        }
    });
    worker->start();
    int delivered = 0;
    for (int round = 0; round < 40; ++round) {
        auto logger = std::make_unique<TFFLogger>();
        QObject::connect(logger.get(), &TFFLogger::OnLog, [&delivered] { ++delivered; });
        while (logged.load() < (round + 1) * 50)
            QThread::yieldCurrentThread();
        if (round % 2 == 0)
            QCoreApplication::processEvents();
        logger.reset(); // queued messages die here, unseen
    }
    stop = true;
    worker->wait();
    delete worker;
    QCoreApplication::processEvents(); // nothing left to deliver to a destroyed logger
    EXPECT_GT(delivered, 0);
}
