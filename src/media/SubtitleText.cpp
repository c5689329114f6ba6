/*
 * Reads text subtitles into timed cues, from a subtitle file (SRT, ASS/SSA, WebVTT) or from a
 * subtitle stream of a media file. A file is read whole and its character set settled: a
 * byte-order mark, then UTF-16 guessed from its zero bytes, then UTF-8, then uchardet. Its text is
 * re-encoded as UTF-8 and handed to libavformat from memory through TMemoryInput, while a stream
 * is opened by its path. Both paths then run OpenDecoder and DecodeCues, which turn each decoded
 * ASS event into a cue in microseconds with its plain text, and give an end to cues that lack one.
 * TOpenInput owns the libav objects, so every early return frees them.
 */
#include "media/SubtitleText.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <uchardet/uchardet.h>

namespace {

// A subtitle file is a few hundred kilobytes; anything far larger is not one, and is not read
// into memory.
constexpr qint64 kMaxSubtitleFileSize = 64 * 1024 * 1024;
// A cue whose end the source does not give lasts until the next, at most this long.
constexpr int64_t kOpenCueLength = 5'000'000;

QString AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror writes a terminated message into the zeroed buffer, which is then read as UTF-8.
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// ---- Character sets ----

// UTF-16 saved without a byte-order mark: mostly Latin text has a zero in every other byte.
QString Utf16WithoutMark(const QByteArray& bytes) {
    // Odd-sized input cannot be whole UTF-16 code units, and fewer than two units give too little
    // to judge.
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return QString();
    // Only the first 4096 bytes are sampled.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096);
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i + 1 < n; i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    // Little-endian needs over 40 % of odd bytes zero and under 5 % of even ones. Example: "Hi"
    // stored as 48 00 69 00 gives pairs 2, zeroOdd 2 and zeroEven 0, so 20 > 8 and 0 < 2.
    if (zeroOdd * 10 > pairs * 4 && zeroEven * 20 < pairs)
        return QStringLiteral("UTF-16LE");
    if (zeroEven * 10 > pairs * 4 && zeroOdd * 20 < pairs)
        return QStringLiteral("UTF-16BE");
    return QString();
}

// The character set uchardet finds; empty when it cannot tell.
QString DetectedCharset(const QByteArray& bytes) {
    // The deleter frees the detector on every return path.
    std::unique_ptr<struct uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                          &uchardet_delete);
    if (!detector)
        return QString();
    // A nonzero result means uchardet failed, which is treated the same as not knowing.
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return QString();
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? QString::fromLatin1(name) : QString();
}

// Decodes line by line so that a failure can name its line: 0 when every line decodes, else the
// number of the first line that does not (or that holds a NUL, which no subtitle text does).
int DecodeLines(const QByteArray& bytes, const QString& charset, QString* text) {
    // Stateless: each chunk is decoded on its own. Chunks end at a newline, which never falls
    // inside a multi-byte sequence.
    QStringDecoder decoder(charset.toLatin1().constData(), QStringConverter::Flag::Stateless);
    const bool utf16le = charset.compare(QLatin1String("UTF-16LE"), Qt::CaseInsensitive) == 0;
    const bool utf16be = charset.compare(QLatin1String("UTF-16BE"), Qt::CaseInsensitive) == 0;
    const int unit = utf16le || utf16be ? 2 : 1;
    text->clear();
    int line = 1;
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        qsizetype end = begin;
        bool newline = false;
        // The scan moves one code unit at a time, so a 0x0A byte inside some other UTF-16
        // character is not taken as a line end. The line feed is 0A 00 in little-endian and 00 0A
        // in big-endian. end stops one unit past the line feed, so each chunk keeps its own line
        // break.
        for (; !newline && end + unit <= bytes.size(); end += unit)
            newline = unit == 1 ? bytes[end] == '\n'
                                : (utf16le ? bytes[end] == '\n' && bytes[end + 1] == 0
                                           : bytes[end] == 0 && bytes[end + 1] == '\n');
        if (!newline)
            end = bytes.size(); // the last line, an odd byte of UTF-16 included
        const QByteArrayView chunk = QByteArrayView(bytes).sliced(begin, end - begin);
        const QString decoded = decoder.decode(chunk);
        // The UTF-16 decoder lets a lone surrogate or a last odd byte through; neither is text.
        if (decoder.hasError() || decoded.contains(QChar(0)) ||
            (unit == 2 && (chunk.size() % 2 != 0 || !QStringView(decoded).isValidUtf16())))
            return line;
        text->append(decoded);
        ++line;
        begin = end;
    }
    return 0;
}

