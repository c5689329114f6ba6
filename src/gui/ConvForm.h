#pragma once
// The progress dialog of a creation run, and the run's host in the program: it shows the
// progress, asks the run's questions, reports its errors and tells how the run ended.
#include "gui/GuiContext.h"
#include "pipeline/RunHost.h"
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// Powers the machine off after a successful run (systemd-logind); tests install their own.
class TShutdown {
public:
    virtual ~TShutdown() = default;
    virtual bool PowerOff(QString* error);
};

class TConvForm : public QDialog, public TRunHost {
    Q_OBJECT
public:
    // gui: where the run's log lines, reports and questions go.
    explicit TConvForm(const TGuiContext& gui, QWidget* parent = nullptr);

    void Started(TRunControl& control) override;
    void Progress(const TRunProgress& progress) override;
    void LogLine(const QString& line) override;
    void ReportError(const QString& message, const QString& mark) override;
    bool AskOverCapacity(const QString& question) override;
    bool AskInsertDisc(const QString& question) override;
    bool AskDeleteUnburned(const QString& question) override;
    bool AskEraseDisc(const QString& question) override;
    void Finished(const TRunOutcome& outcome) override;

    // Called at the end of Finished, once the user has seen how the run ended.
    std::function<void(const TRunOutcome& outcome)> OnFinished;

    void CancelButtonClick();
    void PauseButtonClick();

    QLabel* lblConvertingTitle = nullptr;
    QProgressBar* ProgressCurrent = nullptr;
    QProgressBar* ProgressTotal = nullptr;
    QLabel* lblCurrent = nullptr; // "This step:", beside ProgressCurrent
    QLabel* lblTotal = nullptr;   // "Overall:", beside ProgressTotal
    QLabel* lblStatus = nullptr;
    QLabel* lblTimeLeft = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* PauseButton = nullptr;
    QCheckBox* cbShutdownPC = nullptr;
    TShutdown* Shutdown = nullptr;

protected:
    void reject() override; // Escape and the close box ask before they cancel

private:
    // Whether a cancel goes ahead: once a burn has begun the user is asked, since the disc may
    // not be usable afterwards; when it is too late the user is told so.
    bool CancelConfirmed(const QString& question);

    TRunControl* FControl = nullptr;
    const TGuiContext& FGui;
};
