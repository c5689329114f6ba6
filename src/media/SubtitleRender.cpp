#include "media/SubtitleRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <ass/ass.h>
}

namespace {

// Fill coverage at or above this is the fill colour; between kEdgeFrom and it, the shade between
// fill and outline; an outline covering at least kOutlineFrom is the outline colour. Below that a
// pixel stays transparent: a subpicture has no partial transparency to spare for soft edges.
constexpr int kFillFrom = 160;
constexpr int kEdgeFrom = 48;
constexpr int kOutlineFrom = 96;

QRgb RgbOfAss(uint32_t color) {
    return qRgb(int(color >> 24) & 0xff, int(color >> 16) & 0xff, int(color >> 8) & 0xff);
}

QRgb Between(QRgb a, QRgb b) {
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

// libass speaks on stderr by default; a subpicture run has no use for its chatter.
void Quiet(int, const char*, va_list, void*) {}

} // namespace

QRect TSubpictureFrame::SafeArea() const {
    const int marginX = static_cast<int>(std::lround(Width * 0.1));
    const int marginY = static_cast<int>(std::lround(Height * 0.1));
    return QRect(marginX, marginY, Width - 2 * marginX, Height - 2 * marginY);
}

QVector<TSubpictureSpan> SubpictureSpans(const TSubtitleCues& cues) {
    std::vector<int64_t> cuts;
    cuts.reserve(size_t(cues.size()) * 2);
    for (const TSubtitleCue& cue : cues) {
        if (cue.End > cue.Start) {
            cuts.push_back(cue.Start);
            cuts.push_back(cue.End);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (cuts.size() < 2)
        return {};
    QVector<TSubpictureSpan> all(qsizetype(cuts.size() - 1));
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        all[qsizetype(i)].Start = cuts[i];
        all[qsizetype(i)].End = cuts[i + 1];
    }
    for (qsizetype c = 0; c < cues.size(); ++c) {
        const TSubtitleCue& cue = cues[c];
        if (cue.End <= cue.Start)
            continue;
        const auto first = std::lower_bound(cuts.begin(), cuts.end(), cue.Start) - cuts.begin();
        const auto last = std::lower_bound(cuts.begin(), cuts.end(), cue.End) - cuts.begin();
        for (auto i = first; i < last; ++i)
            all[qsizetype(i)].Cues.append(int(c));
    }
    QVector<TSubpictureSpan> spans;
    for (TSubpictureSpan& span : all)
        if (!span.Cues.isEmpty())
            spans.append(std::move(span));
    return spans;
}

struct TSubtitleRenderer::TImpl {
    TSubpictureFrame Frame;
    QRect Safe;
    ASS_Library* Library = nullptr;
    ASS_Renderer* Renderer = nullptr;
    ASS_Track* Track = nullptr;
    std::vector<uint8_t> FillCover, LineCover; // over the bounds of what libass drew

    ~TImpl() {
        if (Track)
            ass_free_track(Track);
        if (Renderer)
            ass_renderer_done(Renderer);
        if (Library)
            ass_library_done(Library);
    }

    bool Setup(QString* error) {
        if (Renderer)
            return true;
        Library = ass_library_init();
        if (Library) {
            ass_set_message_cb(Library, &Quiet, nullptr);
            Renderer = ass_renderer_init(Library);
        }
        if (!Renderer) {
            *error = QStringLiteral("libass cannot be set up");
            return false;
        }
        // libass draws into the safe area only, so that nothing, however the author placed it,
        // can reach the edge a television hides.
        ass_set_frame_size(Renderer, Safe.width(), Safe.height());
        ass_set_storage_size(Renderer, Safe.width(), Safe.height());
        // A DVD pixel is not square: 720 pixels span a 4:3 or 16:9 picture, and the player
        // stretches the subpicture with the video. libass's pixel aspect is the stretch it applies
        // to the text (as VSFilter draws on the stored frame), so it gets the inverse: the glyphs
        // are drawn narrower by as much as the screen will widen them.
        const double display = Frame.Wide ? 16.0 / 9.0 : 4.0 / 3.0;
        ass_set_pixel_aspect(Renderer, (double(Frame.Width) / Frame.Height) / display);
        ass_set_fonts(Renderer, nullptr, "Liberation Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr,
                      1);
        return true;
    }

    TSubpicture Compose(ASS_Image* images) {
        TSubpicture out;
        out.Picture = QImage(Frame.Width, Frame.Height, QImage::Format_Indexed8);
        out.Picture.fill(kSubpictureTransparent);
        QRgb fill = qRgb(255, 255, 255), line = qRgb(0, 0, 0);
        bool fillSeen = false, lineSeen = false;
        // What libass drew, clipped to its frame.
        int x0 = Safe.width(), y0 = Safe.height(), x1 = 0, y1 = 0;
        for (const ASS_Image* img = images; img; img = img->next) {
            if (img->w <= 0 || img->h <= 0)
                continue;
            x0 = std::min(x0, std::max(img->dst_x, 0));
            y0 = std::min(y0, std::max(img->dst_y, 0));
            x1 = std::max(x1, std::min(img->dst_x + img->w, Safe.width()));
            y1 = std::max(y1, std::min(img->dst_y + img->h, Safe.height()));
            if (img->type == ASS_Image::IMAGE_TYPE_CHARACTER && !fillSeen) {
                fill = RgbOfAss(img->color);
                fillSeen = true;
            } else if (img->type != ASS_Image::IMAGE_TYPE_CHARACTER && !lineSeen) {
                line = RgbOfAss(img->color);
                lineSeen = true;
            }
        }
        out.Picture.setColorTable({qRgba(0, 0, 0, 0), fill, line, Between(fill, line)});
        if (x1 <= x0 || y1 <= y0)
            return out;
        const int w = x1 - x0, h = y1 - y0;
        FillCover.assign(size_t(w) * h, 0);
        LineCover.assign(size_t(w) * h, 0);
        for (const ASS_Image* img = images; img; img = img->next) {
            const int opacity = 255 - int(img->color & 0xff);
            if (opacity <= 0)
                continue;
            std::vector<uint8_t>& cover =
                img->type == ASS_Image::IMAGE_TYPE_CHARACTER ? FillCover : LineCover;
            const int fromY = std::max(img->dst_y, y0), toY = std::min(img->dst_y + img->h, y1);
            const int fromX = std::max(img->dst_x, x0), toX = std::min(img->dst_x + img->w, x1);
            for (int y = fromY; y < toY; ++y) {
                const unsigned char* src = img->bitmap + size_t(y - img->dst_y) * img->stride;
                uint8_t* dst = cover.data() + size_t(y - y0) * w;
                for (int x = fromX; x < toX; ++x) {
                    const uint8_t a = uint8_t(src[x - img->dst_x] * opacity / 255);
                    uint8_t& d = dst[x - x0];
                    d = std::max(d, a);
                }
            }
        }
        int bx0 = w, by0 = h, bx1 = -1, by1 = -1;
        for (int y = 0; y < h; ++y) {
            uchar* row = out.Picture.scanLine(Safe.y() + y0 + y) + Safe.x() + x0;
            const uint8_t* f = FillCover.data() + size_t(y) * w;
            const uint8_t* o = LineCover.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                uint8_t index = kSubpictureTransparent;
                if (f[x] >= kFillFrom)
                    index = kSubpictureFill;
                else if (f[x] >= kEdgeFrom)
                    index = kSubpictureEdge;
                else if (o[x] >= kOutlineFrom)
                    index = kSubpictureOutline;
                if (index == kSubpictureTransparent)
                    continue;
                row[x] = index;
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x);
                by0 = std::min(by0, y);
                by1 = std::max(by1, y);
            }
        }
        if (bx1 >= 0)
            out.Bounds =
                QRect(Safe.x() + x0 + bx0, Safe.y() + y0 + by0, bx1 - bx0 + 1, by1 - by0 + 1);
        return out;
    }
};