// ---- Reading through libavformat from memory ----

struct TMemoryInput {
    // The UTF-8 bytes served to libavformat; Pos always stays within 0..Data.size().
    QByteArray Data;
    int64_t Pos = 0;

    // Copies at most size bytes from Pos. Once all bytes have been read it returns AVERROR_EOF,
    // which is how av_read_frame ends with EOF.
    static int Read(void* opaque, uint8_t* buf, int size) {
        auto* in = static_cast<TMemoryInput*>(opaque);
        const int64_t left = in->Data.size() - in->Pos;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = static_cast<int>(std::min<int64_t>(left, size));
        std::memcpy(buf, in->Data.constData() + in->Pos, size_t(n));
        in->Pos += n;
        return n;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* in = static_cast<TMemoryInput*>(opaque);
        const int64_t size = in->Data.size();
        // The AVSEEK_FORCE flag is masked off. AVSEEK_SIZE only reports the length and leaves Pos
        // unchanged.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += in->Pos;
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // Seeking to exactly size is allowed; the next Read then reports EOF.
        if (offset < 0 || offset > size)
            return AVERROR(EINVAL);
        in->Pos = offset;
        return offset;
    }
};

// An open input with its decoder, closed in the right order whichever way reading ends.
struct TOpenInput {
    AVFormatContext* Format = nullptr;
    AVIOContext* Io = nullptr; // our own, for input from memory
    AVCodecContext* Decoder = nullptr;

    // The decoder is freed first, then the format context. The I/O context is ours, so it is freed
    // last, through the buffer pointer it holds now rather than the one first allocated.
    ~TOpenInput() {
        avcodec_free_context(&Decoder);
        avformat_close_input(&Format);
        if (Io) {
            av_freep(&Io->buffer);
            avio_context_free(&Io);
        }
    }
};

// Skips eight commas. Example: "0,0,Default,,0,0,0,,Hello, world" gives "Hello, world". An event
// with fewer than eight commas gives an empty string.
QString TextField(const QByteArray& assEvent) {
    // ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, then the text, which may
    // hold commas of its own.
    qsizetype pos = 0;
    for (int field = 0; field < 8; ++field) {
        pos = assEvent.indexOf(',', pos);
        if (pos < 0)
            return QString();
        ++pos;
    }
    return QString::fromUtf8(assEvent.mid(pos));
}

// Opens the decoder of a text subtitle stream; false with the reason.
bool OpenDecoder(TOpenInput& in, const AVStream* st, QString* reason) {
    const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
    // Bitmap codecs are refused before any decoder is looked up.
    if (desc && (desc->props & AV_CODEC_PROP_BITMAP_SUB)) {
        *reason = QStringLiteral("its subtitles are pictures, not text");
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *reason = QStringLiteral("the FFmpeg libraries have no decoder for %1")
                      .arg(QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id)));
        return false;
    }
    in.Decoder = avcodec_alloc_context3(codec);
    if (!in.Decoder) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    int err = avcodec_parameters_to_context(in.Decoder, st->codecpar);
    // The time base is set before avcodec_open2 so the decoder reads packet times in the stream's
    // units. A failure to copy the parameters is reported together with a failure to open.
    in.Decoder->pkt_timebase = st->time_base;
    if (err >= 0)
        err = avcodec_open2(in.Decoder, codec, nullptr);
    if (err < 0) {
        *reason = QStringLiteral("the %1 decoder cannot open it: %2")
                      .arg(QString::fromUtf8(codec->name), AvErrorText(err));
        return false;
    }
    return true;
}

