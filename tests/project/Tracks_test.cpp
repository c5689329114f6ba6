// A title's tracks as plain values: language codes in one form, the tracks a new title carries,
// and the choices the disc cannot take.
#include "model/Languages.h"
#include "model/Tracks.h"

#include <gtest/gtest.h>

namespace {

// Builds a two-channel aac audio stream with the given index, language code as written, and
// default mark; the tests vary only these three.
TSourceStream Audio(int index, const char* language, bool isDefault = false) {
    TSourceStream s;
    s.Index = index;
    s.Kind = TStreamKind::Audio;
    s.CodecName = QStringLiteral("aac");
    s.Channels = 2;
    s.Language = QString::fromLatin1(language);
    s.Default = isDefault;
    return s;
}

// Builds a subrip subtitle stream the same way, with the forced mark as well.
TSourceStream Subtitle(int index, const char* language, bool isDefault = false,
                       bool forced = false) {
    TSourceStream s;
    s.Index = index;
    s.Kind = TStreamKind::Subtitle;
    s.CodecName = QStringLiteral("subrip");
    s.Language = QString::fromLatin1(language);
    s.Default = isDefault;
    s.Forced = forced;
    return s;
}

// Takes the stream by value and returns a copy marked undecodable with a reason. That reason text
// reappears in the refusal messages the tests expect.
TSourceStream Undecodable(TSourceStream s) {
    s.Decodable = false;
    s.NotDecodableReason = QStringLiteral("no decoder for this codec");
    return s;
}

// Collects the stream indexes of the chosen audio tracks in order, so one vector comparison checks
// both selection and ordering.
QVector<int> AudioIndexes(const TTitleTracks& t) {
    QVector<int> v;
    for (const TAudioTrack& a : t.Audio)
        v.append(a.StreamIndex);
    return v;
}

// Does the same for subtitles. A track taken from a file shows as -1.
QVector<int> SubtitleIndexes(const TTitleTracks& t) {
    QVector<int> v;
    for (const TSubtitleTrack& s : t.Subtitles)
        v.append(s.StreamIndex);
    return v;
}

} // namespace

// NormalLanguage trims spaces, ignores case, and maps two-letter and bibliographic codes to the
// three-letter terminology form. Codes for undetermined, multiple, no language or private use,
// unknown codes, and non-ASCII input all give an empty string.
TEST(Languages, CodesAndNamesBecomeIso639_2T) {
    const std::pair<const char*, const char*> cases[] = {
        {"en", "eng"},  {"eng", "eng"}, {"DE", "deu"},   {"ger", "deu"}, {"deu", "deu"},
        {"fre", "fra"}, {"chi", "zho"}, {" pt ", "por"}, {"und", ""},    {"mul", ""},
        {"zxx", ""},    {"qaa", ""},    {"xx", ""},      {"", ""},       {"e1", ""},
        {"sdh", ""},    {"forced", ""}, {"éng", ""}};
    for (const auto& [code, normal] : cases)
        EXPECT_EQ(NormalLanguage(QString::fromUtf8(code)), QString::fromLatin1(normal)) << code;
    // English language names match regardless of case. DvdLanguageCode goes back to two letters
    // and accepts either three-letter form. LanguageName gives unknown for an empty code.
    EXPECT_EQ(LanguageFromCodeOrName(QStringLiteral("German")), QStringLiteral("deu"));
    EXPECT_EQ(LanguageFromCodeOrName(QStringLiteral("english")), QStringLiteral("eng"));
    EXPECT_EQ(LanguageFromCodeOrName(QStringLiteral("Klingonish")), QString());
    EXPECT_EQ(DvdLanguageCode(QStringLiteral("deu")), QStringLiteral("de"));
    EXPECT_EQ(DvdLanguageCode(QStringLiteral("ger")), QStringLiteral("de"));
    EXPECT_EQ(DvdLanguageCode(QString()), QString());
    EXPECT_EQ(LanguageName(QStringLiteral("fra")), QStringLiteral("French"));
    EXPECT_EQ(LanguageName(QString()), QStringLiteral("unknown"));
}

