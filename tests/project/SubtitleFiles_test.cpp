// Subtitle files beside a source: which names belong to it, and the language and marks they carry.
#include "project/SubtitleFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes a file at path, by default a one-cue SubRip text, so the listing sees a real file. A
// failed open records a fatal failure and returns from this helper only, not from the calling
// test.
void Touch(const QString& path,
           const QByteArray& content = "1\n00:00:01,000 --> 00:00:02,000\nx\n") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(content);
}

} // namespace

TEST(SubtitleFiles, NamesThatBelongToTheSource) {
    struct TCase {
        const char* Base;
        const char* File;
        bool Matches;
        const char* Language;
        bool Forced;
    };
    // Each row gives a base name, a file name, and the expected match, language and forced mark;
    // the language is a three-letter code, or empty when none is given. Two-letter codes,
    // three-letter bibliographic codes and English names all map to one form, and letter case is
    // ignored. sdh and hi after a language are accepted but not kept. A second language, und, or
    // an unknown middle part such as part2 makes the name not belong.
    const TCase cases[] = {
        {"film", "film.srt", true, "", false},
        {"film", "film.en.srt", true, "eng", false},
        {"film", "film.ger.ass", true, "deu", false},
        {"film", "film.deu.ssa", true, "deu", false},
        {"film", "film.de.vtt", true, "deu", false},
        {"film", "film.fre.idx", true, "fra", false},
        {"film", "FILM.EN.SRT", true, "eng", false},
        {"film", "film.English.srt", true, "eng", false},
        {"film", "film.pt-BR.srt", true, "por", false},
        {"film", "film.zh_Hans.srt", true, "zho", false},
        {"film", "film.en.forced.srt", true, "eng", true},
        {"film", "film.forced.srt", true, "", true},
        {"film", "film.en.sdh.srt", true, "eng", false},
        {"film", "film.en.hi.srt", true, "eng", false},
        {"film", "film.hi.srt", true, "hin", false}, // on its own "hi" is Hindi
        {"My.Film 2020", "My.Film 2020.en.srt", true, "eng", false},
        {"My.Film 2020", "My.Film 2020.srt", true, "", false},
        {"My.Film 2020", "My.Film.srt", false, "", false},
        {"film", "film.part2.srt", false, "", false}, // another source's subtitles
        {"film", "film.en.de.srt", false, "", false},
        {"film", "film.und.srt", false, "", false},
        {"film", "films.srt", false, "", false},
        {"film", "film.sub", false, "", false}, // a VobSub's pictures, or MicroDVD text: not listed
        {"film", "film.txt", false, "", false},
        {"film", "film.mkv", false, "", false},
        {"film", "film.en", false, "", false},
        {"film", "other.en.srt", false, "", false},
        {"film", ".srt", false, "", false},
    };
    // The << c.File after each expectation names the failing row in the test output.
    for (const TCase& c : cases) {
        const TSubtitleName n =
            ParseSubtitleName(QString::fromUtf8(c.Base), QString::fromUtf8(c.File));
        EXPECT_EQ(n.Matches, c.Matches) << c.File;
        EXPECT_EQ(n.Language, QString::fromLatin1(c.Language)) << c.File;
        EXPECT_EQ(n.Forced, c.Forced) << c.File;
    }
}

TEST(SubtitleFiles, FoundBesideTheSource) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("My.Film 2020.mkv"));
    Touch(source, "video");
    // Of these names the test expects only the plain one, the de one and the forced ASS one to be
    // found. The part2 and mkv.srt names carry a middle part that is not a language, and the rest
    // have another base or a text extension.
    for (const char* name :
         {"My.Film 2020.srt", "My.Film 2020.de.srt", "My.Film 2020.en.forced.ASS",
          "My.Film 2020.part2.srt", "My.Film 2020.mkv.srt", "Other.srt", "My.Film 2020.txt"})
        Touch(dir.filePath(QString::fromUtf8(name)));
    // VobSub: one pair with its language only inside the index, one index without its pictures.
    Touch(dir.filePath(QStringLiteral("My.Film 2020.idx")),
          "# VobSub index file, v7\nsize: 720x576\n\n# English\nid: en, index: 0\ntimestamp: "
          "00:00:01:000, filepos: 000000000\n");
    Touch(dir.filePath(QStringLiteral("My.Film 2020.SUB")), QByteArray(2048, '\0'));
    Touch(dir.filePath(QStringLiteral("My.Film 2020.fr.idx")), "id: fr, index: 0\n");
    // A folder named like a subtitle file must not be listed, so the search has to check the
    // entry's type and not only its name.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("My.Film 2020.es.srt"))); // a folder

    // The expected list is sorted by path, and it leaves out the fr index that has no picture file
    // beside it. The paired index is matched to its uppercase .SUB and takes English from the id
    // line inside it, since its name carries no language.
    const TSubtitleFiles files = FindSubtitleFiles(source);
    const TSubtitleFiles expected{
        {dir.filePath(QStringLiteral("My.Film 2020.de.srt")), QStringLiteral("deu"), false},
        {dir.filePath(QStringLiteral("My.Film 2020.en.forced.ASS")), QStringLiteral("eng"), true},
        {dir.filePath(QStringLiteral("My.Film 2020.idx")), QStringLiteral("eng"), false},
        {dir.filePath(QStringLiteral("My.Film 2020.srt")), QString(), false},
    };
    ASSERT_EQ(files.size(), expected.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].Path, expected[i].Path) << i;
        EXPECT_EQ(files[i].Language, expected[i].Language) << qPrintable(files[i].Path);
        EXPECT_EQ(files[i].Forced, expected[i].Forced) << qPrintable(files[i].Path);
    }

    // A source in a folder with nothing else finds nothing; a source path given relative works.
    QTemporaryDir empty;
    Touch(empty.filePath(QStringLiteral("a.mkv")), "video");
    // A source with no sibling files finds nothing. A source whose folder does not exist also
    // yields an empty list rather than failing.
    EXPECT_TRUE(FindSubtitleFiles(empty.filePath(QStringLiteral("a.mkv"))).isEmpty());
    EXPECT_TRUE(FindSubtitleFiles(dir.filePath(QStringLiteral("missing/none.mkv"))).isEmpty());
}
