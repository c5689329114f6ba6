#pragma once
// The about box: the logo, the version and the links to the home and support pages.
#include <QDialog>

class QLabel;
class TUserPrompts;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // prompts: what opens the links (and says when the desktop cannot).
    TAboutForm(TUserPrompts& prompts, const QString& programFolder, const QString& homePage,
               const QString& supportPage, QWidget* parent = nullptr);
    QLabel* lblVersion = nullptr;
    QLabel* imgLogo = nullptr;
};
