// Text subtitles read into cues: character sets told and decoded, SRT, ASS/SSA and WebVTT files
// and the text streams of Matroska and MP4 sources, bad files refused by name, cues trimmed.
#include "media/SubtitleText.h"
#include "support/TranscodeFixtures.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace TranscodeFixtures;

namespace {

// The QFile closes when the function returns, so the bytes are on disk before a test reads the
// path. A failed open is only flagged, and the path is returned either way.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Encodes the text in the named character set and flags a name QStringEncoder does not know, or a
// character that set cannot hold, so no case tests bytes other than the intended ones.
QByteArray Encode(const QString& text, const char* charset) {
    QStringEncoder encoder(charset);
    EXPECT_TRUE(encoder.isValid()) << charset;
    QByteArray bytes = encoder.encode(text);
    EXPECT_FALSE(encoder.hasError()) << charset;
    return bytes;
}

// An SRT of a few cues in one language, long enough for a detector to tell its code page.
QString Srt(const QStringList& lines) {
    // Cue i is numbered i + 1 and shows from second 2i + 1 to 2i + 2.5, with CRLF line ends. For i
    // = 0 that is 1, 00:00:01,000 --> 00:00:02,500, the text and a blank line. The seconds are
    // padded to two digits, which holds while 2i + 2 stays under 100.
    QString srt;
    for (int i = 0; i < lines.size(); ++i)
        srt += QStringLiteral("%1\r\n00:00:%2,000 --> 00:00:%3,500\r\n%4\r\n\r\n")
                   .arg(i + 1)
                   .arg(2 * i + 1, 2, 10, QLatin1Char('0'))
                   .arg(2 * i + 2, 2, 10, QLatin1Char('0'))
                   .arg(lines[i]);
    return srt;
}

// The texts in cue order, so a whole file's reading can be compared at once.
QStringList CueTexts(const TTextSubtitles& s) {
    QStringList texts;
    for (const TSubtitleCue& c : s.Cues)
        texts << c.Text;
    return texts;
}

// Each list has characters outside ASCII throughout: umlauts and ß for the Western code pages,
// Cyrillic for windows-1251 and KOI8-R, and kana and kanji for Shift_JIS.
const QStringList kGerman{QStringLiteral("Grüße aus München, sagte der Bär."),
                          QStringLiteral("Die Straße war nass, und es regnete schon seit Tagen."),
                          QStringLiteral("Wir müssen über die Brücke gehen, bevor es dunkel wird."),
                          QStringLiteral("Für heute ist es genug; morgen früh fahren wir weiter."),
                          QStringLiteral("Hätte ich das gewusst, wäre ich zu Hause geblieben.")};
const QStringList kRussian{QStringLiteral("Привет, как у тебя дела сегодня?"),
                           QStringLiteral("Мы должны уйти до того, как стемнеет."),
                           QStringLiteral("Дорога была мокрой, и дождь шёл уже несколько дней."),
                           QStringLiteral("На сегодня достаточно, завтра утром поедем дальше."),
                           QStringLiteral("Если бы я знал это, я остался бы дома.")};
const QStringList kJapanese{QStringLiteral("こんにちは、今日はいい天気ですね。"),
                            QStringLiteral("私たちは暗くなる前に橋を渡らなければなりません。"),
                            QStringLiteral("道は濡れていて、もう何日も雨が降っていました。"),
                            QStringLiteral("今日はこれで十分です。明日の朝、先に進みましょう。")};

} // namespace

