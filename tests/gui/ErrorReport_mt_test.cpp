/*
 * Tests the error reporter. Each ReportError shows the error dialog through scripted prompts. On
 * Send, the reporter builds a report from the logger history and the action log, then mails it to
 * an SMTP server on loopback over STARTTLS. When it cannot mail it, it opens a mailto link
 * instead, and the tests check the saved file that the link names. The fixture holds the log
 * window, the error dialog, the prompts and the endpoints; each test fills the endpoints before
 * calling Make. The server is a script run as a child process that writes every accepted mail, its
 * envelope and each login attempt into a folder the test reads back.
 */
#include "gui/ErrorReport.h"
#include "gui/EventsLog.h"
#include "gui/GuiContext.h"
#include "support/Clips.h"
#include "support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The real SMTP server of Debian's python3-aiosmtpd, on loopback, for the life of one test.
class TSmtpServer {
public:
    // options: "refuse" (every recipient is refused, 550), "tls CERT KEY" (STARTTLS offered and
    // required for the login).
    explicit TSmtpServer(const QString& outDir, const QStringList& options = {}) : FOut(outDir) {
        // The script gets its output folder and the same account and password that
        // MakeWithMailServer gives the reporter; any options follow them.
        QStringList args{QStringLiteral(ORDAVINE_SOURCE_DIR "/tests/support/smtp_server.py"), outDir,
                         QStringLiteral("reports@ordavine.test"), QStringLiteral("qwertzui")};
        args << options;
        FProcess.start(QStringLiteral("/usr/bin/python3"), args);
        // The server's first output line is its port. If it fails to start or says nothing within
        // the timeouts, Port stays 0, which every test checks with ASSERT_GT before going on.
        if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(20000))
            Port = FProcess.readLine().trimmed().toInt();
    }
    // Closes the server's input and waits up to 5 s for it to end, killing it otherwise; the last
    // wait collects the process either way.
    ~TSmtpServer() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    // One .eml file per accepted mail, read in file-name order. A folder with no mails gives an
    // empty list, which the refusal tests rely on.
    QStringList Messages() const {
        QStringList out;
        const QStringList names = QDir(FOut).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (const QString& n : names) {
            QFile f(FOut + QLatin1Char('/') + n);
            // A file that cannot be opened reads as empty rather than failing the test here.
            f.open(QIODevice::ReadOnly);
            out << QString::fromUtf8(f.readAll());
        }
        return out;
    }
    // The AUTH attempts the server saw, one line each ("AUTH LOGIN tls=True").
    QString AuthLog() const {
        QFile f(FOut + QStringLiteral("/auth.log"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // The envelope record of the n-th accepted mail, counted from 1, as Envelope(1) for mails[0]
    // shows.
    QString Envelope(int n) const {
        QFile f(FOut + QStringLiteral("/%1.env").arg(n));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // Zero until the server has printed its port.
    int Port = 0;

private:
    QString FOut;
    QProcess FProcess;
};

// A self-signed certificate for 127.0.0.1, made with the openssl command; returns {cert, key}.
QStringList MakeCertificate(const QString& dir) {
    const QString cert = dir + QStringLiteral("/cert.pem"), key = dir + QStringLiteral("/key.pem");
    const TProcessResult r =
        RunProcess(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                    QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // An empty list on any failure; callers assert two entries.
    return r.Ok() ? QStringList{cert, key} : QStringList();
}

// Empty when the file cannot be opened.
QString ReadText(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// The body starts after the first blank line (CR LF CR LF). A final CR LF is dropped first so the
// split does not end with an empty line.
QStringList BodyLines(const QString& mail) {
    const qsizetype split = mail.indexOf(QStringLiteral("\r\n\r\n"));
    QString body = mail.mid(split + 4);
    if (body.endsWith(QStringLiteral("\r\n")))
        body.chop(2);
    return body.split(QStringLiteral("\r\n"));
}

// Searches only the header block, before the first blank line, and returns the first line that
// begins with exactly "Name: "; it returns empty when no line does.
QString Header(const QString& mail, const QString& name) {
    for (const QString& line : mail.left(mail.indexOf(QStringLiteral("\r\n\r\n"))).split(QStringLiteral("\r\n")))
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    return QString();
}

// Reporter is declared after the objects it is built from, so it is destroyed before them.
struct TReporterFixture : ::testing::Test {
    TLogForm Log;
    TErrorForm Form;
    TScriptedPrompts Prompts;
    TEndpoints Endpoints;
    std::unique_ptr<TErrorReporter> Reporter;
    QTemporaryDir ReportDir;

    // Reads the endpoints as they stand, so tests set Endpoints before calling it. Reports are
    // saved below the test's own temporary folder.
    void Make() {
        Reporter = std::make_unique<TErrorReporter>(Log, Form, Prompts, Endpoints);
        Reporter->ReportFolder = ReportDir.path() + QStringLiteral("/Parvenor/Ordavine");
    }
    // The program's windows log and report through their context; here, straight to the two.
    void AppendEventsLog(const QString& line) {
        // A context is built for each call over the prompts, the log and the current reporter, so
        // Make must have run first.
        TGuiContext{Prompts, &Log, Reporter.get()}.AppendLog(line);
    }
    void ReportError(const QString& message, const QString& mark) {
        TGuiContext{Prompts, &Log, Reporter.get()}.ReportError(message, mark);
    }
    // The reporter, sending through the test server on loopback with the report account.
    void MakeWithMailServer(int port) {
        // All four mail settings point at the loopback server and its login, and SupportAddress is
        // the recipient.
        Endpoints.MailHost = QStringLiteral("127.0.0.1");
        Endpoints.MailPort = port;
        Endpoints.MailAccount = QStringLiteral("reports@ordavine.test");
        Endpoints.MailPassword = QStringLiteral("qwertzui");
        Endpoints.SupportAddress = QStringLiteral("support@ordavine.test");
        Make();
    }
    void AnswerSend(const QString& name, const QString& email, const QString& details) {
        // Captured by value, so the strings outlive this call. The dialog's fields are found by
        // object name and the dialog is accepted, which is the user pressing Send; renaming those
        // widgets breaks every sending test.
        Prompts.OnDialog = [=](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(name);
            d.findChild<QLineEdit*>(QStringLiteral("edEmail"))->setText(email);
            d.findChild<QPlainTextEdit*>(QStringLiteral("memDetails"))->setPlainText(details);
            return int(QDialog::Accepted);
        };
    }
};

} // namespace

TEST_F(TReporterFixture, SendsReportsOverSmtpWithTheirHistory) {
    QTemporaryDir dir;
    const QStringList cert = MakeCertificate(dir.path());
    ASSERT_EQ(cert.size(), 2);
    TSmtpServer server(dir.path(), {QStringLiteral("tls"), cert[0], cert[1]});
    ASSERT_GT(server.Port, 0);
    // The self-signed certificate is given to the reporter as its CA file so the server's
    // certificate is accepted.
    Endpoints.MailCaFile = cert[0];
    MakeWithMailServer(server.Port);
    // Logger entries show in the report as "#42.3: message", from the first and third arguments.
    Reporter->FFLoggerLog(42, QStringLiteral("[mpeg @ 0x1] probe failed"), 3);
    AppendEventsLog(QStringLiteral("first action"));

    // No "@": the report account sends; a name and two lines of details.
    AnswerSend(QStringLiteral("Ann"), QStringLiteral("ann at home"), QStringLiteral("It broke.\nTwice."));
    ReportError(QStringLiteral("Error loading file"), QStringLiteral("CLM_DecoderLoadFile"));
    // With "@" the typed address sends, as typed; empty name and details add no lines.
    AppendEventsLog(QStringLiteral("second action"));
    AnswerSend(QString(), QStringLiteral("bob@example.org"), QString());
    ReportError(QStringLiteral("Building DVD structure"), QStringLiteral("CLM_dvdauthor"));

    const QStringList mails = server.Messages();
    ASSERT_EQ(mails.size(), 2);
    // The typed address has no "@", so the first mail goes out from the report account, with a
    // login.
    EXPECT_TRUE(server.Envelope(1).contains(QStringLiteral("MAIL FROM:reports@ordavine.test")));
    EXPECT_TRUE(server.Envelope(1).contains(QStringLiteral("RCPT TO:support@ordavine.test")));
    EXPECT_TRUE(server.Envelope(1).contains(QStringLiteral("AUTH:True")));
    // The second mail's envelope sender is the address typed in the dialog.
    EXPECT_TRUE(server.Envelope(2).contains(QStringLiteral("MAIL FROM:bob@example.org")));
    EXPECT_EQ(Header(mails[0], QStringLiteral("Subject")), QStringLiteral("ERROR REPORT | Ordavine"));
    EXPECT_EQ(Header(mails[1], QStringLiteral("From")), QStringLiteral("bob@example.org"));

    const QString sep(25, QLatin1Char('-'));
    const QStringList first{QStringLiteral("FFLOGGER HISTORY:"),
                            QStringLiteral("#42.3: [mpeg @ 0x1] probe failed"),
                            sep,
                            QStringLiteral("ACTION HISTORY:"),
                            QStringLiteral("first action"),
                            sep,
                            QStringLiteral("LAST ERROR MESSAGE: Error loading file"),
                            QStringLiteral("CODE LINE MARK: CLM_DecoderLoadFile"),
                            QStringLiteral("USER NAME: Ann"),
                            QStringLiteral("PROBLEM DETAILS:"),
                            QStringLiteral("It broke."),
                            QStringLiteral("Twice.")};
    // The body runs in a fixed order: the logger history, a 25-dash line, the action history,
    // another dash line, then the error message and its mark. The name and details follow only
    // when they were given.
    EXPECT_EQ(BodyLines(mails[0]), first);
    // The second report holds only its own history: nothing of the first one's.
    const QStringList second{QStringLiteral("FFLOGGER HISTORY:"),
                             sep,
                             QStringLiteral("ACTION HISTORY:"),
                             QStringLiteral("second action"),
                             sep,
                             QStringLiteral("LAST ERROR MESSAGE: Building DVD structure"),
                             QStringLiteral("CODE LINE MARK: CLM_dvdauthor")};
    // Both histories are emptied by each report, so the second mail lists only the action logged
    // after the first.
    EXPECT_EQ(BodyLines(mails[1]), second);
    // A mail that was sent opens no link.
    EXPECT_TRUE(Prompts.OpenedUrls.isEmpty());
    // Each "Send" ends saying that it was sent and where its copy is, with a way to the folder.
    ASSERT_EQ(Prompts.Messages.size(), 2);
    EXPECT_TRUE(Prompts.Messages[1].startsWith(QStringLiteral("The error report was sent.")));
    EXPECT_TRUE(Prompts.Messages[1].contains(Reporter->LastReportFile));
    EXPECT_EQ(Prompts.ChoicesOffered[1], (QStringList{QStringLiteral("OK"), QStringLiteral("Open Folder")}));
    // Both logins ran under TLS.
    EXPECT_EQ(server.AuthLog().count(QStringLiteral("tls=True\n")), 2);
    EXPECT_FALSE(server.AuthLog().contains(QStringLiteral("tls=False")));
}

// The report server without STARTTLS: the password would travel in clear, so nothing is sent.
// The report is not lost: it is saved, and the mail link names the file.
TEST_F(TReporterFixture, PasswordIsNeverSentWithoutTls) {
    QTemporaryDir dir;
    // Started without options, the server offers no STARTTLS.
    TSmtpServer server(dir.path());
    ASSERT_GT(server.Port, 0);
    MakeWithMailServer(server.Port);
    AnswerSend(QString(), QString(), QString());
    ReportError(QStringLiteral("Building DVD structure"), QStringLiteral("CLM_dvdauthor"));
    EXPECT_TRUE(server.Messages().isEmpty());
    // The reporter stops before AUTH, so the server never records a login attempt.
    EXPECT_EQ(server.AuthLog(), QString()) << "no login was tried in clear";
    // It falls back to the link once, and the link's body points to the saved copy.
    ASSERT_EQ(Prompts.OpenedUrls.size(), 1);
    ASSERT_FALSE(Reporter->LastReportFile.isEmpty());
    const QString body =
        QUrlQuery(Prompts.OpenedUrls[0]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains(Reporter->LastReportFile));
    // The failure to mail goes into the events log as well.
    EXPECT_TRUE(
        Log.Lines().join(QLatin1Char('\n')).contains(QStringLiteral("could not be mailed")));
}

// No mail account (the default): "Send" saves the whole report, every field of it, and opens a
// mail link that carries the report's end within a safe length and names the saved file.
TEST_F(TReporterFixture, SendWithoutMailAccountSavesTheReportAndLinksIt) {
    // MailHost stays unset here, so nothing is mailed.
    Endpoints.SupportAddress = QStringLiteral("support@ordavine.test");
    Make();
    // 300 logger lines make the report longer than a mail link may be.
    for (int i = 0; i < 300; ++i) // a long history: the link cannot carry it all
        Reporter->FFLoggerLog(7, QStringLiteral("[h264 @ 0x5] decode_slice_header error %1").arg(i),
                              3);
    AppendEventsLog(QStringLiteral("Added 3 titles"));
    AnswerSend(QStringLiteral("Ann Lee"), QStringLiteral("ann@example.org"),
               QStringLiteral("Froze at 40%.\nTwice."));
    ReportError(QStringLiteral("Error creating DVD Menu"), QStringLiteral("CLM_spumux"));

    const QString file = Reporter->LastReportFile;
    ASSERT_TRUE(
        file.startsWith(ReportDir.path() + QStringLiteral("/Parvenor/Ordavine/ErrorReport-")))
        << file.toStdString();
    // The saved file is plain text with "\n" line ends.
    const QStringList lines = ReadText(file).split(QLatin1Char('\n'));
    const QString sep(25, QLatin1Char('-'));
    // The file starts with To, Subject, name and e-mail lines and a blank line before the report
    // proper.
    const QStringList head{QStringLiteral("To: support@ordavine.test"),
                           QStringLiteral("Subject: ERROR REPORT | Ordavine"),
                           QStringLiteral("USER NAME: Ann Lee"),
                           QStringLiteral("USER E-MAIL: ann@example.org"),
                           QString(),
                           QStringLiteral("FFLOGGER HISTORY:"),
                           QStringLiteral("#7.3: [h264 @ 0x5] decode_slice_header error 0")};
    EXPECT_EQ(lines.mid(0, head.size()), head);
    const QStringList tail{sep,
                           QStringLiteral("ACTION HISTORY:"),
                           QStringLiteral("Added 3 titles"),
                           sep,
                           QStringLiteral("LAST ERROR MESSAGE: Error creating DVD Menu"),
                           QStringLiteral("CODE LINE MARK: CLM_spumux"),
                           QStringLiteral("USER NAME: Ann Lee"),
                           QStringLiteral("PROBLEM DETAILS:"),
                           QStringLiteral("Froze at 40%."),
                           QStringLiteral("Twice."),
                           QString()};
    // The empty last entry is there because the file ends with a newline.
    EXPECT_EQ(lines.mid(lines.size() - tail.size()), tail);
    // The head's last line is the first of the 300 history lines, hence head.size() - 1.
    EXPECT_EQ(lines.size(), head.size() - 1 + 300 + tail.size());

    ASSERT_EQ(Prompts.OpenedUrls.size(), 1);
    const QUrl link = Prompts.OpenedUrls[0];
    // The encoded link stays within the reporter's own byte limit.
    EXPECT_LE(link.toEncoded().size(), TErrorReporter::kMaxMailLinkBytes);
    const QString body = QUrlQuery(link).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The link's body begins with a one-line summary, then carries the report's end.
    EXPECT_TRUE(body.startsWith(QStringLiteral(
        "Error creating DVD Menu ;CODE LINE MARK:CLM_spumux;  YOUR COMMENT (DETAILS):")));
    EXPECT_TRUE(body.contains(file));
    EXPECT_TRUE(body.endsWith(
        QStringLiteral("LAST ERROR MESSAGE: Error creating DVD Menu\nCODE LINE MARK: CLM_spumux\n"
                       "USER NAME: Ann Lee\nPROBLEM DETAILS:\nFroze at 40%.\nTwice.")));
    EXPECT_TRUE(body.contains(QStringLiteral("[... earlier lines are in the saved file ...]")));
    // The oldest history line is cut from the link, and a notice in the body says so.
    EXPECT_FALSE(body.contains(QStringLiteral("error 0\n")));

    // A short report goes into the link whole; a second report gets a file of its own.
    // The message after the mail link names the saved file; "Open Folder" opens its folder.
    ASSERT_EQ(Prompts.Messages.size(), 1);
    EXPECT_TRUE(Prompts.Messages[0].startsWith(
        QStringLiteral("Your mail program has the error report ready to send.")));
    EXPECT_TRUE(Prompts.Messages[0].contains(file));
    // Answer 1 picks "Open Folder" in the message after the next report.
    Prompts.ChoiceAnswer = 1;
    ReportError(QStringLiteral("x"), QStringLiteral("CLM_Snapshot"));
    // Each report is saved under a new file name.
    EXPECT_NE(Reporter->LastReportFile, file);
    // The second report is short, so its link is opened and then the folder, making three URLs in
    // all.
    ASSERT_EQ(Prompts.OpenedUrls.size(), 3); // the first link, the second, then the folder
    EXPECT_EQ(Prompts.OpenedUrls[2], QUrl::fromLocalFile(ReportDir.path() + QStringLiteral("/Parvenor/Ordavine")));
    const QString second =
        QUrlQuery(Prompts.OpenedUrls[1]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The short report goes in whole, history heading included, with no notice of cut lines.
    EXPECT_TRUE(second.contains(QStringLiteral("\n\nFFLOGGER HISTORY:\n")));
    EXPECT_FALSE(second.contains(QStringLiteral("earlier lines")));
}

// No mail program: the user is told where the saved report is; an unwritable report folder is
// said as well rather than passed over.
TEST_F(TReporterFixture, MailProgramThatCannotBeOpenedPointsToTheSavedFile) {
    Endpoints.SupportAddress = QStringLiteral("support@ordavine.test");
    Make();
    // Opening any URL now fails, as with no mail program.
    Prompts.OpenUrlResult = false;
    AnswerSend(QString(), QString(), QString());
    ReportError(QStringLiteral("Error making snapshot"), QStringLiteral("CLM_Snapshot"));
    ASSERT_EQ(Prompts.Messages.size(), 1);
    ASSERT_FALSE(Reporter->LastReportFile.isEmpty());
    // The message names both the saved file and the support address, so the user can send it by
    // hand.
    EXPECT_TRUE(Prompts.Messages[0].contains(Reporter->LastReportFile));
    EXPECT_TRUE(Prompts.Messages[0].contains(QStringLiteral("support@ordavine.test")));

    // An ordinary file where the report folder's parent should be, so the folder cannot be made.
    QFile blocker(ReportDir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Reporter->ReportFolder = blocker.fileName() + QStringLiteral("/reports"); // below a file
    ReportError(QStringLiteral("Error making snapshot"), QStringLiteral("CLM_Snapshot"));
    // LastReportFile is emptied when saving fails, so it never points at a file that does not
    // exist.
    EXPECT_TRUE(Reporter->LastReportFile.isEmpty());
    ASSERT_EQ(Prompts.Messages.size(), 2);
    EXPECT_TRUE(Prompts.Messages[1].contains(QStringLiteral("could not be saved")));
}

TEST_F(TReporterFixture, RefusedServerOpensAnEncodedMailLink) {
    Endpoints.MailHost = QStringLiteral("127.0.0.1");
    // The connection is refused, so the reporter falls back to the link.
    Endpoints.MailPort = 1; // nothing listens there
    Endpoints.MailAccount = QStringLiteral("reports@ordavine.test");
    Endpoints.SupportAddress = QStringLiteral("support@ordavine.test");
    Make();
    AnswerSend(QString(), QString(), QString());
    // "&", "#", "?" and the line break must be percent-encoded, or they would split the query or
    // start a fragment.
    const QString message = QStringLiteral("Cannot open a&b #1?.mpg\nsecond line");
    ReportError(message, QStringLiteral("CLM_FFPlayerOpen"));
    ASSERT_EQ(Prompts.OpenedUrls.size(), 1);
    const QUrl link = Prompts.OpenedUrls[0];
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    // The support address is the mailto path, not a query item.
    EXPECT_EQ(link.path(), QStringLiteral("support@ordavine.test"));
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("ERROR REPORT | Ordavine"));
    EXPECT_TRUE(
        query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
            .startsWith(
                message +
                QStringLiteral(" ;CODE LINE MARK:CLM_FFPlayerOpen;  YOUR COMMENT (DETAILS):")));
    // No fragment shows that the "#" in the message was encoded.
    EXPECT_FALSE(link.hasFragment());
}

TEST_F(TReporterFixture, ServerRefusingTheReportOpensTheMailLinkAndStoresNothing) {
    // The server is up and takes the login, but refuses the mail (550): the report is not lost,
    // it goes to the mail link as when no server answers.
    QTemporaryDir dir;
    const QStringList cert = MakeCertificate(dir.path());
    ASSERT_EQ(cert.size(), 2);
    // The server takes the TLS login but refuses every recipient with 550.
    TSmtpServer server(dir.path(),
                       {QStringLiteral("refuse"), QStringLiteral("tls"), cert[0], cert[1]});
    Endpoints.MailCaFile = cert[0];
    ASSERT_GT(server.Port, 0);
    MakeWithMailServer(server.Port);
    AnswerSend(QString(), QString(), QString());
    ReportError(QStringLiteral("Building DVD structure"), QStringLiteral("CLM_dvdauthor"));
    // Nothing is stored, and the link carries the report as when no server answers.
    EXPECT_TRUE(server.Messages().isEmpty());
    ASSERT_EQ(Prompts.OpenedUrls.size(), 1);
    EXPECT_EQ(Prompts.OpenedUrls[0].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(QUrlQuery(Prompts.OpenedUrls[0])
                    .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Building DVD structure ;CODE LINE MARK:CLM_dvdauthor;")));
}

// With only a support address set, the link opens without any try at a server.
TEST_F(TReporterFixture, NoMailServerConfiguredGoesStraightToTheLink) {
    Endpoints.SupportAddress = QStringLiteral("support@ordavine.test");
    Make();
    AnswerSend(QString(), QString(), QString());
    ReportError(QStringLiteral("x"), QStringLiteral("CLM_Snapshot"));
    EXPECT_EQ(Prompts.OpenedUrls.size(), 1);
}

TEST_F(TReporterFixture, CancelSendsNothingAndKeepsHistory) {
    Make();
    // A copy of the logger history taken before the report.
    const QStringList before = Reporter->LoggerHistory;
    Prompts.OnDialog = [](QDialog&) { return int(QDialog::Rejected); };
    ReportError(QStringLiteral("Error making snapshot"), QStringLiteral("CLM_Snapshot"));
    // Cancel leaves the history in place for the next report.
    EXPECT_EQ(Reporter->LoggerHistory, before);
    EXPECT_TRUE(Prompts.OpenedUrls.isEmpty());
    // The dialog still shows the message, and it is the only dialog shown.
    EXPECT_EQ(Form.lblErrorText->text(), QStringLiteral("Error making snapshot"));
    EXPECT_EQ(Prompts.DialogsShown, QStringList{QStringLiteral("ErrorForm")});
}

TEST_F(TReporterFixture, ReportFromAnotherThreadRunsOnTheGuiThreadWhileTheCallerWaits) {
    Make();
    QThread* dialogThread = nullptr;
    Prompts.OnDialog = [&](QDialog&) {
        dialogThread = QThread::currentThread();
        return int(QDialog::Rejected);
    };
    bool returned = false;
    // The worker logs and reports through the same fixture calls as the tests on the GUI thread.
    QThread* worker = QThread::create([&] {
        AppendEventsLog(QStringLiteral("from worker"));
        ReportError(QStringLiteral("Conversion terminated with error: x"), QStringLiteral("CLM_Terminate"));
        returned = true;
    });
    worker->start();
    // The report is carried out on the GUI thread while the worker is blocked in ReportError.
    // Without processing events here, neither thread would go on.
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    delete worker;
    EXPECT_TRUE(returned);
    // The dialog ran on the thread that runs the test, not the worker.
    EXPECT_EQ(dialogThread, QThread::currentThread());
    // The worker's log line reached the log window.
    EXPECT_EQ(Log.Lines(), QStringList{QStringLiteral("from worker")});
}
