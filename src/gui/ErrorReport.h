#pragma once
// The error reporter: an error dialog, and on "Send" a mailed report carrying the
// media library's log lines and the events log; a mail link when mailing fails.
#include "project/Endpoints.h"
#include <QDialog>
#include <QObject>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TLogForm;
class TUserPrompts;

class TErrorForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorForm(QWidget* parent = nullptr);

    QLabel* lblErrorText = nullptr;
    QLineEdit* edName = nullptr;
    QLineEdit* edEmail = nullptr;
    QPlainTextEdit* memDetails = nullptr;
    QPushButton* SendButton = nullptr;
    QPushButton* CancelButton = nullptr;
};

class TErrorReporter : public QObject {
    Q_OBJECT
public:
    // The dialog goes through prompts; what goes wrong in sending is logged in log.
    TErrorReporter(TLogForm& log, TErrorForm& form, TUserPrompts& prompts,
                   const TEndpoints& endpoints, QObject* parent = nullptr);

    // Shows the report dialog and, on "Send", mails the report. From another thread the report
    // runs on the GUI thread while the caller waits.
    void Report(const QString& message, const QString& codeLineMark);

    // One line of the media libraries' log ("#<thread>.<level>: <text>").
    void FFLoggerLog(quint64 threadId, const QString& text, int level);

    QStringList LoggerHistory;
    TEndpoints Endpoints;
    // Where "Send" saves each report as a text file before mailing it (the user data folder).
    QString ReportFolder;
    // The file the latest "Send" saved; empty when saving failed or nothing was sent yet.
    QString LastReportFile;

signals:
    // Raised on the GUI thread as each report begins (the command line prints it).
    void OnReport(const QString& message, const QString& codeLineMark);

public:
    static QString MailSubject() { return QStringLiteral("ERROR REPORT | Ordavine"); }
    // Longest mail link handed to the desktop: mail programs and the shells between cut longer
    // ones, or refuse them.
    static constexpr int kMaxMailLinkBytes = 2000;
    // The mail link used when mailing fails: the message and code line mark, the name of the
    // saved report file, then as much of the report's end as fits in kMaxMailLinkBytes. Subject
    // and body are percent-encoded so that '&', '#', '?' and line breaks cannot break the link.
    QUrl MailLink(const QString& message, const QString& codeLineMark,
                  const QString& report = QString(), const QString& savedFile = QString()) const;

private:
    void ReportOnGuiThread(const QString& message, const QString& codeLineMark);
    // The report's own history: the media libraries' lines and the events log's lines since the
    // last report sent, then the error and what the user typed.
    QStringList History(const QString& message, const QString& codeLineMark) const;
    // Where the report went, naming the saved file, with a button that opens its folder.
    void TellWhere(const QString& text);
    // Writes the report as a new text file in ReportFolder; returns its path, or empty with why.
    QString SaveReport(const QString& text, QString* error) const;

    TLogForm& FLog;
    TErrorForm& FForm;
    TUserPrompts& FPrompts;
    qsizetype FLogLinesSent = 0; // events log lines that went with earlier reports
};