TEST(Tracks, DefaultsKeepEveryAudioTrackWithTheSourceDefaultFirst) {
    // The default mark sits on the third stream; an undecodable stream is listed but not taken.
    const TSourceStreams streams{Audio(1, "eng"), Undecodable(Audio(2, "fra")),
                                 Audio(3, "deu", true), Audio(4, "ita")};
    // The source's default moves to the front and becomes DefaultAudio 0. The rest keep source
    // order, and the undecodable stream 2 is dropped, giving 3, 1, 4. Without subtitle input
    // nothing is shown, and Stereo and Lpcm start off.
    const TTitleTracks t = DefaultTracks(streams);
    EXPECT_EQ(AudioIndexes(t), (QVector<int>{3, 1, 4}));
    EXPECT_EQ(t.DefaultAudio, 0);
    EXPECT_EQ(t.Audio[0].Language, QStringLiteral("deu"));
    EXPECT_TRUE(t.Subtitles.isEmpty());
    EXPECT_EQ(t.ShownSubtitle, -1);
    EXPECT_FALSE(t.Stereo);
    EXPECT_FALSE(t.Lpcm);

    // Ten streams: eight go on the disc, and a default beyond the eighth still leads.
    TSourceStreams many;
    for (int i = 0; i < 10; ++i)
        many.append(Audio(i, "eng", i == 9));
    // Stream 9 leads and the next seven in order fill the rest, 1 + 7 = 8. That leaves streams 7
    // and 8 out.
    EXPECT_EQ(AudioIndexes(DefaultTracks(many)), (QVector<int>{9, 0, 1, 2, 3, 4, 5, 6}));
    // Only the first default mark counts.
    EXPECT_EQ(AudioIndexes(
                  DefaultTracks({Audio(0, "eng"), Audio(1, "deu", true), Audio(2, "fra", true)})),
              (QVector<int>{1, 0, 2}));
}

TEST(Tracks, DefaultsKeepEverySubtitleAndShowOnlyAForcedOrDefaultOne) {
    const TSubtitleFiles files{{QStringLiteral("/v/film.de.srt"), QStringLiteral("deu"), false}};
    struct TCase {
        const char* Name;
        TSourceStreams Streams;
        TSubtitleFiles Files;
        int Shown;
    };
    const TSubtitleFiles forcedFile{
        {QStringLiteral("/v/film.en.forced.srt"), QStringLiteral("eng"), true}};
    // Each case gives source streams, files beside the source, and the expected ShownSubtitle.
    // That value indexes the title's subtitle list, where streams come before files, and -1 shows
    // none. A forced stream ranks above a forced file, which ranks above a default stream. An
    // undecodable forced stream is not shown.
    const TCase cases[] = {
        {"none marked", {Subtitle(2, "eng"), Subtitle(3, "fra")}, files, -1},
        {"default marked", {Subtitle(2, "eng"), Subtitle(3, "fra", true)}, files, 1},
        {"forced beats default",
         {Subtitle(2, "eng", true), Subtitle(3, "fra", false, true)},
         files,
         1},
        {"forced file", {Subtitle(2, "eng")}, forcedFile, 1},
        {"forced stream beats forced file", {Subtitle(2, "eng", false, true)}, forcedFile, 0},
        {"forced file beats default stream", {Subtitle(2, "eng", true)}, forcedFile, 1},
        {"undecodable forced is not shown",
         {Undecodable(Subtitle(2, "eng", false, true)), Subtitle(3, "fra")},
         {},
         -1},
    };
    for (const TCase& c : cases) {
        const TTitleTracks t = DefaultTracks(c.Streams, c.Files);
        EXPECT_EQ(t.ShownSubtitle, c.Shown) << c.Name;
        // Every default choice must also pass TrackChoiceMessage, where an empty result means the
        // disc can take it.
        EXPECT_EQ(TrackChoiceMessage(t, c.Streams, QStringLiteral("T")), QString()) << c.Name;
    }
    // Streams in the source's order, then the files, each with its language.
    const TTitleTracks t =
        DefaultTracks({Audio(0, "eng"), Subtitle(2, "eng"), Subtitle(1, "fra")}, files);
    // The order follows the stream list, not the index numbers, so stream 2 comes before stream 1.
    // The file follows as index -1 with the language from its file entry, and the summary counts
    // one audio and three subtitles.
    EXPECT_EQ(SubtitleIndexes(t), (QVector<int>{2, 1, -1}));
    EXPECT_EQ(t.Subtitles[2].FilePath, QStringLiteral("/v/film.de.srt"));
    EXPECT_EQ(t.Subtitles[2].Language, QStringLiteral("deu"));
    EXPECT_EQ(t.Subtitles[1].Language, QStringLiteral("fra"));
    EXPECT_EQ(TracksSummary(t), QStringLiteral("1 audio, 3 subtitles"));

    // No more than 32, files included.
    TSourceStreams many;
    for (int i = 0; i < 40; ++i)
        many.append(Subtitle(i, "eng"));
    // Forty streams plus one file are cut to kMaxSubtitleTracks; which tracks remain is not
    // checked here.
    EXPECT_EQ(DefaultTracks(many, files).Subtitles.size(), kMaxSubtitleTracks);
}

