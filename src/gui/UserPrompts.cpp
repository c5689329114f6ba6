#include "gui/UserPrompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

int TUserPrompts::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

QMessageBox::StandardButton TUserPrompts::MessageBox(QWidget* parent, const QString& caption,
                                                     const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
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
    return QDesktopServices::openUrl(url);
}

bool OpenUrlOrSay(TUserPrompts& prompts, QWidget* parent, const QUrl& url) {
    if (prompts.OpenUrl(url))
        return true;
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    prompts.MessageBox(parent, QStringLiteral("Ordavine"),
                       QStringLiteral("The desktop could not open\n") + shown, QMessageBox::Warning,
                       QMessageBox::Ok);
    return false;
}