// Decodes every packet of the stream into cues, on a clock moved back by offset (microseconds).
bool DecodeCues(TOpenInput& in, const AVStream* st, int64_t offset, TTextSubtitles* out,
                QString* reason) {
    const AVCodecID id = st->codecpar->codec_id;
    out->FormatName = QString::fromUtf8(avcodec_get_name(id));
    out->Styled = id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA;
    // The decoder's ASS header (styles, play resolution) is kept so that a styled track can be
    // drawn with the author's styles.
    out->AssHeader = QByteArray(reinterpret_cast<const char*>(in.Decoder->subtitle_header),
                                in.Decoder->subtitle_header_size);
    out->Cues.clear();
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    int err = 0;
    // Reads every packet of the input; packets of other streams are dropped unread.
    while ((err = av_read_frame(in.Format, pkt)) >= 0) {
        if (pkt->stream_index != st->index) {
            av_packet_unref(pkt);
            continue;
        }
        // The pts is preferred and the dts used when it is missing. A packet with neither is still
        // decoded but yields no cue.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        AVSubtitle sub{};
        int got = 0;
        const int used = avcodec_decode_subtitle2(in.Decoder, &sub, &got, pkt);
        // A single undecodable packet fails the whole read, naming its time in seconds.
        if (used < 0) {
            *reason = QStringLiteral("a subtitle at %1 s cannot be decoded: %2")
                          .arg(ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base), 0, 'f', 3)
                          .arg(AvErrorText(used));
            av_packet_unref(pkt);
            av_packet_free(&pkt);
            return false;
        }
        if (got && ts != AV_NOPTS_VALUE) {
            // Example: ts 90000 in a 1/90000 time base with offset 0 gives 1,000,000 µs.
            const int64_t start = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - offset;
            int64_t end = -1;
            // The packet's duration comes first, then the decoder's end_display_time in
            // milliseconds, where UINT32_MAX means none. Otherwise end stays -1, to be filled in
            // after sorting.
            if (pkt->duration > 0)
                end = start + av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
            else if (sub.end_display_time > 0 && sub.end_display_time != UINT32_MAX)
                end = start + int64_t(sub.end_display_time) * 1000;
            // Each ASS rectangle of a packet becomes its own cue, and all of them share the
            // packet's times.
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                const AVSubtitleRect* rect = sub.rects[i];
                if (rect->type != SUBTITLE_ASS || !rect->ass)
                    continue;
                TSubtitleCue cue;
                // start_display_time is a delay in milliseconds after the packet's time.
                cue.Start = start + int64_t(sub.start_display_time) * 1000;
                cue.End = end;
                cue.AssEvent = QByteArray(rect->ass);
                const QString field = TextField(cue.AssEvent);
                cue.Text = PlainTextOfAss(field);
                // Empty samples only mark the gaps between cues (MP4 text); an author's styled
                // event without words may still draw something.
                if (cue.Text.trimmed().isEmpty() && !(out->Styled && !field.trimmed().isEmpty()))
                    continue;
                out->Cues.append(cue);
            }
        }
        avsubtitle_free(&sub);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (err != AVERROR_EOF) {
        *reason = QStringLiteral("reading stopped: %1").arg(AvErrorText(err));
        return false;
    }
    // A stable sort keeps file order among cues with equal starts, which the renderer keeps by not
    // checking read order.
    std::stable_sort(
        out->Cues.begin(), out->Cues.end(),
        [](const TSubtitleCue& a, const TSubtitleCue& b) { return a.Start < b.Start; });
    // A cue without a later end lasts until the next cue, but never more than 5 s. Example: a cue
    // at 10 s followed by one at 12 s ends at 12 s, and a last cue at 60 s ends at 65 s. When the
    // next cue has the same start, the 5 s limit applies.
    for (qsizetype i = 0; i < out->Cues.size(); ++i) {
        TSubtitleCue& cue = out->Cues[i];
        if (cue.End > cue.Start)
            continue;
        int64_t end = cue.Start + kOpenCueLength;
        if (i + 1 < out->Cues.size() && out->Cues[i + 1].Start > cue.Start)
            end = std::min(end, out->Cues[i + 1].Start);
        cue.End = end;
    }
    return true;
}

} // namespace

// Override blocks "{...}" are dropped; \N and \n become a line break and \h becomes a space.
// Example: "{\i1}Hi\Nthere" gives "Hi", a newline, then "there". A '{' with no closing '}' and any
// other backslash pair stay as text.
QString PlainTextOfAss(const QString& assText) {
    QString plain;
    plain.reserve(assText.size());
    for (qsizetype i = 0; i < assText.size(); ++i) {
        const QChar c = assText.at(i);
        if (c == QLatin1Char('{')) {
            const qsizetype close = assText.indexOf(QLatin1Char('}'), i);
            if (close > i) {
                i = close;
                continue;
            }
        }
        if (c == QLatin1Char('\\') && i + 1 < assText.size()) {
            const QChar next = assText.at(i + 1);
            if (next == QLatin1Char('N') || next == QLatin1Char('n')) {
                plain.append(QLatin1Char('\n'));
                ++i;
                continue;
            }
            if (next == QLatin1Char('h')) {
                plain.append(QLatin1Char(' '));
                ++i;
                continue;
            }
        }
        plain.append(c);
    }
    return plain;
}

