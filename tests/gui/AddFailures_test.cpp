// Files an add cannot take: one message for the whole add, each file with its reason in plain
// words, and the report form only for failures the user can do nothing about.
#include "gui/MainForm.h"
#include "gui/TitleAdder.h"
#include "support/AppFixture.h"
#include "support/Clips.h"

#include <QDir>
#include <QFile>

namespace {

QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// The first `fraction` of a file, as a download or a recording cut short leaves it.
QString CutShort(const QString& from, const QString& to, double fraction) {
    QFile f(from);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return WriteFile(to, all.left(static_cast<qsizetype>(all.size() * fraction)));
}

} // namespace

class AddFailuresTest : public TAppFixture {
protected:
    QTemporaryDir Dir;
};

TEST_F(AddFailuresTest, TwoBrokenFilesGiveOneSummaryWithBothReasons) {
    const QString good1 = MakeTestClip(Dir.path(), QStringLiteral("good one.mp4"), 1.0);
    const QString good2 = MakeTestClip(Dir.path(), QStringLiteral("good two.mkv"), 1.0);
    const QString whole = MakeTestClip(Dir.path(), QStringLiteral("whole.mp4"), 2.0);
    const QString damaged = CutShort(whole, Dir.filePath(QStringLiteral("damaged.mp4")), 0.6);
    const QString notVideo = WriteFile(Dir.filePath(QStringLiteral("not a video.avi")),
                                       QByteArray("Shopping list: bread, milk\n").repeated(50));
    ASSERT_FALSE(good1.isEmpty() || good2.isEmpty() || damaged.isEmpty() || notVideo.isEmpty());
    Start();
    TMainForm& m = Main();
    Prompts.OpenFileAnswers << QStringList{good1, damaged, good2, notVideo};
    m.AddButtonClick();

    ASSERT_EQ(m.VideoFiles.size(), 2);
    EXPECT_EQ(Prompts.Messages,
              QStringList{QStringLiteral(
                  "2 of 4 files were not added: damaged.mp4 is incomplete (the end of the file is "
                  "missing); not a video.avi is not a video file")});
    EXPECT_TRUE(Prompts.ChoicesOffered.isEmpty()) << "nothing for the report form";
    EXPECT_TRUE(Marks.isEmpty());
    EXPECT_TRUE(Prompts.DialogsShown.isEmpty());
    // The decoder's own words stay in the events log, with the summary.
    const QStringList log = LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("***File load error: ")).size(), 2);
    EXPECT_EQ(log.last(), Prompts.Messages[0]);
}

TEST_F(AddFailuresTest, PlainReasonsFromTheDecodersMessages) {
    const QString whole = MakeTestClip(Dir.path(), QStringLiteral("whole.mp4"), 1.0);
    ASSERT_FALSE(whole.isEmpty());
    QDir().mkpath(Dir.filePath(QStringLiteral("folder.mp4")));
    const QString invalid = QStringLiteral("Cannot open %1: Invalid data found when processing input");
    struct TCase {
        QString Path, Message, Reason;
    } cases[] = {
        {Dir.filePath(QStringLiteral("gone.mp4")), QStringLiteral("Cannot open %1: No such file or directory"),
         QStringLiteral("was not found")},
        {Dir.filePath(QStringLiteral("folder.mp4")), invalid, QStringLiteral("is a folder")},
        {WriteFile(Dir.filePath(QStringLiteral("empty.mkv")), {}), invalid, QStringLiteral("is empty")},
        {WriteFile(Dir.filePath(QStringLiteral("text.mkv")), QByteArray(600, 'a')), invalid,
         QStringLiteral("is not a video file")},
        // Cut in the picture data, and cut just before the index that an MP4 ends with.
        {CutShort(whole, Dir.filePath(QStringLiteral("half.mp4")), 0.5), invalid,
         QStringLiteral("is incomplete (the end of the file is missing)")},
        {CutShort(whole, Dir.filePath(QStringLiteral("short.mov")), 0.97), invalid,
         QStringLiteral("is incomplete (the end of the file is missing)")},
        {whole, invalid, QStringLiteral("is damaged")},
        {whole, QStringLiteral("No video or audio stream found in %1"),
         QStringLiteral("holds neither picture nor sound")},
        // Nothing the user can act on: no plain reason, the report form is for these.
        {whole, QStringLiteral("Cannot open %1: Function not implemented"), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TTitleAdder::PlainReason(c.Path, c.Message.arg(c.Path)), c.Reason)
            << c.Path.toStdString() << " / " << c.Message.toStdString();
    // One file of one: no count.
    EXPECT_EQ(TTitleAdder::FailureSummary({{cases[3].Path, invalid}}, 1),
              QStringLiteral("The file was not added: text.mkv is not a video file"));
}

TEST_F(AddFailuresTest, AFaultWithoutAPlainReasonOffersTheReportOnce) {
    const QString a = MakeTestClip(Dir.path(), QStringLiteral("a.mp4"), 1.0);
    const QString text = WriteFile(Dir.filePath(QStringLiteral("b.avi")), QByteArray(600, 'b'));
    ASSERT_FALSE(a.isEmpty() || text.isEmpty());
    Start();
    TMainForm& m = Main();
    const QList<TAddFailure> failures{{a, QStringLiteral("Cannot open %1: Function not implemented").arg(a)},
                                      {text, QStringLiteral("Invalid data found when processing input")}};
    // Closed with OK (or Escape): told, nothing reported.
    m.TellFailedFiles(failures, 5);
    const QString summary = QStringLiteral(
        "2 of 5 files were not added: a.mp4 could not be opened (Function not implemented); b.avi is "
        "not a video file");
    EXPECT_EQ(Prompts.Messages, QStringList{summary});
    EXPECT_EQ(Prompts.ChoicesOffered, (QList<QStringList>{{QStringLiteral("OK"), QStringLiteral("Details…")}}));
    EXPECT_TRUE(Marks.isEmpty());
    // "Details…": one report, naming only the file that is a fault.
    Prompts.ChoiceAnswer = 1;
    m.TellFailedFiles(failures, 5);
    EXPECT_EQ(Marks, QStringList{QStringLiteral("Error loading file\n") + QDir::toNativeSeparators(a) +
                                 QStringLiteral(": Cannot open ") + a +
                                 QStringLiteral(": Function not implemented|CLM_DecoderLoadFile")});
}
