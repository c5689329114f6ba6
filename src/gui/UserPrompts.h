#pragma once
// Every modal question, dialog and shell request of the program goes through this interface so
// that tests can answer without a screen. This class shows the real dialogs; the host hands the
// prompts in use to every window (TGuiContext).
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDialog;
class QWidget;

class TUserPrompts {
public:
    virtual ~TUserPrompts() = default;
    // Shows a dialog modally and returns its result (QDialog::Accepted / Rejected).
    virtual int ExecDialog(QDialog& dialog);
    virtual QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& caption,
                                                   const QString& text, QMessageBox::Icon icon,
                                                   QMessageBox::StandardButtons buttons);
    // A message whose buttons are the program's own words ("Details…", "Burn it", "Delete it");
    // returns the index of the button pressed. The first is the default; Escape and the close
    // box answer `escape`.
    virtual int Choose(QWidget* parent, const QString& caption, const QString& text,
                       QMessageBox::Icon icon, const QStringList& buttons, int escape);
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& caption,
                                         const QString& folder, const QString& filter);
    // The file to save to; empty when cancelled. The dialog asks before replacing a file.
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& path,
                                    const QString& filter);
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                         const QString& folder);
    virtual bool OpenUrl(const QUrl& url);
};

// Asks the desktop to open an address; when it cannot, says so in a message naming the address.
bool OpenUrlOrSay(TUserPrompts& prompts, QWidget* parent, const QUrl& url);