TEST(SubtitleText, CharacterSetsAreToldAndDecoded) {
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        QStringList Lines;
        QByteArray Bytes;
    };
    const QString german = Srt(kGerman);
    // Each case gives the file-name stem, the texts expected back and the bytes written. EF BB BF,
    // FF FE and FE FF are the byte-order marks of UTF-8, UTF-16LE and UTF-16BE. The unmarked
    // UTF-16LE case and the code-page cases must be told from the bytes alone.
    const TCase cases[] = {
        {"utf8", kGerman, german.toUtf8()},
        {"utf8 with mark", kGerman, "\xEF\xBB\xBF" + german.toUtf8()},
        {"utf16le with mark", kRussian, "\xFF\xFE" + Encode(Srt(kRussian), "UTF-16LE")},
        {"utf16be with mark", kJapanese, "\xFE\xFF" + Encode(Srt(kJapanese), "UTF-16BE")},
        {"utf16le without mark", kGerman, Encode(german, "UTF-16LE")},
        {"windows-1252", kGerman, Encode(german, "windows-1252")},
        {"windows-1251", kRussian, Encode(Srt(kRussian), "windows-1251")},
        {"koi8-r", kRussian, Encode(Srt(kRussian), "KOI8-R")},
        {"shift_jis", kJapanese, Encode(Srt(kJapanese), "Shift_JIS")},
    };
    for (const TCase& c : cases) {
        const QString path =
            WriteFile(dir, QString::fromLatin1(c.Name) + QStringLiteral(".srt"), c.Bytes);
        TTextSubtitles subtitles;
        QString error;
        ASSERT_TRUE(ReadSubtitleFile(path, &subtitles, &error))
            << c.Name << ": " << qPrintable(error);
        // On a mismatch, the message shows which character set the reader settled on.
        EXPECT_EQ(CueTexts(subtitles), c.Lines)
            << c.Name << " read as " << qPrintable(subtitles.Charset);
        EXPECT_EQ(subtitles.FormatName, QStringLiteral("subrip")) << c.Name;
    }
}

TEST(SubtitleText, TextThatDoesNotDecodeIsRefusedNamingFileAndLine) {
    QTemporaryDir dir;
    // A mark that promises UTF-8, then bytes that are not, on the seventh line.
    QByteArray badUtf8 = "\xEF\xBB\xBF" + Srt(kGerman).toUtf8();
    badUtf8.insert(badUtf8.indexOf("Die"), "\xC3\x28");
    // UTF-16 with a lone high surrogate on the third line.
    QByteArray badUtf16 =
        "\xFF\xFE" + Encode(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n"), "UTF-16LE");
    badUtf16 += QByteArray("\x00\xD8\x41\x00\n\x00", 6);
    // An odd byte at the end of UTF-16.
    const QByteArray oddUtf16 = "\xFE\xFF" + Encode(Srt(kGerman), "UTF-16BE") + "\x41";
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        const char* Message;
    };
    const TCase cases[] = {
        {"bad-utf8.srt", badUtf8, "cannot be read as UTF-8 text: line 7 does not decode"},
        {"bad-utf16.srt", badUtf16, "cannot be read as UTF-16LE text: line 3 does not decode"},
        {"odd-utf16.srt", oddUtf16, "cannot be read as UTF-16BE text: line 21 does not decode"},
    };
    for (const TCase& c : cases) {
        const QString path = WriteFile(dir, QString::fromLatin1(c.Name), c.Bytes);
        TTextSubtitles subtitles;
        QString error;
        EXPECT_FALSE(ReadSubtitleFile(path, &subtitles, &error)) << c.Name;
        // Each message starts with the file's path and then names the character set tried and the
        // line that failed.
        EXPECT_TRUE(error.startsWith(path)) << qPrintable(error);
        EXPECT_TRUE(error.contains(QLatin1String(c.Message))) << qPrintable(error);
    }
    // Bytes no character set fits: the first line that is not UTF-8 is named.
    QString text, charset, error;
    QByteArray binary = "ok\nfine\n";
    for (int i = 0; i < 512; ++i)
        binary += char(0x80 + (i * 37) % 0x80);
    EXPECT_FALSE(DecodeTextFile(binary, QStringLiteral("noise.srt"), &text, &charset, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot tell the character set of noise.srt: line 3 is not "
                                    "UTF-8, and no other character set fits the file"));
}

