#include "pipeline/Subpictures.h"

#include "pipeline/ExternalProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>

QString ColorMapFile(const QString& programFolder, const QString& standard,
                     const QString& colorName) {
    QDir maps(programFolder + QStringLiteral("png-colormaps"));
    const QStringList standards = maps.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& s : standards) {
        if (s.compare(standard, Qt::CaseInsensitive) != 0)
            continue;
        const QDir dir(maps.filePath(s));
        for (const QString& f : dir.entryList(QDir::Files))
            if (f.compare(colorName + QStringLiteral(".png"), Qt::CaseInsensitive) == 0)
                return dir.filePath(f);
    }
    return QString();
}

TMenuLayout RunMenuLayout(const TMenuSettings& menu, const QStringList& labels,
                          const TVideoStandard& standard) {
    return LayOutMenu(labels, menu.FontName, menu.FontSize, standard.FrameHeight);
}

QImage DrawHighlightPicture(const QImage& colorMap, const TMenuLayout& layout, int page) {
    if (colorMap.isNull() || colorMap.format() != QImage::Format_Indexed8 ||
        colorMap.colorCount() < 2)
        return QImage();
    if (page < 0 || page >= static_cast<int>(layout.Pages.size()))
        return QImage();
    // Draw on a white square-pixel canvas, scale it to the colour map's width, then keep only the
    // ink: ink pixels take the colour map's ink index.
    const int height = colorMap.height();
    const double yScale = double(height) / layout.FrameHeight;
    QImage canvas(
        std::max(1, static_cast<int>(std::lround(colorMap.width() * double(layout.CanvasWidth) /
                                                 layout.FrameWidth))),
        height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        QFont font = layout.Font();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(layout.PixelSize * yScale))));
        p.setFont(font);
        p.setPen(QPen(Qt::black));
        p.setRenderHint(QPainter::TextAntialiasing, false);
        const QFontMetricsF metrics(font);
        const double xScale = double(canvas.width()) / layout.CanvasWidth;
        for (const TMenuButton& b : layout.Pages[page].Buttons)
            p.drawText(
                QPointF(b.TextRect.left() * xScale, b.TextRect.top() * yScale + metrics.ascent()),
                b.Text);
    }
    const QImage scaled =
        canvas.scaled(colorMap.width(), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // The colour map's palette: index 0 white (transparent), index 1 the ink's colour.
    QImage out(colorMap.size(), QImage::Format_Indexed8);
    QList<QRgb> table = colorMap.colorTable();
    table[0] = qRgba(255, 255, 255, 0);
    out.setColorTable(table);
    for (int y = 0; y < out.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            dst[x] = qGray(src[x]) < 160 ? 1 : 0;
    }
    return out;
}

QString MenuPageFile(const QString& w, const QString& base, int page, const QString& extension) {
    return w + QLatin1Char('/') + base + (page > 0 ? QString::number(page + 1) : QString()) +
           QLatin1Char('.') + extension;
}

QString MenuButtonName(const TMenuButton& b) {
    switch (b.Kind) {
    case TMenuButton::TKind::Previous:
        return QStringLiteral("prev");
    case TMenuButton::TKind::Next:
        return QStringLiteral("next");
    case TMenuButton::TKind::Title:
        break;
    }
    return QStringLiteral("b%1").arg(b.Title);
}

QStringList SpumuxXmlLines(const QString& w, const TMenuLayout& layout, int page) {
    QStringList l{
        QStringLiteral("<subpictures>"),
        QStringLiteral("<stream>"),
        QStringLiteral("<spu"),
        QStringLiteral("force=\"yes\""),
        QStringLiteral("start=\"00:00:00.00\""),
        QStringLiteral("image=\"") +
            XmlAttr(MenuPageFile(w, QStringLiteral("normal"), page, QStringLiteral("png"))) +
            QLatin1Char('"'),
        QStringLiteral("select=\"") +
            XmlAttr(MenuPageFile(w, QStringLiteral("selected"), page, QStringLiteral("png"))) +
            QLatin1Char('"'),
        QStringLiteral("highlight=\"") +
            XmlAttr(MenuPageFile(w, QStringLiteral("active"), page, QStringLiteral("png"))) +
            QStringLiteral("\">")};
    if (page >= 0 && page < static_cast<int>(layout.Pages.size())) {
        const auto& buttons = layout.Pages[page].Buttons;
        auto name = [&](int number) { return MenuButtonName(buttons[number - 1]); };
        for (const TMenuButton& b : buttons) {
            // x1 and y1 are exclusive.
            l << QStringLiteral("<button name=\"%1\" x0=\"%2\" y0=\"%3\" x1=\"%4\" y1=\"%5\" "
                                "up=\"%6\" down=\"%7\" "
                                "left=\"%8\" right=\"%9\"/>")
                     .arg(MenuButtonName(b))
                     .arg(b.Box.left())
                     .arg(b.Box.top())
                     .arg(b.Box.right() + 1)
                     .arg(b.Box.bottom() + 1)
                     .arg(name(b.Up), name(b.Down), name(b.Left), name(b.Right));
        }
    }
    l << QStringLiteral("</spu>") << QStringLiteral("</stream>")
      << QStringLiteral("</subpictures>");
    return l;
}

