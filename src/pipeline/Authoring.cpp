#include "pipeline/Authoring.h"

#include "pipeline/ExternalProgram.h"
#include "project/Estimate.h"

#include <QFileInfo>

namespace {
QString TitleVob(const QString& w, int i, const QStringList& chapters, const QString& rest) {
    QString line = QStringLiteral("<vob file=\"") +
                   XmlAttr(w + QStringLiteral("/title%1.mpg").arg(i)) + QLatin1Char('"');
    if (i - 1 < chapters.size() && !chapters[i - 1].isEmpty())
        line += QStringLiteral(" chapters=\"") + chapters[i - 1] + QLatin1Char('"');
    return line + rest + QStringLiteral("/>");
}
} // namespace

QStringList DvdauthorXmlLines(int n, const QString& w, const TMenuLayout* menu,
                              const QStringList& chapters) {
    QStringList l;
    l << QStringLiteral("<dvdauthor dest=\"") + XmlAttr(w + QStringLiteral("/dvd_out")) +
             QStringLiteral("\">");
    if (menu) {
        l << QStringLiteral("<vmgm>") << QStringLiteral("<menus>")
          << QStringLiteral("<pgc entry=\"title\">")
          << QStringLiteral("<post>jump titleset 1 menu;</post>") << QStringLiteral("</pgc>")
          << QStringLiteral("</menus>") << QStringLiteral("</vmgm>") << QStringLiteral("<titleset>")
          << QStringLiteral("<menus>");
        const int pages = static_cast<int>(menu->Pages.size());
        for (int p = 0; p < pages; ++p) {
            l << (p == 0 ? QStringLiteral("<pgc entry=\"root\">") : QStringLiteral("<pgc>"));
            if (p == 0 && pages > 1) {
                // A title ends with "call menu", which always lands on the root menu: g1 names the
                // page that holds the title's button, and is used up on the way there.
                QString pre = QStringLiteral("<pre>");
                for (int q = 2; q <= pages; ++q)
                    pre += QStringLiteral(" if (g1 eq %1) { g1 = 0; jump menu %1; }").arg(q);
                l << pre + QStringLiteral(" </pre>");
            }
            for (const TMenuButton& b : menu->Pages[p].Buttons) {
                QString command;
                if (b.Kind == TMenuButton::TKind::Title)
                    command = QStringLiteral("jump title %1;").arg(b.Title);
                else
                    command = QStringLiteral("jump menu %1;")
                                  .arg(b.Kind == TMenuButton::TKind::Next ? p + 2 : p);
                l << QStringLiteral("<button name=\"%1\"> %2 </button>")
                         .arg(MenuButtonName(b), command);
            }
            l << QStringLiteral("<vob file=\"") +
                     XmlAttr(MenuPageFile(w, QStringLiteral("menu"), p, QStringLiteral("mpg"))) +
                     QStringLiteral("\" pause=\"inf\"/>")
              << QStringLiteral("</pgc>");
        }
        l << QStringLiteral("</menus>") << QStringLiteral("<titles>");
        for (int i = 1; i <= n; ++i) {
            const int page = menu->PageOfTitle(i);
            l << QStringLiteral("<pgc>")
              << TitleVob(w, i, chapters, QStringLiteral("  pause=\"3\""))
              << (page > 0 ? QStringLiteral("<post> g1 = %1; call menu; </post>").arg(page + 1)
                           : QStringLiteral("<post> call menu; </post>"))
              << QStringLiteral("</pgc>");
        }
    } else {
        // No menus at all: the first-play chain starts title 1; each title jumps on to the next.
        l << QStringLiteral("<vmgm>") << QStringLiteral("<fpc>jump title 1;</fpc>")
          << QStringLiteral("</vmgm>") << QStringLiteral("<titleset>")
          << QStringLiteral("<titles>");
        for (int i = 1; i <= n; ++i)
            l << QStringLiteral("<pgc>") << TitleVob(w, i, chapters, QString())
              << (i < n ? QStringLiteral("<post> jump title %1; </post>").arg(i + 1)
                        : QStringLiteral("<post> exit; </post>"))
              << QStringLiteral("</pgc>");
    }
    l << QStringLiteral("</titles>") << QStringLiteral("</titleset>")
      << QStringLiteral("</dvdauthor>");
    return l;
}

QString ChapterList(qint64 lengthUs, int intervalMinutes) {
    if (intervalMinutes <= 0 || lengthUs <= qint64(intervalMinutes) * 60'000'000)
        return QString();
    QStringList marks;
    for (qint64 s = 0; s * 1'000'000 < lengthUs; s += qint64(intervalMinutes) * 60)
        marks << QStringLiteral("%1:%2:%3")
                     .arg(s / 3600)
                     .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'));
    return marks.join(QLatin1Char(','));
}

int AuthoringTimerInterval(qint64 elapsedMilliseconds) {
    const qint64 totalSeconds = std::max<qint64>(0, elapsedMilliseconds / 1000);
    const qint64 hours = (totalSeconds / 3600) % 24;
    const qint64 s = hours * 3600 + (totalSeconds / 60 % 60) * 60 + totalSeconds % 60;
    return static_cast<int>(RoundHalfEven(double(s) / 3 / 98 * 1000));
}

TStepResult AuthorDvd(const QString& w, int titleCount, const TVideoStandard& videoStandard,
                      const TMenuLayout* menu, const QStringList& chapters,
                      const std::atomic<bool>* cancel) {
    TStepResult r;
    const QString xml = w + QStringLiteral("/dvdauthor.xml");
    const QString program = FindExternalProgram(QStringLiteral("dvdauthor"));
    const QString& standard = videoStandard.Name;
    const QStringList args{QStringLiteral("-x"), xml};
    if (!WriteCrLfFile(xml, DvdauthorXmlLines(titleCount, w, menu, chapters)) ||
        !WriteCrLfFile(
            w + QStringLiteral("/dvdauthor.sh"),
            {QStringLiteral("#!/bin/sh"),
             QStringLiteral("VIDEO_FORMAT=%1 ").arg(standard) +
                 ShellCommandLine(program.isEmpty() ? QStringLiteral("dvdauthor") : program, args,
                                  {}, {})})) {
        r.Message = QStringLiteral("Cannot write the dvdauthor control files in %1").arg(w);
        return r;
    }
    const TExternalResult run = RunExternalProgram(
        program, args, {}, {}, {QStringLiteral("VIDEO_FORMAT=") + standard}, cancel);
    r.LogLines = run.LastErrorLines(8);
    if (!run.Started)
        r.Message = QStringLiteral("dvdauthor could not be started: ") + run.ErrorText;
    else if (!run.Ok())
        r.Message = QStringLiteral("dvdauthor failed with exit code %1").arg(run.ExitCode);
    else if (!QFileInfo::exists(w + QStringLiteral("/dvd_out/VIDEO_TS/VIDEO_TS.IFO")))
        r.Message = QStringLiteral("dvdauthor wrote no VIDEO_TS folder");
    else
        r.Ok = true;
    return r;
}
