#pragma once
// Answers the program's modal questions in tests: dialogs get a scripted result (after an
// optional action that fills their fields), file dialogs return prepared lists, URLs are recorded.
// Handed to whatever asks (the application, a reporter) in place of the screen's prompts.
#include "gui/UserPrompts.h"

#include <QDialog>
#include "support/QtPrint.h"
#include <QList>
#include <functional>

class TScriptedPrompts : public TUserPrompts {
public:
    // Called with each dialog shown; returns the dialog's result. Default: Rejected.
    std::function<int(QDialog&)> OnDialog;
    QStringList DialogsShown; // object names, in order
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
    QStringList Messages;
    // A message with this text is shown as the real, modal dialog: the test's run goes on while
    // it is open, as it does for the user.
    QString RealMessageBoxFor;
    // Choose: the buttons offered each time, and the index answered (-1: Escape).
    QList<QStringList> ChoicesOffered;
    int ChoiceAnswer = -1;
    QList<QStringList> OpenFileAnswers;
    QString DirectoryAnswer;
    QStringList SaveFileAnswers; // taken one per save dialog; empty: cancelled
    QStringList SaveFileSuggested; // the path each save dialog suggested
    QList<QUrl> OpenedUrls;
    bool OpenUrlResult = true; // false: the desktop has nothing to open an address with

    int ExecDialog(QDialog& dialog) override {
        DialogsShown << dialog.objectName();
        return OnDialog ? OnDialog(dialog) : int(QDialog::Rejected);
    }
    QMessageBox::StandardButton MessageBox(QWidget* parent, const QString&, const QString& text, QMessageBox::Icon,
                                           QMessageBox::StandardButtons buttons) override {
        Messages << text;
        if (!RealMessageBoxFor.isEmpty() && text == RealMessageBoxFor)
            return TUserPrompts::MessageBox(parent, QString(), text, QMessageBox::Question, buttons);
        return Answer;
    }
    int Choose(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
               const QStringList& buttons, int escape) override {
        Messages << text;
        ChoicesOffered << buttons;
        return ChoiceAnswer >= 0 ? ChoiceAnswer : escape;
    }
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&, const QString&) override {
        return OpenFileAnswers.isEmpty() ? QStringList() : OpenFileAnswers.takeFirst();
    }
    QString GetSaveFileName(QWidget*, const QString&, const QString& path, const QString&) override {
        SaveFileSuggested << path;
        return SaveFileAnswers.isEmpty() ? QString() : SaveFileAnswers.takeFirst();
    }
    QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return DirectoryAnswer; }
    bool OpenUrl(const QUrl& url) override {
        OpenedUrls << url;
        return OpenUrlResult;
    }
};