bool DecodeTextFile(const QByteArray& bytes, const QString& fileName, QString* text,
                    QString* charset, QString* error) {
    QByteArray body = bytes;
    QString name;
    // A byte-order mark names the set and is cut from body. Without a mark, body is the same as
    // bytes.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        name = QStringLiteral("UTF-8");
        body = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        name = QStringLiteral("UTF-16LE");
        body = bytes.mid(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        name = QStringLiteral("UTF-16BE");
        body = bytes.mid(2);
    } else {
        name = Utf16WithoutMark(bytes);
    }
    QString decoded;
    if (name.isEmpty()) {
        // Without a mark, UTF-8 is tried first. On failure, badLine keeps the number of the first
        // failing line for the message.
        const int badLine = DecodeLines(bytes, QStringLiteral("UTF-8"), &decoded);
        if (badLine == 0) {
            name = QStringLiteral("UTF-8");
        } else {
            name = DetectedCharset(bytes);
            // uchardet says ASCII or UTF-8 only for bytes that are; here they are not.
            if (name.isEmpty() || name == QLatin1String("ASCII") ||
                name == QLatin1String("UTF-8")) {
                *error =
                    QStringLiteral("Cannot tell the character set of %1: line %2 is not UTF-8, "
                                   "and no other character set fits the file")
                        .arg(fileName)
                        .arg(badLine);
                return false;
            }
        }
    }
    // A set uchardet names may still be one that QStringDecoder does not support.
    if (!QStringDecoder(name.toLatin1().constData()).isValid()) {
        *error = QStringLiteral("%1 is in a character set this program cannot read (%2)")
                     .arg(fileName, name);
        return false;
    }
    // UTF-8 text already decoded above is reused. Text with a mark, or in any other set, is
    // decoded from body here.
    if (name != QLatin1String("UTF-8") || decoded.isEmpty()) {
        const int badLine = DecodeLines(body, name, &decoded);
        if (badLine != 0) {
            *error = QStringLiteral("%1 cannot be read as %2 text: line %3 does not decode")
                         .arg(fileName, name)
                         .arg(badLine);
            return false;
        }
    }
    *text = decoded;
    *charset = name;
    return true;
}

bool ReadSubtitleFile(const QString& path, TTextSubtitles* subtitles, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("Subtitle file not found: %1").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("The subtitle file %1 is not a regular file").arg(path);
        return false;
    }
    // The size limit is checked before anything is read into memory.
    if (info.size() > kMaxSubtitleFileSize) {
        *error = QStringLiteral("%1 is too large to be a subtitle file (%2 MB)")
                     .arg(path)
                     .arg(info.size() / (1024 * 1024));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("Cannot read the subtitle file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error =
            QStringLiteral("Cannot read the subtitle file %1: %2").arg(path, file.errorString());
        return false;
    }
    // Bytes that are only whitespace fail here, before any detection.
    if (bytes.trimmed().isEmpty()) {
        *error = QStringLiteral("The subtitle file %1 is empty").arg(path);
        return false;
    }
    QString text, charset;
    if (!DecodeTextFile(bytes, path, &text, &charset, error))
        return false;
    const QString unknownFormat =
        QStringLiteral("%1 is in no subtitle format this program reads (SRT, ASS/SSA, WebVTT)")
            .arg(path);
    // Catches what only decoding reveals. Example: a UTF-8 byte-order mark followed by blank lines
    // passes the check above but decodes to blanks.
    if (text.trimmed().isEmpty()) {
        *error = QStringLiteral("The subtitle file %1 is empty").arg(path);
        return false;
    }

    // The text outlives the input that reads it.
    TMemoryInput memory{text.toUtf8(), 0};
    TOpenInput in;
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    // No write callback is given, since the input is read-only. Seek is given so that format
    // probing can rewind.
    in.Io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &memory, &TMemoryInput::Read,
                                        nullptr, &TMemoryInput::Seek)
                   : nullptr;
    in.Format = in.Io ? avformat_alloc_context() : nullptr;
    if (!in.Format) {
        // Until avio_alloc_context succeeds, the buffer is ours to free. After that, TOpenInput
        // frees it through Io.
        if (!in.Io)
            av_free(buffer);
        *error = QStringLiteral("Out of memory reading %1").arg(path);
        return false;
    }
    // With pb set, avformat_open_input reads from memory instead of opening the path.
    in.Format->pb = in.Io;
    // The name goes along so that the extension can settle a close call between formats.
    const int err = avformat_open_input(&in.Format, path.toUtf8().constData(), nullptr, nullptr);
    if (err < 0) {
        // The context is freed on failure; our I/O context is not.
        *error = unknownFormat;
        return false;
    }
    // Only these three demuxers with one subtitle stream are accepted. Any other format
    // libavformat recognises gets the same message.
    static const char* const kFormats[] = {"srt", "ass", "webvtt"};
    const char* format = in.Format->iformat->name;
    if (std::none_of(std::begin(kFormats), std::end(kFormats),
                     [format](const char* f) { return std::strcmp(f, format) == 0; }) ||
        in.Format->nb_streams != 1 ||
        in.Format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        *error = unknownFormat;
        return false;
    }
    QString reason;
    const AVStream* st = in.Format->streams[0];
    // Offset 0: the times in a subtitle file already count from its start.
    if (!OpenDecoder(in, st, &reason) || !DecodeCues(in, st, 0, subtitles, &reason)) {
        *error = QStringLiteral("Cannot read the subtitle file %1: %2").arg(path, reason);
        return false;
    }
    subtitles->Charset = charset;
    // A file that decodes but yields no cue counts as a failure.
    if (subtitles->Cues.isEmpty()) {
        *error = QStringLiteral("The subtitle file %1 holds no subtitles").arg(path);
        return false;
    }
    return true;
}

