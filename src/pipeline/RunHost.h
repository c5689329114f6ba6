#pragma once
// How a creation run and its user meet: the run's controls handed to the host, and the host's
// answers and displays the run calls.
#include "model/DiscJob.h"

// The run's means of cancelling and pausing, handed to the host for as long as the run lasts.
class TRunControl {
public:
    // Asks the run to stop at once; the outcome is Cancelled unless the run had already ended.
    // A cancel that comes too late for the disc (CancelRisk) is logged and changes nothing.
    virtual void Cancel() = 0;
    virtual TCancelRisk CancelRisk() const = 0;
    // Pauses or resumes the conversion (other steps cannot be paused; a cancel still holds).
    virtual void SetPaused(bool paused) = 0;

protected:
    virtual ~TRunControl() = default;
};

// Everything a run needs from its user: the progress dialog in the program, the terminal for the
// command line, a recorder in the tests. Called on the thread that started the run, one call at a
// time: the checks and questions before the work starts are calls made there and then; once the
// work runs on the run's own thread, its progress, log lines, errors and end are posted to the
// host's thread and arrive in the order they were sent. The run never waits for the host.
class TRunHost {
public:
    virtual ~TRunHost() = default;

    // The run has begun; control stays valid until Finished returns.
    virtual void Started(TRunControl& control) = 0;
    virtual void Progress(const TRunProgress& progress) = 0;
    // One line of the events log.
    virtual void LogLine(const QString& line) = 0;
    // A failure, with its message and code line mark (the error dialog, a line on the terminal).
    virtual void ReportError(const QString& message, const QString& mark) = 0;

    // The questions come before any work starts; nothing is asked later.
    // The titles may not fit the chosen disc type: true goes on.
    virtual bool AskOverCapacity(const QString& question) = 0;
    // No disc in the drive: true when the user says one is in now (the run looks again), false
    // stops.
    virtual bool AskInsertDisc(const QString& question) = 0;
    // The authored folder of an earlier run was never burned: true lets the run delete it.
    virtual bool AskDeleteUnburned(const QString& question) = 0;
    // The rewritable disc in the drive holds data (the question names it): true lets the run
    // erase it and write the video over it.
    virtual bool AskEraseDisc(const QString& question) = 0;

    // The run has ended; called exactly once, after the last progress snapshot. Every thread of
    // the run has ended its work by then.
    virtual void Finished(const TRunOutcome& outcome) = 0;
};
