// The window's tracks: the title list's summary, the Tracks dialog editing the document's title,
// and File Information listing the streams.
#include "gui/FileInfo.h"
#include "gui/MainForm.h"
#include "gui/TracksForm.h"
#include "project/ProjectDocument.h"
#include "support/AppFixture.h"
#include "support/TrackClips.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// SetUp builds the tracks clip, starts the program, adds the clip and selects row 0, so each test
// begins with one title whose tracks the commands act on.
class TracksWindowTest : public TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        Mkv = MakeTracksClip(Clips.path());
        ASSERT_FALSE(Mkv.isEmpty());
        Start();
        Prompts.OpenFileAnswers << QStringList{Mkv};
        Main().AddButtonClick();
        ASSERT_EQ(Main().VideoFiles.size(), 1);
        Main().SelectTitle(0);
    }
    // Opens the Tracks dialog from the list's menu; `script` works the dialog, which is then
    // accepted.
    void EditTracks(const std::function<void(TTracksForm&)>& script) {
        // The handler captures script by reference. It is cleared right after the trigger so it
        // cannot outlive that reference. Any dialog other than a TTracksForm is rejected.
        Prompts.OnDialog = [&](QDialog& dialog) {
            auto* form = qobject_cast<TTracksForm*>(&dialog);
            if (!form)
                return int(QDialog::Rejected);
            script(*form);
            return int(QDialog::Accepted);
        };
        // The dialog opens from the list's Tracks command, which acts on the selected title.
        Main().Tracks2->trigger();
        Prompts.OnDialog = nullptr;
    }
    // Column 4 of row 0 holds the title's track summary.
    QString Summary() { return Main().sgList->item(0, 4)->text(); }
    // This reads the document's titles instead of VideoFiles, so the tests check that the dialog
    // writes through to the document.
    const TVideoFile& Title() { return Main().Document.Titles()[0]; }

    QTemporaryDir Clips;
    QString Mkv;
};

} // namespace