bool ReadSubtitleStream(const QString& path, int streamIndex, TTextSubtitles* subtitles,
                        QString* error) {
    TOpenInput in;
    // A media file is opened by its path, and find_stream_info fills in the stream parameters.
    int err = avformat_open_input(&in.Format, path.toUtf8().constData(), nullptr, nullptr);
    if (err >= 0)
        err = avformat_find_stream_info(in.Format, nullptr);
    if (err < 0) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, AvErrorText(err));
        return false;
    }
    // A negative or out-of-range index, or a stream that is not subtitles, gets the same message.
    if (streamIndex < 0 || streamIndex >= int(in.Format->nb_streams) ||
        in.Format->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        *error = QStringLiteral("%1 has no subtitle stream %2").arg(path).arg(streamIndex);
        return false;
    }
    // Only this stream's packets are wanted; the demuxer skips the others' contents.
    for (unsigned i = 0; i < in.Format->nb_streams; ++i)
        if (int(i) != streamIndex)
            in.Format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = in.Format->streams[streamIndex];
    // start_time is in microseconds, so cue times count from the file's first timestamp. Example:
    // if the file starts at 1.4 s, a packet at 3.4 s gives Start 2,000,000.
    const int64_t offset = in.Format->start_time != AV_NOPTS_VALUE ? in.Format->start_time : 0;
    QString reason;
    if (!OpenDecoder(in, st, &reason) || !DecodeCues(in, st, offset, subtitles, &reason)) {
        *error = QStringLiteral("Subtitle stream %1 of %2 cannot be read: %3")
                     .arg(streamIndex)
                     .arg(path, reason);
        return false;
    }
    // The decoders hand out ASS events as UTF-8, whatever the container stored. Unlike a file, a
    // stream without cues is no failure.
    subtitles->Charset = QStringLiteral("UTF-8");
    return true;
}

// Each cue is cut to [start, end), or left open at the end when end < 0, and shifted so that start
// becomes 0. Cues left with nothing are dropped. Example: a cue from 9 s to 12 s trimmed to [10 s,
// 11 s) becomes 0 to 1 s.
TSubtitleCues TrimCues(const TSubtitleCues& cues, int64_t start, int64_t end) {
    TSubtitleCues kept;
    for (const TSubtitleCue& cue : cues) {
        const int64_t from = std::max(cue.Start, start);
        const int64_t to = end < 0 ? cue.End : std::min(cue.End, end);
        if (to <= from)
            continue;
        TSubtitleCue moved = cue;
        moved.Start = from - start;
        moved.End = to - start;
        kept.append(moved);
    }
    return kept;
}
