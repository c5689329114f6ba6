#include "gui/EditingCommon.h"
#include "player/FFPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <cstdio>

TEditingSinks::TEditingSinks()
    : ReportError([](const QString& m, const QString& c) {
          std::fprintf(stderr, "%s [%s]\n", m.toLocal8Bit().constData(),
                       c.toLocal8Bit().constData());
      }),
      AppendEventsLog(
          [](const QString& l) { std::fprintf(stderr, "%s\n", l.toLocal8Bit().constData()); }) {}

bool PrimaryMouseButtonDown() {
    // Qt reports the buttons as the window system maps them, so a user who swapped the
    // buttons presses the logical left one here too.
    return QGuiApplication::mouseButtons() & Qt::LeftButton;
}

void WaitForSeekEnd(TFFPlayer& player, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (player.Seeking() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}
