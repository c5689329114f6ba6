#pragma once
// Ctrl+C, SIGTERM and SIGHUP (the terminal went away) on the command line are the user's cancel.
// The handler only notes the signal and wakes the event loop through a pipe; the cancel itself
// runs on the main thread. A second signal three seconds or more after the first ends the program
// at once (status 10): the programs we started are killed, the work folder stays, and nothing is
// put in place of the user's files.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TCliSignals : public QObject {
public:
    // LastLine: what the program prints as its last line when it ends at once.
    explicit TCliSignals(const QByteArray& LastLine);
    ~TCliSignals() override;
    TCliSignals(const TCliSignals&) = delete;
    TCliSignals& operator=(const TCliSignals&) = delete;

    // A signal has come (it may not have reached OnSignal yet).
    static bool Received();
    // Called on the main thread for each signal.
    std::function<void()> OnSignal;

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
};
