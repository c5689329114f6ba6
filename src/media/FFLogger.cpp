#include "media/FFLogger.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdarg>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The logger the library's threads post to. gLoggerMutex guards gLogger and is held while a
// message is posted, so the logger cannot be destroyed between a thread finding it and posting
// to it; once it is gone, messages are dropped.
std::mutex gLoggerMutex;
TFFLogger* gLogger = nullptr;

// One library message on its way to the GUI thread. Posted events die with their receiver, so a
// message still queued when the window closes is freed unseen.
class TLogEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    TLogEvent(quint64 tid, QString text, int level)
        : QEvent(Kind()), Tid(tid), Text(std::move(text)), Level(level) {}
    quint64 Tid;
    QString Text;
    int Level;
};

} // namespace

TFFLogger::TFFLogger(QObject* parent) : QObject(parent) {
    std::lock_guard g(gLoggerMutex);
    gLogger = this;
    av_log_set_callback(&TFFLogger::Callback);
}

TFFLogger::~TFFLogger() {
    std::lock_guard g(gLoggerMutex);
    if (gLogger == this) {
        gLogger = nullptr;
        av_log_set_callback(av_log_default_callback);
    }
}

bool TFFLogger::event(QEvent* e) {
    if (e->type() == TLogEvent::Kind()) {
        const auto* m = static_cast<TLogEvent*>(e);
        emit OnLog(m->Tid, m->Text, m->Level);
        return true;
    }
    return QObject::event(e);
}

int TFFLogger::LevelOf(int avLevel) {
    if (avLevel <= AV_LOG_QUIET)
        return llQuiet;
    if (avLevel <= AV_LOG_PANIC)
        return llPanic;
    if (avLevel <= AV_LOG_FATAL)
        return llFatal;
    if (avLevel <= AV_LOG_ERROR)
        return llError;
    if (avLevel <= AV_LOG_WARNING)
        return llWarning;
    if (avLevel <= AV_LOG_INFO)
        return llInfo;
    if (avLevel <= AV_LOG_VERBOSE)
        return llVerbose;
    return llDebug;
}

void TFFLogger::Callback(void* avcl, int level, const char* fmt, va_list args) {
    if (level > av_log_get_level())
        return;
    char line[1024];
    static thread_local int printPrefix = 1;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    QString text = QString::fromUtf8(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    if (text.trimmed().isEmpty())
        return;
    const quint64 tid = static_cast<quint64>(gettid());
    std::lock_guard g(gLoggerMutex);
    if (gLogger)
        QCoreApplication::postEvent(gLogger, new TLogEvent(tid, std::move(text), LevelOf(level)));
}