TSubtitleRenderer::TSubtitleRenderer(const TSubpictureFrame& frame)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Frame = frame;
    FImpl->Safe = frame.SafeArea();
}

TSubtitleRenderer::~TSubtitleRenderer() = default;

QByteArray TSubtitleRenderer::OwnStyleHeader(const TSubpictureFrame& frame) {
    const QRect safe = frame.SafeArea();
    // A sixteenth of the frame's height (36 pixels on PAL, 30 on NTSC, capitals some 26 and 22
    // pixels high): the size DVD subtitles are usually set in, legible across a living room.
    const int fontSize = static_cast<int>(std::lround(frame.Height / 16.0));
    return QStringLiteral(
               "[Script Info]\n"
               "ScriptType: v4.00+\n"
               "PlayResX: %1\n"
               "PlayResY: %2\n"
               "WrapStyle: 0\n"
               "ScaledBorderAndShadow: yes\n"
               "YCbCr Matrix: None\n"
               "\n"
               "[V4+ Styles]\n"
               "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
               "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
               "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
               "Style: Default,Liberation Sans,%3,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,"
               "0,0,0,0,100,100,0,0,1,2,0,2,0,0,0,1\n"
               "\n"
               "[Events]\n"
               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
        .arg(safe.width())
        .arg(safe.height())
        .arg(fontSize)
        .toUtf8();
}

bool TSubtitleRenderer::Load(const TTextSubtitles& subtitles, QString* error) {
    if (!FImpl->Setup(error))
        return false;
    if (FImpl->Track)
        ass_free_track(FImpl->Track);
    FImpl->Track = ass_new_track(FImpl->Library);
    if (!FImpl->Track) {
        *error = QStringLiteral("libass cannot make a track");
        return false;
    }
    QByteArray header = subtitles.Styled && !subtitles.AssHeader.isEmpty()
                            ? subtitles.AssHeader
                            : OwnStyleHeader(FImpl->Frame);
    ass_process_codec_private(FImpl->Track, header.data(), int(header.size()));
    // Every cue is given once; two with the same read order (from two sources merged) both stay.
    ass_set_check_readorder(FImpl->Track, 0);
    for (const TSubtitleCue& cue : subtitles.Cues) {
        if (cue.End <= cue.Start)
            continue;
        QByteArray event = cue.AssEvent;
        ass_process_chunk(FImpl->Track, event.data(), int(event.size()), cue.Start / 1000,
                          std::max<int64_t>((cue.End - cue.Start) / 1000, 1));
    }
    FSpans = SubpictureSpans(subtitles.Cues);
    return true;
}

TSubpicture TSubtitleRenderer::Render(const TSubpictureSpan& span) {
    ASS_Image* images = nullptr;
    if (FImpl->Track) {
        // The middle of the span: a fade or a move shows as it stands halfway, a subpicture
        // being still.
        const long long now = (span.Start + span.End) / 2 / 1000;
        int changed = 0;
        images = ass_render_frame(FImpl->Renderer, FImpl->Track, now, &changed);
    }
    TSubpicture picture = FImpl->Compose(images);
    picture.Start = span.Start;
    picture.End = span.End;
    return picture;
}