TStepResult MakeMenuSubpictures(const QString& programFolder, const QString& w,
                                const TVideoStandard& videoStandard, const TMenuSettings& menu,
                                const TMenuLayout& layout, const std::atomic<bool>* cancel) {
    TStepResult r;
    const QString& standard = videoStandard.Name;
    const char* names[3] = {"normal", "active", "selected"};
    QImage maps[3];
    for (int k = 0; k < 3; ++k) {
        maps[k] = QImage(ColorMapFile(programFolder, standard, menu.ColorName[k]));
        if (maps[k].isNull() || maps[k].format() != QImage::Format_Indexed8 ||
            maps[k].colorCount() < 2) {
            r.Message = QStringLiteral("Cannot load the colour map for \"%1\" (%2)")
                            .arg(menu.ColorName[k], standard);
            return r;
        }
    }
    const QString program = FindExternalProgram(QStringLiteral("spumux"));
    const QString in = w + QStringLiteral("/premenu.mpg");
    for (int page = 0; page < static_cast<int>(layout.Pages.size()); ++page) {
        for (int k = 0; k < 3; ++k) {
            const QImage picture = DrawHighlightPicture(maps[k], layout, page);
            const QString out =
                MenuPageFile(w, QLatin1String(names[k]), page, QStringLiteral("png"));
            if (picture.isNull() || !picture.save(out, "PNG")) {
                r.Message = QStringLiteral("Cannot write %1").arg(out);
                return r;
            }
        }
        const QString xml = MenuPageFile(w, QStringLiteral("spumux"), page, QStringLiteral("xml"));
        const QString script =
            MenuPageFile(w, QStringLiteral("spumux"), page, QStringLiteral("sh"));
        const QString outFile =
            MenuPageFile(w, QStringLiteral("menu"), page, QStringLiteral("mpg"));
        const QStringList args{xml};
        if (!WriteCrLfFile(xml, SpumuxXmlLines(w, layout, page)) ||
            !WriteCrLfFile(script, {QStringLiteral("#!/bin/sh"),
                                    QStringLiteral("VIDEO_FORMAT=%1 ").arg(standard) +
                                        ShellCommandLine(
                                            program.isEmpty() ? QStringLiteral("spumux") : program,
                                            args, in, outFile)})) {
            r.Message = QStringLiteral("Cannot write the spumux control files in %1").arg(w);
            return r;
        }
        const TExternalResult run = RunExternalProgram(
            program, args, in, outFile, {QStringLiteral("VIDEO_FORMAT=") + standard}, cancel);
        r.LogLines = run.LastErrorLines(8);
        const QString errors = QString::fromLocal8Bit(run.Errors);
        if (!run.Started) {
            r.Message = QStringLiteral("spumux could not be started: ") + run.ErrorText;
        } else if (!run.Ok()) {
            r.Message = QStringLiteral("spumux failed with exit code %1").arg(run.ExitCode);
        } else if (errors.contains(QStringLiteral("ERR:")) ||
                   errors.contains(QRegularExpression(QStringLiteral("\\b0 subtitles added")))) {
            r.Message = QStringLiteral("spumux could not place the menu buttons");
        } else if (QFileInfo(outFile).size() <= 0) {
            r.Message = QStringLiteral("spumux wrote no menu video");
        }
        if (!r.Message.isEmpty())
            return r;
    }
    r.Ok = true;
    return r;
}
