/*
 * Runs each error report from dialog to delivery. Report moves the work to the GUI thread, which
 * shows the form through the prompts. On Send it gathers the media library lines, the events log
 * lines not yet sent and the user's words into one body, and saves that body as a new file in
 * ReportFolder before any mailing. The body is then sent through the configured mail server; if
 * that fails, a percent-encoded mail link goes to the desktop, and as a last resort the user is
 * told where the saved file is. LoggerHistory and FLogLinesSent are reset on each Send, so the
 * next report carries only later lines.
 */
#include "gui/ErrorReport.h"

#include "gui/EventsLog.h"
#include "gui/UserPrompts.h"
#include "project/Folders.h"
#include "project/Mailer.h"
#include "project/ProjectFile.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

// Builds the widgets the reporter uses directly: lblErrorText receives the message, while edName,
// edEmail and memDetails feed the report. Send and Cancel map to accept and reject, which
// ReportOnGuiThread tells apart by the result of ExecDialog.
TErrorForm::TErrorForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ErrorForm"));
    setWindowTitle(QStringLiteral("Error!"));
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("The following error occured:"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    layout->addWidget(caption);
    lblErrorText = new QLabel(this);
    lblErrorText->setObjectName(QStringLiteral("lblErrorText"));
    lblErrorText->setWordWrap(true);
    lblErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblErrorText->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(lblErrorText);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(
        QStringLiteral(
            "Error report is generated. Please send it to developers to fix the problem."),
        this));
    layout->addWidget(new QLabel(
        QStringLiteral("If you want to be notified when the problem is fixed,  you can leave"),
        this));
    layout->addWidget(new QLabel(
        QStringLiteral("your contact information. You can also provide details of the problem. "),
        this));
    auto* form = new QFormLayout;
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edEmail = new QLineEdit(this);
    edEmail->setObjectName(QStringLiteral("edEmail"));
    memDetails = new QPlainTextEdit(this);
    memDetails->setObjectName(QStringLiteral("memDetails"));
    form->addRow(QStringLiteral("Your Name:"), edName);
    form->addRow(QStringLiteral("Your E-Mail:"), edEmail);
    form->addRow(QStringLiteral("Details:"), memDetails);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    SendButton = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
    SendButton->setObjectName(QStringLiteral("SendButton"));
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 420);
}

// ReportFolder is fixed to the user data folder here. LoggerHistory starts with its heading, and
// ReportOnGuiThread keeps that first element when it clears the history.
TErrorReporter::TErrorReporter(TLogForm& log, TErrorForm& form, TUserPrompts& prompts,
                               const TEndpoints& endpoints, QObject* parent)
    : QObject(parent), Endpoints(endpoints), ReportFolder(UserDataFolder()), FLog(log), FForm(form),
      FPrompts(prompts) {
    LoggerHistory << QStringLiteral("FFLOGGER HISTORY:");
}

void TErrorReporter::Report(const QString& message, const QString& codeLineMark) {
    // A blocking queued call runs the lambda on this object's thread and holds the calling thread
    // until it returns, so a worker waits while the dialog is open. On the GUI thread itself such
    // a call would deadlock, so the direct call below handles that case.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, message, codeLineMark] { ReportOnGuiThread(message, codeLineMark); },
            Qt::BlockingQueuedConnection);
        return;
    }
    ReportOnGuiThread(message, codeLineMark);
}

void TErrorReporter::FFLoggerLog(quint64 threadId, const QString& text, int level) {
    // For example, thread 7, level 16 and text "x" give "#7.16: x". Lines pile up until the next
    // Send clears them.
    LoggerHistory << QStringLiteral("#%1.%2: %3").arg(threadId).arg(level).arg(text);
}