TEST_F(TracksWindowTest, TheDialogEditsTheDocumentsTitle) {
    EXPECT_EQ(Summary(), QStringLiteral("2 audio, 2 subtitles"));
    const QString beside = QDir(Clips.path()).filePath(QStringLiteral("tracks.de.srt"));
    // Marking the document saved makes the later IsModified check reflect only the dialog's edit.
    Main().Document.MarkSaved();

    // Drop the English sound, put the German subtitle file first and show it, call the German
    // sound French, mix down to stereo.
    EditTracks([&](TTracksForm& f) {
        ASSERT_EQ(f.twAudio->topLevelItemCount(), 2);
        ASSERT_EQ(f.twSubtitles->topLevelItemCount(), 2);
        f.twAudio->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        f.twSubtitles->setCurrentItem(f.twSubtitles->topLevelItem(1));
        // The second subtitle is selected and moved one place up, to the front.
        f.MoveSelected(false, -1);
        f.cmbShownSubtitle->setCurrentIndex(1);
        auto* picker = qobject_cast<QComboBox*>(f.twAudio->itemWidget(f.twAudio->topLevelItem(1), 1));
        ASSERT_NE(picker, nullptr);
        // The language is chosen by the code stored in the combo's item data, not by the text it
        // shows.
        picker->setCurrentIndex(picker->findData(QStringLiteral("fra")));
        f.cbStereo->setChecked(true);
    });
    // The expected file entry has stream index -1 and the .srt path beside the clip. The embedded
    // English subtitle keeps its stream index 3 and has no path.
    const TTitleTracks expected{{{2, QStringLiteral("fra")}},
                                0,
                                {{-1, beside, QStringLiteral("deu")},
                                 {3, QString(), QStringLiteral("eng")}},
                                0,
                                true,
                                false};
    // On failure the summary text is printed, to show what the dialog produced.
    EXPECT_EQ(Title().Tracks, expected) << TracksSummary(Title().Tracks).toStdString();
    EXPECT_EQ(Summary(), QStringLiteral("1 audio, 2 subtitles"));
    EXPECT_TRUE(Main().Document.IsModified());

    // The dialog shows the choice as it stands: the chosen tracks first, in their order.
    EditTracks([&](TTracksForm& f) {
        EXPECT_EQ(f.twAudio->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_TRUE(f.twAudio->topLevelItem(0)->text(0).startsWith(QStringLiteral("2: ac3")));
        EXPECT_EQ(f.twAudio->topLevelItem(1)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(f.twSubtitles->topLevelItem(0)->text(0), QStringLiteral("tracks.de.srt"));
        // Reading the dialog unchanged gives back the same tracks, so accepting it again alters
        // nothing; the next check confirms that.
        EXPECT_EQ(f.Tracks(), expected);
    });
    EXPECT_EQ(Title().Tracks, expected);
}

TEST_F(TracksWindowTest, SubtitleFilesOfTheUsersAndStreamsThatCannotBeUsed) {
    const TTitleTracks before = Title().Tracks;
    const QString good = WriteSrt(Clips.filePath(QStringLiteral("mine.fr.srt")));
    const QString bad = Clips.filePath(QStringLiteral("notes.srt"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no cue in here\n");
    }
    // A bad file is refused with its message, the other tracks stay.
    Prompts.OpenFileAnswers << QStringList{bad};
    // The click takes the queued notes.srt, which has no cue in it.
    EditTracks([](TTracksForm& f) { f.btnAddSubtitleFile->click(); });
    ASSERT_FALSE(Prompts.Messages.isEmpty());
    EXPECT_TRUE(Prompts.Messages.last().contains(QStringLiteral("notes.srt")))
        << Prompts.Messages.last().toStdString();
    // A refused file leaves every track exactly as it was.
    EXPECT_EQ(Title().Tracks, before);

    // A good one joins the title as a chosen track.
    Prompts.OpenFileAnswers << QStringList{good};
    EditTracks([](TTracksForm& f) { f.btnAddSubtitleFile->click(); });
    ASSERT_EQ(Title().Tracks.Subtitles.size(), 3);
    EXPECT_EQ(Title().Tracks.Subtitles[2].FilePath, good);
    // The language is set to fra for the file named mine.fr.srt.
    EXPECT_EQ(Title().Tracks.Subtitles[2].Language, QStringLiteral("fra"));
    EXPECT_EQ(Title().Tracks.Audio, before.Audio);
    EXPECT_EQ(Title().SubtitleFiles.size(), 2);
    EXPECT_EQ(Summary(), QStringLiteral("2 audio, 3 subtitles"));

    // A stream the libraries cannot decode is listed, disabled, with the reason.
    TSourceStream odd;
    odd.Index = 7;
    odd.CodecName = QStringLiteral("truehd");
    odd.Decodable = false;
    odd.NotDecodableReason = QStringLiteral("no decoder for truehd");
    // The stream is appended straight to the window's title, as if the clip had reported it.
    Main().VideoFiles[0].Streams << odd;
    EditTracks([](TTracksForm& f) {
        ASSERT_EQ(f.twAudio->topLevelItemCount(), 3);
        QTreeWidgetItem* item = f.twAudio->topLevelItem(2);
        // The undecodable stream appears as a third audio row but cannot be picked, and its
        // tooltip gives the reason.
        EXPECT_FALSE(item->flags() & Qt::ItemIsEnabled);
        EXPECT_EQ(item->toolTip(0), QStringLiteral("Cannot be used: no decoder for truehd"));
    });
}

TEST_F(TracksWindowTest, FileInformationListsTheStreams) {
    Main().FileInformation1Click();
    QListWidget* list = App->FileInfoForm->lbStreams;
    // The list holds three entries: the two audio streams and then the subtitle stream, numbered
    // by stream index.
    ASSERT_EQ(list->count(), 3);
    const QString aac = list->item(0)->text();
    EXPECT_TRUE(aac.startsWith(QStringLiteral("Audio 1: aac, 2 channels (stereo), 48000 Hz")))
        << aac.toStdString();
    EXPECT_TRUE(aac.contains(QStringLiteral("English (eng)")));
    EXPECT_TRUE(aac.endsWith(QStringLiteral("default")));
    const QString ac3 = list->item(1)->text();
    EXPECT_TRUE(ac3.contains(QStringLiteral("6 channels")));
    EXPECT_TRUE(ac3.contains(QStringLiteral("448 Kb")));
    EXPECT_TRUE(ac3.contains(QStringLiteral("German (deu)"))) << ac3.toStdString();
    EXPECT_TRUE(ac3.contains(QStringLiteral("\"Deutsch 5.1\"")));
    EXPECT_TRUE(list->item(2)->text().startsWith(QStringLiteral("Subtitle 3: subrip, text")));
}
