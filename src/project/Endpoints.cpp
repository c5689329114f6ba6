/*
 * Fills one TEndpoints from INI files, the program folder's first and the user's second; each key
 * a later file holds replaces the earlier value, and every other value stays.
 */
#include "project/Endpoints.h"

#include <QFileInfo>
#include <QSettings>

void ReadEndpointsFile(const QString& fileName, TEndpoints& e) {
    // A file that is not there, or is not a regular file, changes nothing.
    if (!QFileInfo(fileName).isFile())
        return;
    QSettings ini(fileName, QSettings::IniFormat);
    // Only keys present in the file are taken, with the spaces around their value trimmed.
    auto read = [&ini](const char* key, QString& value) {
        const QString k = QString::fromLatin1(key);
        if (ini.contains(k))
            value = ini.value(k).toString().trimmed();
    };
    read("Web/OnlineGuide", e.OnlineGuide);
    read("Web/Support", e.SupportPage);
    read("Web/HomePage", e.HomePage);
    read("Mail/Host", e.MailHost);
    read("Mail/Account", e.MailAccount);
    read("Mail/Password", e.MailPassword);
    read("Mail/SupportAddress", e.SupportAddress);
    read("Mail/CaFile", e.MailCaFile);
    if (ini.contains(QStringLiteral("Mail/Port"))) {
        bool ok = false;
        const int port = ini.value(QStringLiteral("Mail/Port")).toInt(&ok);
        // A port that is not a number or lies outside 1..65535, such as "0" or "70000", leaves the
        // earlier value.
        if (ok && port > 0 && port < 65536)
            e.MailPort = port;
    }
}

TEndpoints LoadEndpoints(const QString& programFolder, const QString& userConfigFolder) {
    TEndpoints e;
    ReadEndpointsFile(programFolder + QStringLiteral("endpoints.ini"), e);
    if (!userConfigFolder.isEmpty())
        ReadEndpointsFile(userConfigFolder + QStringLiteral("/Parvenor/endpoints.ini"), e);
    return e;
}
