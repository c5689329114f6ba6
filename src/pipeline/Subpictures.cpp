/*
 * Builds the menu's button highlights and multiplexes them into each page's menu video with
 * spumux. MakeMenuSubpictures loads the three colour maps (normal, active, selected) through
 * ColorMapFile. For each page and stream it draws one picture per map with DrawHighlightPicture,
 * squeezes it with LetterboxPicture for stream 1, and saves it as a PNG. It then writes the
 * control file from SpumuxXmlLines and a shell script, and runs spumux. Every file name comes from
 * MenuPageFile, so the PNG names the control file lists are the ones just saved. A wide menu
 * chains two spumux runs per page: the first run's output is the second run's input.
 */
#include "pipeline/Subpictures.h"

#include "pipeline/ExternalProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <cstring>

QString ColorMapFile(const QString& programFolder, const QString& standard,
                     const QString& colorName) {
    // programFolder is joined without a separator, so it must already end with one.
    QDir maps(programFolder + QStringLiteral("png-colormaps"));
    const QStringList standards = maps.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& s : standards) {
        // Standard folders are compared without regard to case; the first one that holds the
        // colour file wins, otherwise later folders are still searched.
        if (s.compare(standard, Qt::CaseInsensitive) != 0)
            continue;
        const QDir dir(maps.filePath(s));
        for (const QString& f : dir.entryList(QDir::Files))
            if (f.compare(colorName + QStringLiteral(".png"), Qt::CaseInsensitive) == 0)
                return dir.filePath(f);
    }
    // An empty path loads as a null QImage, which MakeMenuSubpictures reports as a missing colour
    // map.
    return QString();
}

TMenuLayout RunMenuLayout(const TMenuSettings& menu, const QStringList& labels,
                          const TVideoStandard& standard, bool wide) {
    // wide forces a 16:9 frame even when the design's aspect is not Wide.
    return LayOutPictureMenu(labels, menu.Style, menu.FontName, menu.FontSize,
                             standard.FrameHeight, wide || menu.Aspect == TMenuAspect::Wide);
}

namespace {

// The highlight of a picture button: a frame of ink just inside its rectangle, around the picture
// and the name.
void DrawButtonFrames(QImage* out, const TMenuLayout& layout, int page) {
    // Scales layout frame coordinates to the picture's pixels; a 720-pixel-wide map on a 720-wide
    // frame gives 1.
    const double sx = double(out->width()) / layout.FrameWidth;
    const double sy = double(out->height()) / layout.FrameHeight;
    const int thickness = 4;
    // Only buttons with a picture get a frame; text-only buttons keep just their ink text.
    for (const TMenuButton& b : layout.Pages[page].Buttons) {
        if (b.PictureRect.isEmpty())
            continue;
        const QRect r = QRectF(b.Box.left() * sx, b.Box.top() * sy, b.Box.width() * sx,
                               b.Box.height() * sy)
                            .toAlignedRect()
                            .intersected(out->rect());
        // Writes index 1 straight into the bytes, so out must be Indexed8. For a box from row 100
        // to 199, rows 100–103 and 196–199 are full edge rows; other rows get only their 4
        // leftmost and rightmost columns.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uchar* line = out->scanLine(y);
            const bool edge = y < r.top() + thickness || y > r.bottom() - thickness;
            for (int x = r.left(); x <= r.right(); ++x)
                if (edge || x < r.left() + thickness || x > r.right() - thickness)
                    line[x] = 1;
        }
    }
}

} // namespace

