/*
 * Implements the prompt interface with real Qt dialogs: each call opens the dialog, blocks in its
 * modal loop and returns what the interface promises. OpenUrl is the one call with logic of its
 * own: for mail links it asks xdg-mime for a handler before passing the address to the desktop.
 * OpenUrlOrSay wraps OpenUrl and shows a warning when the desktop fails.
 */
#include "gui/UserPrompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>

int TUserPrompts::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

QMessageBox::StandardButton TUserPrompts::MessageBox(QWidget* parent, const QString& caption,
                                                     const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int TUserPrompts::Choose(QWidget* parent, const QString& caption, const QString& text,
                         QMessageBox::Icon icon, const QStringList& buttons, int escape) {
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    // made.size() is the index the button being added will get, so only the button at `escape`
    // gets the reject role. Example: {"Burn it", "Cancel"} with escape 1 makes Cancel the reject
    // and Escape button.
    for (const QString& b : buttons)
        made << box.addButton(b, made.size() == escape ? QMessageBox::RejectRole
                                                       : QMessageBox::AcceptRole);
    if (!made.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(made.first()));
    if (escape >= 0 && escape < made.size())
        box.setEscapeButton(made[escape]);
    box.exec();
    // When none of these buttons was pressed, indexOf gives -1 and the call answers `escape`,
    // which may itself be outside the list.
    const qsizetype pressed = made.indexOf(box.clickedButton());
    return pressed >= 0 ? static_cast<int>(pressed) : escape;
}

QStringList TUserPrompts::GetOpenFileNames(QWidget* parent, const QString& caption,
                                           const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

QString TUserPrompts::GetSaveFileName(QWidget* parent, const QString& caption, const QString& path,
                                      const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

QString TUserPrompts::GetExistingDirectory(QWidget* parent, const QString& caption,
                                           const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, caption, folder);
}

bool TUserPrompts::OpenUrl(const QUrl& url) {
    // The desktop hands a mail link to xdg-open and calls that a success even when no program
    // takes mail links; ask first which program would.
    if (url.scheme() == QStringLiteral("mailto")) {
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"),
                     QStringLiteral("x-scheme-handler/mailto")});
        // Empty output from xdg-mime means there is no default mail program, so the call reports
        // failure. If xdg-mime cannot start, runs longer than five seconds or crashes, the desktop
        // is asked anyway.
        if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
            query.readAllStandardOutput().trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(url);
}

bool OpenUrlOrSay(TUserPrompts& prompts, QWidget* parent, const QUrl& url) {
    if (prompts.OpenUrl(url))
        return true;
    // A file address is shown as a plain path, and any other address in its readable form.
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    prompts.MessageBox(parent, QStringLiteral("Ordavine"),
                       QStringLiteral("The desktop could not open\n") + shown, QMessageBox::Warning,
                       QMessageBox::Ok);
    return false;
}
