/*
 * Takes a picture of each title from its source and draws the menu's picture pages with it.
 * TitlePicture opens a frame grabber and starts at the chosen MenuPictureTime or at
 * DefaultPictureTime, kept inside the title by ClampPictureTime. It then steps forward until a
 * frame shows detail, and CroppedPicture crops each frame and gives it its display shape.
 * MenuPagePictures lays out the run's menu, takes one picture per title and stops at the first
 * title that has none, then has DrawMenuPage draw every page. Every time here is measured against
 * MenuTitleLength.
 */
#include "pipeline/MenuPictures.h"

#include "media/FrameGrab.h"
#include "pipeline/Subpictures.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Also the smallest step between tries in TitlePicture.
constexpr int64_t kLastFrame = 40'000; // µs: a PAL frame before the end

// A frame cut as the title's crop margins say (given for the probed size, scaled to the decoded
// one) and stretched to its display shape.
QImage CroppedPicture(const QImage& frame, const TVideoFile& t, double pixelAspect, int maxWidth) {
    // The crop margins are in probed pixels, so they are scaled to the decoded frame: a 1920-wide
    // source decoded at 960 gives fx 0.5, and a CropLeft of 100 cuts 50 pixels.
    const double fx = t.SourceWidth > 0 ? double(frame.width()) / t.SourceWidth : 1.0;
    const double fy = t.SourceHeight > 0 ? double(frame.height()) / t.SourceHeight : 1.0;
    QRect keep(std::lround(t.CropLeft * fx), std::lround(t.CropTop * fy),
               frame.width() - std::lround((t.CropLeft + t.CropRight) * fx),
               frame.height() - std::lround((t.CropTop + t.CropBottom) * fy));
    keep = keep.intersected(frame.rect());
    // A crop leaving under 2 pixels either way falls back to the whole frame, so the shape below
    // never divides by zero.
    if (keep.width() < 2 || keep.height() < 2)
        keep = frame.rect();
    // shape is the display width over height. Example: keep 720×576 at pixel aspect 1.0 gives
    // shape 1.25; width is min(360, 720) = 360 and height is round(360 / 1.25) = 288.
    const double shape = keep.width() * pixelAspect / keep.height();
    const int width = std::min(maxWidth, static_cast<int>(std::lround(keep.height() * shape)));
    const int height = std::max(1, static_cast<int>(std::lround(width / shape)));
    return frame.copy(keep).scaled(std::max(1, width), height, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
}

} // namespace

int64_t MenuTitleLength(const TVideoFile& t) {
    // When TimeEnd is not after TimeStart, the window counts as 0.
    const int64_t window = t.TimeEnd > t.TimeStart ? t.TimeEnd - t.TimeStart : 0;
    return t.TrimmedLength > 0 ? t.TrimmedLength : window;
}

double TitleShapeGuess(const TVideoFile& t) {
    switch (t.AspectRatio) {
    case 2:
        return 4.0 / 3.0;
    case 3:
        return 16.0 / 9.0;
    case 4:
        return 1.85;
    case 5:
        return 2.35;
    default:
        break;
    }
    const int w = t.SourceWidth - t.CropLeft - t.CropRight;
    const int h = t.SourceHeight - t.CropTop - t.CropBottom;
    // 720- and 704-wide sources count as 4:3 whatever their crop.
    if (w <= 0 || h <= 0 || t.SourceWidth == 720 || t.SourceWidth == 704)
        return 4.0 / 3.0;
    return double(w) / h;
}

int64_t DefaultPictureTime(const TVideoFile& title) {
    return MenuTitleLength(title) / 10;
}

int64_t ClampPictureTime(const TVideoFile& title, int64_t time, bool* clamped) {
    // last never drops below 0, so every time in a title shorter than a frame clamps to 0.
    const int64_t last = std::max<int64_t>(0, MenuTitleLength(title) - kLastFrame);
    const int64_t kept = std::clamp<int64_t>(time, 0, last);
    if (clamped)
        *clamped = kept != time;
    return kept;
}

