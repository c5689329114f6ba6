/*
 * Keeps each test inside a temporary home folder, starts the program when asked, and collects
 * every error it reports. SetUp must run before Start, because the environment and the QSettings
 * path must be in place before TApplication reads them. TearDown destroys the application while
 * the fixture's home folder still exists.
 */
#include "support/AppFixture.h"

#include "gui/ErrorReport.h"
#include "project/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>

void TAppFixture::SetUp() {
    ASSERT_TRUE(Home.isValid());
    qputenv("HOME", Home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (Home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (Home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (Home.path() + QStringLiteral("/.local/share")).toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + QStringLiteral("/.config"));
    // Every dialog the program opens is rejected. An error dialog first adds the text of its
    // lblErrorText label to Reports, so a test can check what a user would have read.
    Prompts.OnDialog = [this](QDialog& d) {
        if (d.objectName() == QStringLiteral("ErrorForm"))
            Reports << d.findChild<QLabel*>(QStringLiteral("lblErrorText"))->text();
        return int(QDialog::Rejected);
    };
}

void TAppFixture::Start() {
    App = std::make_unique<TApplication>(ProgramFolder, &Prompts);
    QObject::connect(App->Reporter.get(), &TErrorReporter::OnReport,
                     [this](const QString& message, const QString& mark) { Marks << message + QStringLiteral("|") + mark; });
}

void TAppFixture::WaitForRun() {
    // The App check ends the loop at once when Start was never called. WaitForMoreEvents blocks
    // until an event arrives, so the loop does not spin.
    while (App && Main().RunActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TAppFixture::TearDown() {
    App.reset();
}