QUrl TErrorReporter::MailLink(const QString& message, const QString& codeLineMark,
                              const QString& report, const QString& savedFile) const {
    QString head = message + QStringLiteral(" ;CODE LINE MARK:") + codeLineMark +
                   QStringLiteral(";  YOUR COMMENT (DETAILS):");
    if (!savedFile.isEmpty())
        head += QStringLiteral("\n\nThe whole error report is saved in the file\n") +
                QDir::toNativeSeparators(savedFile) +
                QStringLiteral("\nPlease attach that file to this mail.");
    // The address is encoded with '@' left as it is; subject and body are fully percent-encoded,
    // so the link's own '?', '&' and '=' stay unambiguous.
    const QByteArray prefix = "mailto:" + QUrl::toPercentEncoding(Endpoints.SupportAddress, "@") +
                              "?subject=" + QUrl::toPercentEncoding(MailSubject()) + "&body=";
    auto link = [&](const QString& body) { return prefix + QUrl::toPercentEncoding(body); };
    QByteArray best = link(head);
    if (!report.isEmpty()) {
        // The report's end carries the error, its mark and the user's words: keep as much of
        // the end as fits, found by halving.
        const QString cut = QStringLiteral("[... earlier lines are in the saved file ...]\n");
        // The candidate body for the last n characters: head, a blank line, the cut marker only
        // when n is short of the whole report, then the tail. The marker's length counts toward
        // the limit.
        auto withTail = [&](qsizetype n) {
            return link(head + QStringLiteral("\n\n") + (n < report.size() ? cut : QString()) +
                        report.right(n));
        };
        // Binary search for the largest tail that fits, treating the encoded length as growing
        // with n. lo is always a length known to fit; mid rounds up, so setting lo = mid always
        // moves forward. For example, with a 10-character report mid is 5; if that fits, lo
        // becomes 5 and the next mid is 8.
        qsizetype lo = 0, hi = report.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (withTail(mid).size() <= kMaxMailLinkBytes)
                lo = mid;
            else
                hi = mid - 1;
        }
        // When not even one character fits, best stays the link with the head alone.
        if (lo > 0)
            best = withTail(lo);
    }
    return QUrl::fromEncoded(best, QUrl::StrictMode);
}

// error is written without a null check, so callers must pass one. The stem is stamped to the
// second; a second report in the same second becomes "...-2.txt", then "-3", and so on.
QString TErrorReporter::SaveReport(const QString& text, QString* error) const {
    if (ReportFolder.isEmpty() || !QDir().mkpath(ReportFolder)) {
        *error = QStringLiteral("The folder %1 cannot be created")
                     .arg(QDir::toNativeSeparators(ReportFolder));
        return QString();
    }
    const QString stem = ReportFolder + QStringLiteral("/ErrorReport-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString path = stem + QStringLiteral(".txt");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.txt").arg(n);
    QString why;
    if (!WriteFileAtomically(path, text.toUtf8(), &why)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return QString();
    }
    return path;
}

// The events log part starts at FLogLinesSent. std::min keeps the start in range if the log now
// holds fewer lines than were counted. Details are split on '\n' so each line is its own entry.
QStringList TErrorReporter::History(const QString& message, const QString& codeLineMark) const {
    QStringList history = LoggerHistory;
    const QString separator(25, QLatin1Char('-'));
    const QStringList log = FLog.Lines();
    history << separator << QStringLiteral("ACTION HISTORY:");
    history << log.mid(std::min(FLogLinesSent, log.size()));
    history << separator << QStringLiteral("LAST ERROR MESSAGE: ") + message
            << QStringLiteral("CODE LINE MARK: ") + codeLineMark;
    if (!FForm.edName->text().isEmpty())
        history << QStringLiteral("USER NAME: ") + FForm.edName->text();
    const QString details = FForm.memDetails->toPlainText();
    if (!details.isEmpty()) {
        history << QStringLiteral("PROBLEM DETAILS:");
        history << details.split(QLatin1Char('\n'));
    }
    return history;
}

// Without a saved file there is nothing to open, so only an OK box appears. Otherwise, choice 1
// ("Open Folder") opens the folder that holds the file, and 0 is the default.
void TErrorReporter::TellWhere(const QString& text) {
    if (LastReportFile.isEmpty()) {
        FPrompts.MessageBox(nullptr, QStringLiteral("Error report"), text, QMessageBox::Information,
                            QMessageBox::Ok);
        return;
    }
    if (FPrompts.Choose(nullptr, QStringLiteral("Error report"), text, QMessageBox::Information,
                        {QStringLiteral("OK"), QStringLiteral("Open Folder")}, 0) == 1)
        OpenUrlOrSay(FPrompts, nullptr,
                     QUrl::fromLocalFile(QFileInfo(LastReportFile).absolutePath()));
}