TEST(Tracks, OlderProjectsCarryTheFirstAudioTrackOnly) {
    const TSourceStreams streams{Undecodable(Audio(1, "eng")), Audio(2, "deu", true),
                                 Audio(3, "fra"), Subtitle(4, "eng", false, true)};
    // The result holds stream 2 alone: not the undecodable stream 1, not stream 3, and no subtitle
    // even though stream 4 is forced.
    const TTitleTracks t = FirstAudioTrackOnly(streams);
    EXPECT_EQ(AudioIndexes(t), (QVector<int>{2}));
    EXPECT_TRUE(t.Subtitles.isEmpty());
    EXPECT_EQ(t.ShownSubtitle, -1);
    EXPECT_EQ(TracksSummary(FirstAudioTrackOnly({})), QStringLiteral("no audio"));
    EXPECT_EQ(TracksSummary(t), QStringLiteral("1 audio"));
}

TEST(Tracks, ChoicesTheDiscCannotTakeAreRefusedNamingTheTitle) {
    // The source has audio streams 0 to 8, subtitle streams 9 to 49 and an undecodable audio
    // stream 50. Every index used below therefore exists unless a case means it not to.
    TSourceStreams streams;
    for (int i = 0; i < 9; ++i)
        streams.append(Audio(i, "eng"));
    for (int i = 9; i < 50; ++i)
        streams.append(Subtitle(i, "eng"));
    streams.append(Undecodable(Audio(50, "eng")));

    TTitleTracks nineAudio;
    for (int i = 0; i < 9; ++i)
        nineAudio.Audio.append({i, QStringLiteral("eng")});
    // TrackLimitMessage only counts tracks. Nine audio tracks exceed the limit of 8 and the
    // message names the title; removing one brings back an empty message.
    EXPECT_EQ(TrackLimitMessage(nineAudio, QStringLiteral("Holiday")),
              QStringLiteral(
                  "Title \"Holiday\": 9 audio tracks chosen, but a DVD title holds at most 8"));
    nineAudio.Audio.removeLast();
    EXPECT_EQ(TrackLimitMessage(nineAudio, QStringLiteral("Holiday")), QString());

    // Subtitles 9 to 41 make 33, one over the limit of 32. After removing one, the full
    // TrackChoiceMessage also comes back empty, so 32 existing subtitle streams pass every check.
    TTitleTracks manySubtitles;
    for (int i = 9; i < 42; ++i)
        manySubtitles.Subtitles.append({i, QString(), QStringLiteral("eng")});
    EXPECT_EQ(
        TrackLimitMessage(manySubtitles, QStringLiteral("Holiday")),
        QStringLiteral(
            "Title \"Holiday\": 33 subtitle tracks chosen, but a DVD title holds at most 32"));
    manySubtitles.Subtitles.removeLast();
    EXPECT_EQ(TrackChoiceMessage(manySubtitles, streams, QStringLiteral("Holiday")), QString());

    struct TCase {
        const char* Name;
        TTitleTracks Tracks;
        const char* Message;
    };
    // Builds a title with audio tracks on the given stream indexes and no language.
    auto audio = [](std::initializer_list<int> indexes) {
        TTitleTracks t;
        for (int i : indexes)
            t.Audio.append({i, QString()});
        return t;
    };
    // DefaultAudio 2 is a zero-based index into two tracks, so it is out of range, and the message
    // counts from one: track 3 of 2. ShownSubtitle 1 with one subtitle is likewise reported as 2
    // of 1.
    TTitleTracks badDefault = audio({0, 1});
    badDefault.DefaultAudio = 2;
    TTitleTracks badShown = audio({0});
    badShown.Subtitles.append({9, QString(), QString()});
    badShown.ShownSubtitle = 1;
    TTitleTracks subtitleAsAudio;
    subtitleAsAudio.Subtitles.append({3, QString(), QString()});
    // A subtitle with stream index -1 and an empty path refers to nothing.
    TTitleTracks noFile;
    noFile.Subtitles.append({-1, QString(), QStringLiteral("eng")});
    // In this source stream 12 is a subtitle and stream 3 is audio, which gives the wrong-kind
    // message in each direction. The undecodable message carries the codec name and the reason set
    // by Undecodable.
    const TCase cases[] = {
        {"missing", audio({0, 77}), "Title \"H\": the source has no stream 77"},
        {"wrong kind", audio({12}), "Title \"H\": stream 12 is not an audio stream"},
        {"audio as subtitle", subtitleAsAudio, "Title \"H\": stream 3 is not a subtitle stream"},
        {"undecodable", audio({50}),
         "Title \"H\": stream 50 (aac) cannot be used: no decoder for this codec"},
        {"twice", audio({1, 1}), "Title \"H\": stream 1 is chosen twice"},
        {"default", badDefault, "Title \"H\": the default audio track 3 is not one of its 2"},
        {"shown", badShown,
         "Title \"H\": the subtitle shown from the start (2) is not one of its 1"},
        {"no file", noFile, "Title \"H\": a subtitle track names neither a stream nor a file"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TrackChoiceMessage(c.Tracks, streams, QStringLiteral("H")),
                  QString::fromUtf8(c.Message))
            << c.Name;
    // No audio at all is a choice the disc can take (a silent title).
    EXPECT_EQ(TrackChoiceMessage(TTitleTracks{}, streams, QStringLiteral("H")), QString());
}

TEST(Tracks, RequestsLaidOverTheDefaults) {
    // English and German sound (the German the source's default), an undecodable English one, an
    // English subtitle stream and a German file beside the source.
    const TSourceStreams streams{Audio(1, "eng"), Audio(2, "deu", true),
                                 Undecodable(Audio(3, "eng")), Subtitle(4, "eng")};
    const TSubtitleFiles beside{{QStringLiteral("/c/film.de.srt"), QStringLiteral("deu"), false}};
    // Each request starts from the default tracks for the same streams and file. On refusal the
    // tracks must still equal those defaults, so a failed request cannot leave a half-applied
    // choice.
    auto apply = [&](const TTrackRequest& request, TTitleTracks* out, QString* error) {
        TSubtitleFiles files = beside;
        TTitleTracks tracks = DefaultTracks(streams, files);
        const TTitleTracks before = tracks;
        const bool ok = ApplyTrackRequest(request, QStringLiteral("Film"), streams, files, tracks,
                                          error);
        if (!ok) { // a refusal changes nothing
            EXPECT_EQ(tracks, before);
        }
        *out = tracks;
        return ok;
    };
    TTitleTracks t;
    QString error;

    // All takes every usable audio stream in source order, here 1 and 2. It keeps the source's
    // default by pointing DefaultAudio at it rather than moving it to the front.
    TTrackRequest all;
    all.Audio = TTrackRequest::All;
    ASSERT_TRUE(apply(all, &t, &error)) << error.toStdString();
    EXPECT_EQ(AudioIndexes(t), (QVector<int>{1, 2})); // the undecodable one left out
    EXPECT_EQ(t.DefaultAudio, 1);                     // the source's default

    // Listed with languages keeps the tracks whose language is in the list. English audio gives
    // stream 1 only, since stream 3 is undecodable. The English subtitle stream comes before the
    // German file even though German is listed first, so the language list does not set track
    // order.
    TTrackRequest byLanguage;
    byLanguage.Audio = byLanguage.Subtitles = TTrackRequest::Listed;
    byLanguage.AudioLanguages = {QStringLiteral("eng")};
    byLanguage.SubtitleLanguages = {QStringLiteral("deu"), QStringLiteral("eng")};
    ASSERT_TRUE(apply(byLanguage, &t, &error)) << error.toStdString();
    EXPECT_EQ(AudioIndexes(t), (QVector<int>{1}));
    ASSERT_EQ(t.Subtitles.size(), 2);
    EXPECT_EQ(t.Subtitles[0].StreamIndex, 4); // streams before files
    EXPECT_EQ(t.Subtitles[1].FilePath, QStringLiteral("/c/film.de.srt"));

    struct TRefusal {
        const char* What;
        QVector<int> Audio;
        const char* Message;
    };
    // Each refusal's error must start with the given text and may go on after it, so only a prefix
    // is compared; the undecodable text stops at no decoder.
    const TRefusal refusals[] = {
        {"undecodable", {3}, "Title \"Film\": stream 3 (aac) cannot be used: no decoder"},
        {"a subtitle stream", {4}, "Title \"Film\": stream 4 is not an audio stream"},
        {"missing", {9}, "Title \"Film\": the source has no stream 9"},
    };
    for (const TRefusal& r : refusals) {
        TTrackRequest request;
        request.Audio = TTrackRequest::Listed;
        request.AudioStreams = r.Audio;
        EXPECT_FALSE(apply(request, &t, &error)) << r.What;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(r.Message))) << error.toStdString();
    }
}