QImage DrawHighlightPicture(const QImage& colorMap, const TMenuLayout& layout, int page,
                            bool framed) {
    // Ink takes palette index 1 and index 0 is overwritten as transparent, so an 8-bit map with at
    // least two colours is required.
    if (colorMap.isNull() || colorMap.format() != QImage::Format_Indexed8 ||
        colorMap.colorCount() < 2)
        return QImage();
    if (page < 0 || page >= static_cast<int>(layout.Pages.size()))
        return QImage();
    // Draw on a white square-pixel canvas, scale it to the colour map's width, then keep only the
    // ink: ink pixels take the colour map's ink index.
    const int height = colorMap.height();
    const double yScale = double(height) / layout.FrameHeight;
    // The canvas has the square-pixel width: for example, a 720-pixel map with CanvasWidth 768 and
    // FrameWidth 720 gives a 768-pixel canvas, later squeezed back to 720.
    QImage canvas(
        std::max(1, static_cast<int>(std::lround(colorMap.width() * double(layout.CanvasWidth) /
                                                 layout.FrameWidth))),
        height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        QFont font = layout.Font();
        // A page laid out on its own (a title's page, its chapters) may have a size of its own.
        const int pixelSize = layout.Pages[page].PixelSize > 0 ? layout.Pages[page].PixelSize
                                                                : layout.PixelSize;
        // The font is scaled by the same yScale as the positions, so text keeps its place on a map
        // taller or shorter than the frame; it never goes below 1 pixel.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize * yScale))));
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
    // Smooth scaling leaves grey edge pixels, which the threshold below sorts; the RGB32
    // conversion makes each scan line readable as QRgb.
    const QImage scaled =
        canvas.scaled(colorMap.width(), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // The colour map's palette: index 0 white (transparent), index 1 the ink's colour.
    QImage out(colorMap.size(), QImage::Format_Indexed8);
    QList<QRgb> table = colorMap.colorTable();
    // Only index 0 changes; the other entries keep the map's colours, so the ink shows in the
    // map's colour for index 1.
    table[0] = qRgba(255, 255, 255, 0);
    out.setColorTable(table);
    for (int y = 0; y < out.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            dst[x] = qGray(src[x]) < 160 ? 1 : 0;
    }
    // Frames are drawn after the text, over whatever ink is already there.
    if (framed)
        DrawButtonFrames(&out, layout, page);
    return out;
}

int LetterboxLine(int frameHeight, int line) {
    // A 16:9 picture on a 4:3 set keeps its width and takes the middle three quarters of the lines.
    return frameHeight / 8 + line * 3 / 4;
}

QImage LetterboxPicture(const QImage& wide) {
    if (wide.isNull() || wide.format() != QImage::Format_Indexed8)
        return QImage();
    QImage out(wide.size(), QImage::Format_Indexed8);
    out.setColorTable(wide.colorTable());
    out.fill(0);
    const int h = wide.height();
    for (int y = LetterboxLine(h, 0); y < LetterboxLine(h, h); ++y) {
        const int from = std::min(h - 1, (y - h / 8) * 4 / 3);
        // One byte per pixel in Indexed8, so width bytes copy a whole line.
        std::memcpy(out.scanLine(y), wide.constScanLine(from), size_t(wide.width()));
    }
    return out;
}

TMenuLayout LetterboxLayout(const TMenuLayout& wide) {
    TMenuLayout l = wide;
    const int h = wide.FrameHeight;
    for (TMenuPage& page : l.Pages)
        for (TMenuButton& b : page.Buttons) {
            // Even top and bottom lines, as spumux wants them.
            const int top = LetterboxLine(h, b.Box.top()) & ~1;
            const int bottom = (LetterboxLine(h, b.Box.bottom() + 1) + 1) & ~1;
            b.Box = QRect(QPoint(b.Box.left(), top), QPoint(b.Box.right(), bottom - 1));
        }
    return l;
}

QString MenuPageFile(const QString& w, const QString& base, int page, const QString& extension) {
    // Page 2 with base "menu" gives w/menu3.mpg; page 0 gives w/menu.mpg.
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
    // Title buttons are named by their title number, for example b3.
    return QStringLiteral("b%1").arg(b.Title);
}

namespace {

// Stream 1 of a 16:9 menu is its letterbox version, in files of their own.
QString StreamBase(const char* base, int stream) {
    // For example, page 1 of stream 1 becomes normal-lb2.png.
    return QLatin1String(base) + (stream == 1 ? QStringLiteral("-lb") : QString());
}

} // namespace

QStringList SpumuxXmlLines(const QString& w, const TMenuLayout& layout, int page, int stream) {
    // select takes the "selected" pictures and highlight the "active" ones, matching the names
    // MakeMenuSubpictures saves.
    QStringList l{
        QStringLiteral("<subpictures>"),
        QStringLiteral("<stream>"),
        QStringLiteral("<spu"),
        QStringLiteral("force=\"yes\""),
        QStringLiteral("start=\"00:00:00.00\""),
        QStringLiteral("image=\"") +
            XmlAttr(MenuPageFile(w, StreamBase("normal", stream), page, QStringLiteral("png"))) +
            QLatin1Char('"'),
        QStringLiteral("select=\"") +
            XmlAttr(MenuPageFile(w, StreamBase("selected", stream), page, QStringLiteral("png"))) +
            QLatin1Char('"'),
        QStringLiteral("highlight=\"") +
            XmlAttr(MenuPageFile(w, StreamBase("active", stream), page, QStringLiteral("png"))) +
            QStringLiteral("\">")};
    // A page out of range yields a control file with no buttons.
    if (page >= 0 && page < static_cast<int>(layout.Pages.size())) {
        const auto& buttons = layout.Pages[page].Buttons;
        // Up, Down, Left and Right are 1-based numbers of buttons on the same page, turned into
        // those buttons' names.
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

namespace {

// Runs spumux on one page's control file: in with its subpicture stream `stream` added is out.
// Checks the exit code, the output and the error output (spumux exits 0 even when it drops the
// overlay).
bool RunSpumux(const QString& program, const QString& xml, const QString& script, int stream,
               const QString& in, const QString& outFile, const QString& standard,
               const std::atomic<bool>* cancel, TStepResult* r) {
    // -s chooses the subpicture stream number the overlay is added as.
    const QStringList args{QStringLiteral("-s"), QString::number(stream), xml};
    // The same command, with its VIDEO_FORMAT, is written to a script first; if that fails, spumux
    // is not run.
    if (!WriteCrLfFile(script, {QStringLiteral("#!/bin/sh"),
                                QStringLiteral("VIDEO_FORMAT=%1 ").arg(standard) +
                                    ShellCommandLine(
                                        program.isEmpty() ? QStringLiteral("spumux") : program,
                                        args, in, outFile)})) {
        r->Message = QStringLiteral("Cannot write %1").arg(script);
        return false;
    }
    // The standard reaches spumux only through the VIDEO_FORMAT environment entry; the cancel flag
    // is passed on.
    const TExternalResult run = RunExternalProgram(
        program, args, in, outFile, {QStringLiteral("VIDEO_FORMAT=") + standard}, cancel);
    // The last 8 error lines go to the log whether or not the run succeeded.
    r->LogLines = run.LastErrorLines(8);
    const QString errors = QString::fromLocal8Bit(run.Errors);
    if (!run.Started) {
        r->Message = QStringLiteral("spumux could not be started: ") + run.ErrorText;
    } else if (!run.Ok()) {
        r->Message = QStringLiteral("spumux failed with exit code %1").arg(run.ExitCode);
    } else if (errors.contains(QStringLiteral("ERR:")) ||
               errors.contains(QRegularExpression(QStringLiteral("\\b0 subtitles added")))) {
        r->Message = QStringLiteral("spumux could not place the menu buttons");
    } else if (QFileInfo(outFile).size() <= 0) {
        r->Message = QStringLiteral("spumux wrote no menu video");
    }
    return r->Message.isEmpty();
}

} // namespace

QString MenuPageVideo(const QString& w, int page) {
    const QString own = MenuPageFile(w, QStringLiteral("premenu"), page, QStringLiteral("mpg"));
    // Page 0 always uses its own premenu.mpg, even when it does not exist.
    if (page == 0 || QFileInfo::exists(own))
        return own;
    const QString plain = w + QStringLiteral("/premenu-plain.mpg");
    return QFileInfo::exists(plain) ? plain : w + QStringLiteral("/premenu.mpg");
}

TStepResult MakeMenuSubpictures(const QString& programFolder, const QString& w,
                                const TVideoStandard& videoStandard, const TMenuSettings& menu,
                                const TMenuLayout& layout, const std::atomic<bool>* cancel) {
    TStepResult r;
    const QString& standard = videoStandard.Name;
    // The order matters: k = 0 is drawn without frames, k = 1 and 2 with them.
    const char* names[3] = {"normal", "active", "selected"};
    QImage maps[3];
    for (int k = 0; k < 3; ++k) {
        // All three maps are checked before any file is written.
        maps[k] = QImage(ColorMapFile(programFolder, standard, menu.ColorName[k]));
        if (maps[k].isNull() || maps[k].format() != QImage::Format_Indexed8 ||
            maps[k].colorCount() < 2) {
            r.Message = QStringLiteral("Cannot load the colour map for \"%1\" (%2)")
                            .arg(menu.ColorName[k], standard);
            return r;
        }
    }
    const QString program = FindExternalProgram(QStringLiteral("spumux"));
    // A 16:9 menu has a second stream for 4:3 sets, where the picture is letterboxed.
    const int streams = layout.Wide ? 2 : 1;
    // Computed once and used only for stream 1's control file; the pictures are squeezed
    // separately, the same way.
    const TMenuLayout letterbox = layout.Wide ? LetterboxLayout(layout) : TMenuLayout();
    for (int page = 0; page < static_cast<int>(layout.Pages.size()); ++page) {
        // Reassigned after each stream, so the letterbox stream is added to the video that already
        // holds stream 0.
        QString in = MenuPageVideo(w, page);
        const QString outFile =
            MenuPageFile(w, QStringLiteral("menu"), page, QStringLiteral("mpg"));
        for (int stream = 0; stream < streams; ++stream) {
            for (int k = 0; k < 3; ++k) {
                // The names are always shown; a picture button's highlight adds its frame.
                QImage picture = DrawHighlightPicture(maps[k], layout, page, k > 0);
                // Drawn from the wide layout and then squeezed, so its lines match the letterbox
                // layout's boxes.
                if (stream == 1)
                    picture = LetterboxPicture(picture);
                const QString out =
                    MenuPageFile(w, StreamBase(names[k], stream), page, QStringLiteral("png"));
                if (picture.isNull() || !picture.save(out, "PNG")) {
                    r.Message = QStringLiteral("Cannot write %1").arg(out);
                    return r;
                }
            }
            const QString xml =
                MenuPageFile(w, StreamBase("spumux", stream), page, QStringLiteral("xml"));
            const QString script =
                MenuPageFile(w, StreamBase("spumux", stream), page, QStringLiteral("sh"));
            // With two streams, stream 0 writes menu-wide<p>.mpg and stream 1 writes menu<p>.mpg;
            // a single stream writes menu<p>.mpg directly.
            const QString out = stream + 1 < streams
                                    ? MenuPageFile(w, QStringLiteral("menu-wide"), page,
                                                   QStringLiteral("mpg"))
                                    : outFile;
            if (!WriteCrLfFile(xml, SpumuxXmlLines(w, stream == 1 ? letterbox : layout, page,
                                                   stream))) {
                r.Message = QStringLiteral("Cannot write the spumux control files in %1").arg(w);
                return r;
            }
            if (!RunSpumux(program, xml, script, stream, in, out, standard, cancel, &r))
                return r;
            in = out;
        }
    }
    // Ok is set only after every page succeeded; each earlier return leaves it false with a
    // message.
    r.Ok = true;
    return r;
}