TTitlePicture TitlePicture(const TVideoFile& title, int maxWidth) {
    TTitlePicture r;
    TFrameGrabber grabber;
    if (!grabber.Open(title.Source)) {
        r.Error = grabber.Error();
        return r;
    }
    const int64_t length = MenuTitleLength(title);
    const bool chosen = title.MenuPictureTime >= 0;
    const int64_t from = ClampPictureTime(title, chosen ? title.MenuPictureTime : DefaultPictureTime(title));
    // Forward in steps of a second, or of a fiftieth of a short title, up to 40 tries.
    const int64_t step = std::clamp<int64_t>(length / 50, kLastFrame, 1'000'000);
    QImage first;
    int64_t firstTime = from;
    // A chosen time gets a single try; otherwise up to 40.
    for (int k = 0; k < (chosen ? 1 : 40); ++k) {
        const int64_t at = from + k * step;
        // The first try is always made, since from is already clamped; later tries stop past the
        // last frame.
        if (k > 0 && at > length - kLastFrame)
            break;
        const QImage frame = grabber.FrameAt(title.TimeStart + at);
        if (frame.isNull())
            break;
        const QImage picture = CroppedPicture(frame, title, grabber.PixelAspect(), maxWidth);
        // FrameAt takes a time in the source, so the frame's own time is turned back into a time
        // within the title.
        const int64_t taken = std::max<int64_t>(0, grabber.FrameTime() - title.TimeStart);
        if (first.isNull()) {
            first = picture;
            firstTime = taken;
        }
        // A chosen time takes its frame whatever its detail.
        if (chosen || PictureHasDetail(picture)) {
            r.Picture = picture;
            r.Time = taken;
            return r;
        }
    }
    // first is null only when not a single frame decoded.
    if (first.isNull()) {
        r.Error = QStringLiteral("No picture of \"%1\" could be decoded: %2")
                      .arg(title.Source, grabber.Error());
        return r;
    }
    r.Picture = first;
    r.Time = firstTime;
    return r;
}

QImage DrawMenuPage(const QImage& background, const TMenuLayout& layout, int page,
                    const std::vector<QImage>& pictures) {
    QImage frame(layout.FrameWidth, layout.FrameHeight, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!background.isNull())
        p.drawImage(frame.rect(), background);
    // A page outside the layout gets only the background.
    if (page < 0 || page >= static_cast<int>(layout.Pages.size()))
        return frame;
    // The canvas's square pixels squeezed into the frame's width.
    p.scale(double(layout.FrameWidth) / layout.CanvasWidth, 1.0);
    for (const TMenuButton& b : layout.Pages[page].Buttons) {
        if (b.PictureRect.isEmpty())
            continue;
        p.fillRect(b.PictureRect, Qt::black);
        // Title is 1-based into pictures.
        const size_t i = size_t(std::max(0, b.Title - 1));
        if (i >= pictures.size() || pictures[i].isNull())
            continue;
        const QImage& picture = pictures[i];
        // The picture is fitted with its shape kept and centred in its area.
        QSizeF size = QSizeF(picture.size()).scaled(b.PictureRect.size(), Qt::KeepAspectRatio);
        const QRectF target(b.PictureRect.center().x() - size.width() / 2,
                            b.PictureRect.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, picture);
    }
    return frame;
}

bool MenuPagePictures(const TDiscJob& job, const QImage& background,
                      std::vector<QImage>* pages, QStringList* log, QString* error) {
    pages->clear();
    // A list layout succeeds with pages left empty.
    if (job.Menu.Style == TMenuStyle::List)
        return true;
    QStringList labels;
    for (const TVideoFile& f : job.Titles)
        labels << f.DestinationTitle;
    const TMenuLayout layout = RunMenuLayout(job.Menu, labels, job.Standard);
    std::vector<QImage> pictures;
    // Titles past kMaxDiscTitles get no picture.
    for (int i = 0; i < job.Titles.size() && i < kMaxDiscTitles; ++i) {
        const TVideoFile& title = job.Titles[i];
        const TTitlePicture picture = TitlePicture(title);
        const QString who = QStringLiteral("Title %1 \"%2\"").arg(i + 1).arg(title.DestinationTitle);
        if (picture.Picture.isNull()) {
            *error = QStringLiteral("%1: no picture for the menu: %2").arg(who, picture.Error);
            return false;
        }
        QString line = QStringLiteral("%1: menu picture at %2").arg(who, FormatDuration(picture.Time));
        bool clamped = false;
        if (title.MenuPictureTime >= 0) {
            // This call is made only to learn whether the chosen time had to move; picture.Time
            // already holds where the frame was taken.
            ClampPictureTime(title, title.MenuPictureTime, &clamped);
            if (clamped)
                line += QStringLiteral(" (the chosen %1 lies outside the title)")
                            .arg(FormatDuration(title.MenuPictureTime));
        }
        *log << line;
        pictures.push_back(picture.Picture);
    }
    for (int p = 0; p < static_cast<int>(layout.Pages.size()); ++p)
        pages->push_back(DrawMenuPage(background, layout, p, pictures));
    return true;
}