// OnReport is raised before the dialog, so it fires even when the user cancels. A cancel saves and
// sends nothing, and the histories carry over into the next report.
void TErrorReporter::ReportOnGuiThread(const QString& message, const QString& codeLineMark) {
    emit OnReport(message, codeLineMark);
    FForm.lblErrorText->setText(message);
    if (FPrompts.ExecDialog(FForm) != QDialog::Accepted)
        return;

    TMailServer server;
    server.Host = Endpoints.MailHost;
    server.Port = Endpoints.MailPort;
    server.User = Endpoints.MailAccount;
    server.Password = Endpoints.MailPassword;
    server.CaFile = Endpoints.MailCaFile;

    TMailMessage mail;
    const QString typed = FForm.edEmail->text();
    // A typed address is used as sender only if it contains '@'; otherwise the mail account stands
    // in.
    mail.From = typed.contains(QLatin1Char('@')) ? typed : Endpoints.MailAccount;
    mail.To = Endpoints.SupportAddress;
    mail.Subject = MailSubject();

    // The body must be built before the reset below, since History reads both LoggerHistory and
    // FLogLinesSent.
    mail.Body = History(message, codeLineMark).join(QLatin1Char('\n'));
    // What this report carries is its own: the next one starts after it.
    LoggerHistory = QStringList{LoggerHistory.value(0, QStringLiteral("FFLOGGER HISTORY:"))};
    FLogLinesSent = FLog.Lines().size();

    // The report is kept on disk first, whole, so that it survives whatever happens to the mail.
    QStringList fileLines{QStringLiteral("To: ") + mail.To,
                          QStringLiteral("Subject: ") + mail.Subject,
                          QStringLiteral("USER NAME: ") + FForm.edName->text(),
                          QStringLiteral("USER E-MAIL: ") + typed, QString()};
    // The file starts with the To, Subject, name and e-mail lines and an empty entry. That entry
    // gives a blank line before the body.
    QString saveError;
    LastReportFile = SaveReport(fileLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + mail.Body +
                                    QLatin1Char('\n'),
                                &saveError);
    if (LastReportFile.isEmpty())
        FLog.AppendLine(QStringLiteral("The error report could not be saved: ") + saveError);

    const QString saved =
        LastReportFile.isEmpty()
            ? QStringLiteral("The report could not be saved (%1).").arg(saveError)
            : QStringLiteral("A copy is saved in\n%1").arg(QDir::toNativeSeparators(LastReportFile));
    QString mailError;
    // When no mail server is configured, SendMail is never called and mailError stays empty, so no
    // mailing failure is logged.
    if (Endpoints.MailConfigured() && SendMail(server, mail, &mailError)) {
        TellWhere(QStringLiteral("The error report was sent. Thank you.\n") + saved);
        return;
    }
    if (!mailError.isEmpty())
        FLog.AppendLine(QStringLiteral("The error report could not be mailed: ") + mailError);
    // OpenUrl reporting success means a mail program took the link. Because the link may hold only
    // the report's tail, the message asks for the saved file to be attached.
    if (FPrompts.OpenUrl(MailLink(message, codeLineMark, mail.Body, LastReportFile))) {
        TellWhere(QStringLiteral("Your mail program has the error report ready to send.\n") +
                  (LastReportFile.isEmpty()
                       ? saved
                       : QStringLiteral("The whole report is saved in\n%1\nPlease attach that "
                                        "file to the mail.")
                             .arg(QDir::toNativeSeparators(LastReportFile))));
        return;
    }
    // Nowhere to send it from: say where it is, so that it can be sent by hand.
    const QString where =
        LastReportFile.isEmpty()
            ? QStringLiteral("The report could not be saved either (%1).").arg(saveError)
            : QStringLiteral("The report is saved in\n%1\nPlease send that file to %2.")
                  .arg(QDir::toNativeSeparators(LastReportFile), Endpoints.SupportAddress);
    TellWhere(QStringLiteral("No mail program could be opened to send the error report.\n") +
              where);
}