TEST(SubtitleText, SrtAssSsaAndWebVttBecomeCues) {
    QTemporaryDir dir;
    const QString srt = WriteFile(dir, QStringLiteral("a.srt"),
                                  "1\n00:00:01,000 --> 00:00:02,500\n<i>Two</i>\nlines\n\n"
                                  "2\n00:01:00,250 --> 00:01:01,000\nComma, kept\n\n");
    const QByteArray assHeader =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
        "OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
        "BorderStyle, "
        "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Red,Liberation "
        "Serif,40,&H000000FF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
        "1,2,0,2,10,10,10,1\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
        "Text\n";
    const QString ass = WriteFile(
        dir, QStringLiteral("a.ass"),
        assHeader + "Dialogue: 0,0:00:03.00,0:00:04.50,Red,,0,0,0,,{\\b1}Bold{\\b0}\\Nnext, line\n"
                    "Dialogue: 0,0:00:01.00,0:00:02.00,Red,,0,0,0,,First\n");
    const QString ssa =
        WriteFile(dir, QStringLiteral("a.ssa"),
                  "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nFormat: Name, Fontname, "
                  "Fontsize, PrimaryColour, "
                  "SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, "
                  "Outline, Shadow, Alignment, "
                  "MarginL, MarginR, MarginV, AlphaLevel, Encoding\nStyle: "
                  "Default,Arial,20,16777215,65535,65535,0,0,0,1,"
                  "2,0,2,10,10,10,0,0\n\n[Events]\nFormat: Marked, Start, End, Style, Name, "
                  "MarginL, MarginR, MarginV, "
                  "Effect, Text\nDialogue: "
                  "Marked=0,0:00:05.00,0:00:06.00,Default,,0000,0000,0000,,Old style\n");
    const QString vtt = WriteFile(
        dir, QStringLiteral("a.vtt"),
        "WEBVTT\n\nNOTE a comment\n\nintro\n00:00.500 --> 00:02.000 line:80%\nHello\nthere\n\n"
        "00:01:02.000 --> 00:01:03.000\n<b>Bye</b> &amp; out\n");
    struct TCase {
        QString Path;
        const char* Format;
        bool Styled;
        QVector<TSubtitleCue> Cues; // times and text only
    };
    // SRT loses its <i> tags but keeps the line break and the comma. The ASS events, written out
    // of order, come back sorted by start, with override blocks dropped and \N turned into a
    // newline. The old v4 SSA file is read as ass and styled. WebVTT skips the NOTE block, the cue
    // name "intro" and the line:80% setting, takes mm:ss.ttt times and decodes &amp;.
    const TCase cases[] = {
        {srt,
         "subrip",
         false,
         {{1'000'000, 2'500'000, QStringLiteral("Two\nlines"), {}},
          {60'250'000, 61'000'000, QStringLiteral("Comma, kept"), {}}}},
        {ass,
         "ass",
         true,
         {{1'000'000, 2'000'000, QStringLiteral("First"), {}},
          {3'000'000, 4'500'000, QStringLiteral("Bold\nnext, line"), {}}}},
        {ssa, "ass", true, {{5'000'000, 6'000'000, QStringLiteral("Old style"), {}}}},
        {vtt,
         "webvtt",
         false,
         {{500'000, 2'000'000, QStringLiteral("Hello\nthere"), {}},
          {62'000'000, 63'000'000, QStringLiteral("Bye & out"), {}}}},
    };
    for (const TCase& c : cases) {
        TTextSubtitles s;
        QString error;
        ASSERT_TRUE(ReadSubtitleFile(c.Path, &s, &error))
            << qPrintable(c.Path) << ": " << qPrintable(error);
        EXPECT_EQ(s.FormatName, QString::fromLatin1(c.Format)) << qPrintable(c.Path);
        EXPECT_EQ(s.Styled, c.Styled) << qPrintable(c.Path);
        // Every file here is plain ASCII with no mark, and that is reported as UTF-8.
        EXPECT_EQ(s.Charset, QStringLiteral("UTF-8"));
        // Even SRT and WebVTT come back with an ASS header and an ASS event per cue, so every
        // format reaches the renderer in one form.
        EXPECT_TRUE(s.AssHeader.contains("[Script Info]")) << qPrintable(c.Path);
        ASSERT_EQ(s.Cues.size(), c.Cues.size()) << qPrintable(c.Path);
        for (int i = 0; i < s.Cues.size(); ++i) {
            EXPECT_EQ(s.Cues[i].Start, c.Cues[i].Start) << qPrintable(c.Path) << " " << i;
            EXPECT_EQ(s.Cues[i].End, c.Cues[i].End) << qPrintable(c.Path) << " " << i;
            EXPECT_EQ(s.Cues[i].Text, c.Cues[i].Text) << qPrintable(c.Path) << " " << i;
            EXPECT_FALSE(s.Cues[i].AssEvent.isEmpty());
        }
    }
    // The author's styling stays in the event for the renderer.
    TTextSubtitles styled;
    QString error;
    ASSERT_TRUE(ReadSubtitleFile(ass, &styled, &error));
    EXPECT_TRUE(styled.AssHeader.contains("Style: Red,Liberation Serif,40"));
    EXPECT_TRUE(styled.Cues[1].AssEvent.contains("Red")) << styled.Cues[1].AssEvent.constData();
    EXPECT_TRUE(styled.Cues[1].AssEvent.endsWith("{\\b1}Bold{\\b0}\\Nnext, line"))
        << styled.Cues[1].AssEvent.constData();
}

TEST(SubtitleText, BadFilesAreRefusedByName) {
    QTemporaryDir dir;
    const QString empty = WriteFile(dir, QStringLiteral("empty.srt"), QByteArray());
    const QString blank = WriteFile(dir, QStringLiteral("blank.srt"), "\xEF\xBB\xBF \r\n\r\n");
    const QString prose = WriteFile(dir, QStringLiteral("prose.srt"),
                                    "This is a letter, not subtitles.\nIt has no times at all.\n");
    const QString noCues =
        WriteFile(dir, QStringLiteral("nocues.vtt"), "WEBVTT\n\nNOTE nothing here\n");
    const QString png = WriteFile(dir, QStringLiteral("picture.ass"),
                                  QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QString missing = dir.filePath(QStringLiteral("missing.srt"));
    struct TCase {
        QString Path;
        QString Message;
    };
    // Each refusal has an exact message for one case: a missing path, a directory, a zero-byte
    // file, a file of only a byte-order mark and whitespace, text with no cue times, and WebVTT
    // with a header but no cue.
    const TCase cases[] = {
        {missing, QStringLiteral("Subtitle file not found: ") + missing},
        {dir.path(), QStringLiteral("The subtitle file %1 is not a regular file").arg(dir.path())},
        {empty, QStringLiteral("The subtitle file %1 is empty").arg(empty)},
        {blank, QStringLiteral("The subtitle file %1 is empty").arg(blank)},
        {prose,
         QStringLiteral("%1 is in no subtitle format this program reads (SRT, ASS/SSA, WebVTT)")
             .arg(prose)},
        {noCues, QStringLiteral("The subtitle file %1 holds no subtitles").arg(noCues)},
    };
    for (const TCase& c : cases) {
        TTextSubtitles s;
        QString error;
        EXPECT_FALSE(ReadSubtitleFile(c.Path, &s, &error)) << qPrintable(c.Path);
        EXPECT_EQ(error, c.Message);
    }
    // A PNG signature under an .ass name is refused; only the path in the message is checked.
    TTextSubtitles s;
    QString error;
    EXPECT_FALSE(ReadSubtitleFile(png, &s, &error));
    EXPECT_TRUE(error.contains(png)) << qPrintable(error);

    if (geteuid() != 0) { // root reads any file
        const QString locked =
            WriteFile(dir, QStringLiteral("locked.srt"), "1\n00:00:01,000 --> 00:00:02,000\nx\n");
        // An empty permission set clears every read bit, so the open itself fails and the message
        // says the file cannot be read.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_FALSE(ReadSubtitleFile(locked, &s, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot read the subtitle file ") + locked))
            << qPrintable(error);
    }
}

TEST(SubtitleText, TextStreamsOfSources) {
    QTemporaryDir dir;
    const QString srt =
        WriteFile(dir, QStringLiteral("in.srt"),
                  "1\n00:00:00,200 --> 00:00:00,800\nHello\n\n2\n00:00:01,000 --> 00:00:01,500\n"
                  "Two\nlines\n");
    // Two inputs, ffmpeg's two-second test pattern and the SRT above, give each output its
    // subtitles as the stream the reads below ask for as 1.
    const QStringList video{QStringLiteral("-f"),   QStringLiteral("lavfi"),
                            QStringLiteral("-i"),   QStringLiteral("testsrc=s=160x120:r=25:d=2"),
                            QStringLiteral("-i"),   srt,
                            QStringLiteral("-c:v"), QStringLiteral("mpeg4")};
    // Matroska whose clock starts at 10 s: cues are read from the file's start, as trims count.
    ASSERT_TRUE(
        Ffmpeg(video + QStringList{QStringLiteral("-c:s"), QStringLiteral("srt"),
                                   QStringLiteral("-output_ts_offset"), QStringLiteral("10"),
                                   dir.filePath(QStringLiteral("late.mkv"))}));
    // The MP4 carries the same text as mov_text.
    ASSERT_TRUE(Ffmpeg(video + QStringList{QStringLiteral("-c:s"), QStringLiteral("mov_text"),
                                           dir.filePath(QStringLiteral("text.mp4"))}));
    for (const char* name : {"late.mkv", "text.mp4"}) {
        TTextSubtitles s;
        QString error;
        ASSERT_TRUE(ReadSubtitleStream(dir.filePath(QString::fromLatin1(name)), 1, &s, &error))
            << name << ": " << qPrintable(error);
        ASSERT_EQ(s.Cues.size(), 2) << name; // the MP4's empty gap samples are no cues
        // Times may differ by up to 1000 µs, one millisecond, from the SRT's.
        EXPECT_NEAR(double(s.Cues[0].Start), 200'000, 1000) << name;
        EXPECT_NEAR(double(s.Cues[0].End), 800'000, 1000) << name;
        EXPECT_EQ(s.Cues[0].Text, QStringLiteral("Hello")) << name;
        EXPECT_NEAR(double(s.Cues[1].Start), 1'000'000, 1000) << name;
        EXPECT_NEAR(double(s.Cues[1].End), 1'500'000, 1000) << name;
        EXPECT_EQ(s.Cues[1].Text, QStringLiteral("Two\nlines")) << name;
        EXPECT_FALSE(s.Styled);
    }
    TTextSubtitles s;
    QString error;
    // Stream 0 is the video, so asking for it as subtitles fails with this exact message.
    EXPECT_FALSE(ReadSubtitleStream(dir.filePath(QStringLiteral("text.mp4")), 0, &s, &error));
    EXPECT_EQ(error, QStringLiteral("%1 has no subtitle stream 0")
                         .arg(dir.filePath(QStringLiteral("text.mp4"))));
    // An index beyond the file's streams and a missing file both fail, and the latter's message
    // names the file.
    EXPECT_FALSE(ReadSubtitleStream(dir.filePath(QStringLiteral("text.mp4")), 7, &s, &error));
    EXPECT_FALSE(ReadSubtitleStream(dir.filePath(QStringLiteral("none.mkv")), 1, &s, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.mkv"))) << qPrintable(error);
}

TEST(SubtitleText, CuesFollowTheTrim) {
    auto cue = [](int64_t s, int64_t e) {
        return TSubtitleCue{s, e, QStringLiteral("t"), "0,0,Default,,0,0,0,,t"};
    };
    // Trims are in microseconds, and an end of −1 means the source's end. Kept cues are cut to the
    // trim and shifted so its start becomes 0. With a trim of 1 to 10 s, 2–3 s becomes 1–2 s,
    // 4.5–5.5 s becomes 3.5–4.5 s, and 9–12 s is cut at 10 and becomes 8–9 s.
    const TSubtitleCues cues{cue(0, 1'000'000), cue(2'000'000, 3'000'000),
                             cue(4'500'000, 5'500'000), cue(9'000'000, 12'000'000),
                             cue(12'000'000, 13'000'000)};
    struct TCase {
        int64_t Start, End;
        QVector<std::pair<int64_t, int64_t>> Kept;
    };
    // Trimming 5 to 12 s cuts 4.5–5.5 s at 5 and keeps 0–0.5 s, shifts 9–12 s to 4–7 s, and drops
    // 12–13 s, which starts at the end. A trim of 6 to 8 s touches no cue, and 20 s onward lies
    // past them all.
    const TCase cases[] = {
        {0,
         -1,
         {{0, 1'000'000},
          {2'000'000, 3'000'000},
          {4'500'000, 5'500'000},
          {9'000'000, 12'000'000},
          {12'000'000, 13'000'000}}},
        // Cues across either edge are cut at it; the cue ending at the start and the one starting
        // at the end are gone.
        {1'000'000,
         10'000'000,
         {{1'000'000, 2'000'000}, {3'500'000, 4'500'000}, {8'000'000, 9'000'000}}},
        {5'000'000, 12'000'000, {{0, 500'000}, {4'000'000, 7'000'000}}},
        {12'000'000, -1, {{0, 1'000'000}}},
        {6'000'000, 8'000'000, {}},
        {20'000'000, -1, {}},
    };
    for (const TCase& c : cases) {
        const TSubtitleCues kept = TrimCues(cues, c.Start, c.End);
        QVector<std::pair<int64_t, int64_t>> times;
        for (const TSubtitleCue& k : kept) {
            times.append({k.Start, k.End});
            // Trimming moves only Start and End; the event, which holds no times, is unchanged.
            EXPECT_EQ(k.AssEvent, QByteArray("0,0,Default,,0,0,0,,t"));
        }
        EXPECT_EQ(times, c.Kept) << c.Start << ".." << c.End;
    }
    // Override blocks in braces vanish, \N and \n both become newlines, and \h, the hard space,
    // becomes a plain space.
    EXPECT_EQ(PlainTextOfAss(QStringLiteral("{\\an8}Top\\Nline\\hwith {\\i1}style{\\i0}\\nend")),
              QStringLiteral("Top\nline with style\nend"));
}
