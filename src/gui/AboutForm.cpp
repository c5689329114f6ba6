/*
 * Builds the about dialog as one vertical stack: a logo read from the program folder, a fixed
 * version label, two clickable link labels and an OK button. Link clicks go through the prompts
 * object passed in. Each label's handler keeps that object by reference, so it must outlive the
 * dialog.
 */
#include "gui/AboutForm.h"

#include "gui/UserPrompts.h"
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QLabel* LinkLabel(TUserPrompts& prompts, QWidget* parent, const char* name, const QString& caption,
                  const QString& address) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // The address is HTML-escaped and used as both the target and the visible text, so an address
    // with "&" shows correctly, while the caption goes into the rich text as it is.
    l->setText(QStringLiteral("%1 <a href=\"%2\">%2</a>").arg(caption, address.toHtmlEscaped()));
    l->setTextFormat(Qt::RichText);
    // The connection's context is the parent, so the handler is disconnected when the dialog is
    // destroyed.
    QObject::connect(l, &QLabel::linkActivated, parent, [&prompts, parent](const QString& link) {
        OpenUrlOrSay(prompts, parent, QUrl(link));
    });
    return l;
}
} // namespace

TAboutForm::TAboutForm(TUserPrompts& prompts, const QString& programFolder, const QString& homePage,
                       const QString& supportPage, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Ordavine"));
    auto* layout = new QVBoxLayout(this);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    // The folder is joined with no separator added, so it must end with one; if the file is
    // missing, the label shows no picture.
    imgLogo->setPixmap(QPixmap(programFolder + QStringLiteral("ordavine-logo.bmp")));
    imgLogo->setAlignment(Qt::AlignCenter);
    layout->addWidget(imgLogo);
    lblVersion = new QLabel(QStringLiteral("Version 1.0"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    layout->addWidget(lblVersion);
    layout->addWidget(
        LinkLabel(prompts, this, "lblHomePage", QStringLiteral("Home page:"), homePage));
    layout->addWidget(
        LinkLabel(prompts, this, "lblSupport", QStringLiteral("Support:"), supportPage));
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    // The box has only an accept button, so OK closes the dialog as accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
