// The creation run against a recording host: checks before anything is converted, a cancel that
// holds at every step, and the outcome each way a run can end.
#include "burner/device/SCSILib.h"
#include "burner/device/VirtualRecorder.h"
#include "pipeline/CreationRun.h"
#include "project/Folders.h"
#include "project/TitleList.h"
#include "support/Clips.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Stands in for the run's host: every callback is recorded in a public field for the test to
// inspect afterwards, each question is logged in Questions and answered from a preset field, and
// the OnProgress and OnLog hooks let a test act as the run reports.
class TTestHost : public TRunHost {
public:
    // Set by Started and reset to null by Finished, so tests reach the run's control only while
    // that run lasts; the delayed cancels below check it before use.
    TRunControl* Control = nullptr;
    QList<TRunProgress> Snapshots;
    QStringList Log;
    // AFailingTitleIsNamed compares an entry with the outcome's Message and Mark joined the same
    // way.
    QStringList Errors; // "message|mark"
    QStringList Questions;
    int Finishes = 0;
    TRunOutcome Outcome;
    bool OverCapacity = false;
    // By default the user declines to insert a disc; NoDiscAsksAndLooksAgain replaces this with
    // one that inserts a CD.
    std::function<bool()> InsertDisc = [] { return false; };
    bool DeleteUnburned = true;
    bool EraseDisc = false;
    // Set on the first matching progress snapshot, so a delayed cancel is scheduled only once per
    // run however many snapshots follow.
    bool Armed = false; // a test's cancel is on its way
    std::function<void(TRunHost&, const TRunProgress&)> OnProgress;
    // Called with each logged line after it has been appended to Log, on the thread that receives
    // the host's LogLine.
    std::function<void(const QString&)> OnLog;
    // Called on the run's own thread as it logs a line, before the line is posted here: a test
    // acts at that exact point of the work.
    std::function<void(const QString&)> OnWorkerLog;

    // The run hands over its control here; tests cancel or pause through this pointer.
    void Started(TRunControl& control) override { Control = &control; }
    // The snapshot is stored before the hook runs, and the hook gets the host as a TRunHost, so
    // hooks cast it back to TTestHost to reach Control and Armed.
    void Progress(const TRunProgress& p) override {
        Snapshots << p;
        if (OnProgress)
            OnProgress(*this, p);
    }
    void LogLine(const QString& line) override {
        Log << line;
        if (OnLog)
            OnLog(line);
    }
    // Kept as one string so a single comparison checks both message and mark.
    void ReportError(const QString& message, const QString& mark) override {
        Errors << message + QLatin1Char('|') + mark;
    }
    // Each question is recorded before it is answered, so Questions counts every ask, whatever the
    // answer.
    bool AskOverCapacity(const QString& q) override {
        Questions << q;
        return OverCapacity;
    }
    bool AskInsertDisc(const QString& q) override {
        Questions << q;
        return InsertDisc();
    }
    bool AskDeleteUnburned(const QString& q) override {
        Questions << q;
        return DeleteUnburned;
    }
    bool AskEraseDisc(const QString& q) override {
        Questions << q;
        return EraseDisc;
    }
    // Tests expect exactly one call per run; clearing Control stops any timer that fires later
    // from cancelling a finished run.
    void Finished(const TRunOutcome& o) override {
        ++Finishes;
        Outcome = o;
        Control = nullptr;
    }
    // True when any recorded snapshot was at the given step, whether or not the run finished
    // there.
    bool Reached(TRunStep step) const {
        for (const TRunProgress& p : Snapshots)
            if (p.Step == step)
                return true;
        return false;
    }
};

// Writes an executable stand-in for an external program.
void WriteProgram(const QString& path, const QByteArray& body) {
    // ASSERT_TRUE in a void function returns from it on failure, leaving the program unwritten.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + body);
    f.close();
    // Owner read, write and execute bits are set after closing, so the file can be run by name.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
}

} // namespace

// Each test gets its own temporary folder, encoder, burner with a single virtual recorder, and a
// fresh host.
class RunOutcomeTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Temp;
    QString Clip;
    TFFEncoder Encoder;
    burner::TDiscBurner Burner;
    std::shared_ptr<burner::TVirtualRecorder> Rec;
    TTestHost Host;
    // The build's data folders: the runs find their colour maps and backgrounds there.
    const QString Program = QStringLiteral(ORDAVINE_BIN_DIR "/");

    // Runs before every test: the work folder is created, the drive scan is pointed at empty
    // folders inside the temporary folder, and the burner's waits are made instant.
    void SetUp() override {
        Temp = Dir.filePath(QStringLiteral("temp"));
        QDir().mkpath(Temp);
        // The drive list holds the virtual recorder alone; it writes into the temporary folder.
        QDir().mkpath(Dir.filePath(QStringLiteral("sys")));
        // Scanning these folders under the temporary folder means no real drive is found.
        Burner.Device().SetDriveScanFolders(
            QFile::encodeName(Dir.filePath(QStringLiteral("sys"))).toStdString(),
            QFile::encodeName(Dir.filePath(QStringLiteral("dev"))).toStdString());
        Burner.ListDrives();
        Burner.SetUpForDriveList(QFile::encodeName(Temp).toStdString());
        // Drive polls return at once, so a test does not sleep through the recorder's not-ready
        // answers; tests that need to act during a wait replace this.
        Burner.SetWaitFunction([](unsigned) {});
        Rec = Burner.VirtualRecorder();
        // The fixture cannot go on without the virtual recorder; every job burns on it.
        ASSERT_TRUE(Rec);
        // The encoder's library comes from the build folder; without it no title can be probed or
        // converted.
        ASSERT_TRUE(Encoder.LoadAVLib(Program + QStringLiteral("LibAV")));
    }

    // One short title (two with `second`), PAL, without a menu, burned on the virtual recorder.
    TDiscJob Job(double seconds = 1.0) {
        // The clip is made on the first call only, so `seconds` counts only then; later calls in
        // the same test reuse that clip.
        if (Clip.isEmpty())
            Clip = MakeTestClip(Dir.path(), QStringLiteral("holiday.mp4"), seconds);
        TDiscJob job;
        TVideoFile title;
        // The title's length, size and source come from probing the clip; EXPECT is used since
        // this function returns a value.
        EXPECT_TRUE(ProbeTitle(Encoder.Decoder, Clip, title));
        title.DestinationTitle = QStringLiteral("Birthday");
        job.Titles = {title};
        job.Standard = TVideoStandard::PAL();
        job.SkipMenu = true;
        job.Menu.BackgroundImage =
            FirstMenuBackground(Program + QStringLiteral("menu-backgrounds/"));
        job.TempFolder = Temp;
        job.VolumeLabel = QStringLiteral("Party");
        job.Destination = TDestinationKind::Drive;
        // The virtual recorder is the last, and here the only, device in the list.
        job.DeviceIndex = Burner.DeviceCount() - 1;
        return job;
    }
    // Each call makes a fresh TCreationRun; the forwarder looks up Host.OnWorkerLog at each line,
    // so a hook set on a replaced Host is still seen.
    TRunOutcome Run(const TDiscJob& job) {
        TCreationRun run(Encoder, Burner, Program);
        run.OnLogged = [this](const QString& line) {
            if (Host.OnWorkerLog)
                Host.OnWorkerLog(line);
        };
        return run.Run(job, Host);
    }
    // The recorder must have reported an image path and the file must exist.
    bool DiscWritten() const {
        return !Rec->LastImagePath().empty() &&
               QFileInfo::exists(QString::fromStdString(Rec->LastImagePath()));
    }
    // Looks for .mpg files directly in the temporary folder and for title*.mpg files in any folder
    // below it.
    bool AnyTitleFile() const {
        return !QDir(Temp).entryList({QStringLiteral("*.mpg")}, QDir::Files).isEmpty() ||
               QDirIterator(Temp, {QStringLiteral("title*.mpg")}, QDir::Files,
                            QDirIterator::Subdirectories)
                   .hasNext();
    }
};

// Two titles on NTSC, the second with a non-ASCII name and characters that are special in XML,
// burned on the virtual recorder.
TEST_F(RunOutcomeTest, ARunEndsDoneWithWhatItMade) {
    TDiscJob job = Job();
    // The same probed title twice, so the disc must hold two titles.
    job.Titles << job.Titles[0];
    job.Titles[1].DestinationTitle =
        QStringLiteral("A title with a long and odd name: «été» & <more>");
    job.Standard = TVideoStandard::NTSC();
    const TRunOutcome o = Run(job);
    ASSERT_EQ(o.Result, TRunOutcome::Done)
        << o.Message.toStdString() << Host.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(o.ExitStatus, esOk);
    EXPECT_EQ(Host.Finishes, 1);
    EXPECT_EQ(Host.Outcome, o);
    // The virtual recorder's result is reported as an image file, and Made names that image.
    EXPECT_EQ(o.MadeKind, TDestinationKind::ImageFile) << "the virtual recorder's image";
    EXPECT_EQ(o.Made, QString::fromStdString(Rec->LastImagePath()));
    EXPECT_TRUE(
        TCreationRun::DoneText(o).startsWith(QStringLiteral("Done: the disc image is ") + o.Made));
    // After a successful burn the work folder holds no not-burned marker.
    EXPECT_FALSE(
        QFileInfo::exists(o.WorkFolder + QLatin1Char('/') + QLatin1String(NotBurnedMarker)));
    // lsdvd listing a second title shows both titles reached the authored disc.
    const TProcessResult ls = RunProcess(QStringLiteral("lsdvd"), {o.Made});
    EXPECT_TRUE(ls.Out.contains("Title: 02")) << ls.Out.constData();
    // Every step was shown, in order, ending full.
    QList<TRunStep> steps;
    // Repeated snapshots of one step are folded into one entry, so only the order of the steps is
    // compared.
    for (const TRunProgress& p : Host.Snapshots)
        if (steps.isEmpty() || steps.last() != p.Step)
            steps << p.Step;
    EXPECT_EQ(steps, (QList<TRunStep>{TRunStep::Checking, TRunStep::Preparing, TRunStep::Converting,
                                      TRunStep::Authoring, TRunStep::Burning, TRunStep::Done}));
    EXPECT_EQ(Host.Snapshots.last().TotalPercent, 100);
    // The third snapshot reports two tasks, one for each title.
    EXPECT_EQ(Host.Snapshots[2].Tasks, 2);
}

// Each refusal ends the run before anything is converted or written, with its own status.
TEST_F(RunOutcomeTest, RefusalsBeforeConversion) {
    // One refusal: how it alters the job or the drive, the exit status expected, and how the
    // message starts (empty means no message at all).
    struct TCase {
        const char* Name;
        std::function<void(TDiscJob&)> Change;
        int Exit;
        const char* MessageStart;
    } cases[] = {
        {"no titles", [](TDiscJob& j) { j.Titles.clear(); }, esUsage, "There are no titles"},
        {"zero-length trim", [](TDiscJob& j) { j.Titles[0].TimeEnd = j.Titles[0].TimeStart; },
         esChecks, "Title 1 \"Birthday\": the trim window ends"},
        {"crop outside the picture",
         [](TDiscJob& j) { j.Titles[0].CropLeft = j.Titles[0].SourceWidth; }, esChecks,
         "Title 1 \"Birthday\": the crop rectangle"},
        {"over capacity, declined",
         [](TDiscJob& j) {
             // The source as the title list knows it: six hours.
             j.Titles[0].TimeEnd = 6LL * 3600 * 1000000;
             // Chained assignment gives the trimmed length and the duration the same six hours.
             j.Titles[0].TrimmedLength = j.Titles[0].Duration = j.Titles[0].TimeEnd;
         },
         esCapacity, ""},
        {"no disc", [this](TDiscJob&) { Rec->RemoveMedium(); }, esNoDisc,
         "There is no disc in the drive"},
        {"a CD", [this](TDiscJob&) { Rec->InsertMedium(burner::mtCDR); }, esDiscNotBlank,
         "The disc in the drive"},
        {"a pressed DVD", [this](TDiscJob&) { Rec->InsertMedium(burner::mtDVDROM); },
         esDriveCannotWrite, "The disc in the drive"},
        {"disc too small", [this](TDiscJob&) { Rec->InsertMedium(burner::mtDVDR, 500); },
         esDiscTooSmall, "The disc in the drive"},
        // Three hours on a DVD-9, by the size plan: a single layer DVD-R is refused before any
        // title is converted, naming the disc that is needed.
        {"a DVD-9 job on a single layer disc",
         [](TDiscJob& j) {
             // The job asks for a DVD-9 while the recorder holds the blank DVD-R inserted below.
             j.DiscType = TDiscType::DVD9;
             j.Titles[0].TimeEnd = j.Titles[0].TrimmedLength = j.Titles[0].Duration =
                 3LL * 3600 * 1000000;
         },
         esDiscTooSmall, "The disc in the drive"},
        {"no such drive", [](TDiscJob& j) { j.DeviceIndex = 7; }, esDriveCannotWrite,
         "There is no drive 7"},
        {"unreadable background",
         [](TDiscJob& j) {
             j.SkipMenu = false;
             j.Menu.BackgroundImage = QStringLiteral("/nonexistent.jpg");
         },
         esChecks, "Cannot load the menu background picture"},
        {"no temporary folder", [](TDiscJob& j) { j.TempFolder.clear(); }, esChecks,
         "Not enough free space on drive \r\n"},
        {"not an authored folder", [this](TDiscJob& j) { j.FromFolder = Dir.path(); },
         esNotAuthored, "The folder"},
    };
    // Every case starts on a blank DVD-R and a fresh host, so a case that removes or swaps the
    // medium does not carry over into the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Rec->InsertMedium(burner::mtDVDR);
        // Assigning a new host drops the previous case's records and hooks.
        Host = TTestHost();
        TDiscJob job = Job();
        // The change runs after the job is built, so a drive change applies to the run about to
        // start.
        c.Change(job);
        const TRunOutcome o = Run(job);
        EXPECT_EQ(o.Result, TRunOutcome::Failed);
        EXPECT_EQ(o.Step, TRunStep::Checking);
        EXPECT_EQ(o.ExitStatus, c.Exit);
        // An empty start marks the declined capacity question, whose outcome carries no message;
        // OverCapacity is false on a fresh host.
        if (*c.MessageStart) {
            EXPECT_TRUE(o.Message.startsWith(QLatin1String(c.MessageStart)))
                << o.Message.toStdString();
        } else {
            EXPECT_TRUE(o.Message.isEmpty()) << "the user's own answer needs no message";
        }
        // Checked on the job after its change, so only the DVD-9 case meets this test.
        if (job.DiscType == TDiscType::DVD9) {
            EXPECT_TRUE(o.Message.endsWith(QStringLiteral(": the DVD-R is a single layer disc, and "
                                                          "this job needs a double layer one (DVD+R DL).")))
                << o.Message.toStdString();
        }
        EXPECT_TRUE(o.Mark.isEmpty());
        EXPECT_EQ(Host.Finishes, 1);
        // The run's own working folder under the temporary folder was never made.
        EXPECT_FALSE(QFileInfo::exists(Temp + QStringLiteral("/parvenor_temp")))
            << "nothing was prepared";
        EXPECT_FALSE(AnyTitleFile());
        EXPECT_FALSE(DiscWritten());
        EXPECT_TRUE(o.WorkFolder.isEmpty());
    }
}

// With no disc, the run asks once, checks the drive again after the answer, and refuses the CD it
// then finds.
TEST_F(RunOutcomeTest, NoDiscAsksAndLooksAgain) {
    Rec->RemoveMedium();
    int asked = 0;
    // The user puts a disc in when asked, but it is a CD.
    Host.InsertDisc = [&] {
        ++asked;
        Rec->InsertMedium(burner::mtCDR);
        return true;
    };
    const TRunOutcome o = Run(Job());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(o.ExitStatus, esDiscNotBlank);
    EXPECT_TRUE(o.Message.contains(QStringLiteral("needs a recordable DVD")))
        << o.Message.toStdString();
}

// An image target on a file system with no room must fail the checks with a free-space message.
TEST_F(RunOutcomeTest, FreeSpaceCountsTheImage) {
    // An image on a file system with too little room for it is refused before any conversion.
    TDiscJob job = Job();
    job.Destination = TDestinationKind::ImageFile;
    job.TargetPath = QStringLiteral("/proc/nothing-fits-here.iso");
    const TRunOutcome o = Run(job);
    EXPECT_EQ(o.ExitStatus, esChecks);
    // Either form of the free-space message is accepted.
    EXPECT_TRUE(o.Message.endsWith(
                    QStringLiteral(" MB required for temporary files and the disc to continue.")) ||
                o.Message.endsWith(QStringLiteral(" MB required for the disc to continue.")))
        << o.Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Temp + QStringLiteral("/parvenor_temp")));
}

// A file system that fills up after the checks (another program wrote to it meanwhile): the
// failure says where, what the image needed and what was free, in the message the user reads.
TEST_F(RunOutcomeTest, AnImageOnAFullDiskSaysWhy) {
    // A 16 MiB file system; the test is skipped where one cannot be made.
    TSmallDisk disk(16 * 1024 * 1024);
    if (!disk.Ok())
        GTEST_SKIP() << disk.Why().toStdString();
    TDiscJob job = Job();
    job.Destination = TDestinationKind::ImageFile;
    job.TargetPath = disk.Path() + QStringLiteral("/party.iso");
    // The disk is filled only when the worker logs the structure line, which comes after the
    // free-space checks have passed.
    Host.OnWorkerLog = [&disk](const QString& line) {
        if (line == QStringLiteral("INSERTING STRUCTURE ON DVD"))
            disk.Fill();
    };
    const TRunOutcome o = Run(job);
    EXPECT_EQ(o.Result, TRunOutcome::Failed);
    EXPECT_EQ(o.ExitStatus, esBurn);
    EXPECT_TRUE(o.Message.startsWith(QStringLiteral("Writing the image failed: no space left on ") +
                                     disk.Path() + QStringLiteral(" (needs ")))
        << o.Message.toStdString();
    EXPECT_TRUE(o.Message.endsWith(QStringLiteral(" free)"))) << o.Message.toStdString();
    // No partial image is left behind at the target.
    EXPECT_FALSE(QFileInfo::exists(job.TargetPath));
    // Emptied at the end so the small disk can be removed.
    disk.Empty();
}

// Cancel holds at every step: one message, no disc, and the work kept.
TEST_F(RunOutcomeTest, CancelHoldsAtEveryStep) {
    QTemporaryDir bin;
    // exec replaces the shell with a sleep that outlasts the test, so only the cancel can end
    // these steps.
    WriteProgram(bin.filePath(QStringLiteral("spumux")), "exec sleep 60\n");
    WriteProgram(bin.filePath(QStringLiteral("dvdauthor")), "exec sleep 60\n");
    // The original PATH, restored after every run.
    const QByteArray path = qgetenv("PATH");
    struct TCase {
        const char* Name;
        bool Menu;
        bool StandIns; // spumux and dvdauthor that never end by themselves
        std::function<void(TTestHost&)> Arrange;
        bool Authored; // the authored disc is kept
        // The message every case expects unless it gives its own.
        const char* Message = "Conversion cancelled.";
    } cases[] = {
        {"during conversion", false, false,
         [](TTestHost& h) {
             // Cancels on the first conversion snapshot that shows progress, from the host
             // callback.
             h.OnProgress = [](TRunHost& host, const TRunProgress& p) {
                 if (p.Step == TRunStep::Converting && p.StepPercent > 0)
                     static_cast<TTestHost&>(host).Control->Cancel();
             };
         },
         false},
        {"while paused", false, false,
         [](TTestHost& h) {
             h.OnProgress = [](TRunHost& host, const TRunProgress& p) {
                 auto& t = static_cast<TTestHost&>(host);
                 // Pauses once conversion has begun, then cancels from a timer 200 ms later, so
                 // the cancel must work on a paused run.
                 if (p.Step == TRunStep::Converting && p.StepPercent > 0 && t.Control && !t.Armed) {
                     t.Armed = true;
                     t.Control->SetPaused(true);
                     // The timer fires on the event loop the host runs in; the null check skips
                     // the cancel if the run has already finished.
                     QTimer::singleShot(200, [&t] {
                         if (t.Control)
                             t.Control->Cancel();
                     });
                 }
             };
         },
         false},
        {"while spumux runs", true, true,
         [](TTestHost& h) {
             h.OnProgress = [](TRunHost& host, const TRunProgress& p) {
                 auto& t = static_cast<TTestHost&>(host);
                 // The assignment inside the condition sets Armed and is always true, so the timer
                 // is scheduled on the first Subpictures snapshot only.
                 if (p.Step == TRunStep::Subpictures && !t.Armed && (t.Armed = true))
                     QTimer::singleShot(300, [&t] {
                         if (t.Control)
                             t.Control->Cancel();
                     });
             };
         },
         false},
        {"while dvdauthor runs", false, true,
         [](TTestHost& h) {
             h.OnProgress = [](TRunHost& host, const TRunProgress& p) {
                 auto& t = static_cast<TTestHost&>(host);
                 if (p.Step == TRunStep::Authoring && !t.Armed && (t.Armed = true))
                     QTimer::singleShot(300, [&t] {
                         if (t.Control)
                             t.Control->Cancel();
                     });
             };
         },
         false},
        {"between authoring and the first write", false, false,
         [](TTestHost& h) {
             // The burner is not busy yet: the cancel must be remembered.
             h.OnWorkerLog = [&h](const QString& line) {
                 // Cancels at the structure line, after authoring and before any write command.
                 if (line == QStringLiteral("INSERTING STRUCTURE ON DVD"))
                     h.Control->Cancel();
             };
         },
         true, "Burning cancelled."},
    };
    // Each case begins with a blank DVD-R, an empty command log and a fresh host with the case's
    // hooks.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Rec->InsertMedium(burner::mtDVDR);
        Rec->ClearCommands();
        Host = TTestHost();
        c.Arrange(Host);
        // A 3 s clip when this is the first job made in the test, long enough for progress
        // snapshots during conversion.
        TDiscJob job = Job(3.0);
        // A menu only for the spumux case, as spumux runs only when there is a menu.
        job.SkipMenu = !c.Menu;
        if (c.StandIns)
            qputenv("PATH", bin.path().toUtf8() + ':' + path);
        const TRunOutcome o = Run(job);
        qputenv("PATH", path);
        EXPECT_EQ(o.Result, TRunOutcome::Cancelled);
        EXPECT_EQ(o.ExitStatus, esCancelled);
        EXPECT_EQ(o.Message, QLatin1String(c.Message));
        EXPECT_TRUE(Host.Errors.isEmpty()) << Host.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Host.Finishes, 1);
        EXPECT_FALSE(DiscWritten());
        // 0x2A is the SCSI WRITE (10) opcode; none may appear in the recorder's log.
        for (const auto& command : Rec->Commands())
            EXPECT_NE(command.Cdb[0], 0x2A) << "no WRITE (10) reached the drive";
        ASSERT_FALSE(o.WorkFolder.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(o.WorkFolder));
        // Only a cancel that comes after authoring leaves an authored folder in the outcome.
        EXPECT_EQ(o.AuthoredFolder.isEmpty(), !c.Authored);
        // The cancel must also have stopped the encoder.
        EXPECT_FALSE(Encoder.Working());
    }
}

TEST_F(RunOutcomeTest, CancelDuringTheWriteReportsASpoiltDiscAndKeepsTheAuthoredFolder) {
    // The drive answers "long write in progress" for a while once writing has begun; the user
    // cancels meanwhile.
    bool posted = false;
    // On the first drive poll after writing begins, a cancel is posted to the application's
    // thread; every poll then sleeps 5 ms so the posted cancel can run.
    Burner.SetWaitFunction([&](unsigned) {
        if (!posted) {
            posted = true;
            // Posted from the thread that polls, so Cancel runs later on the application's thread,
            // not inside the wait.
            QMetaObject::invokeMethod(qApp, [this] {
                if (Host.Control)
                    Host.Control->Cancel();
            });
        }
        QThread::msleep(5);
    });
    // From the structure line on, the recorder answers with long write in progress for a time,
    // which makes the burner poll.
    Host.OnWorkerLog = [this](const QString& line) {
        if (line == QStringLiteral("INSERTING STRUCTURE ON DVD"))
            Rec->InjectLongWriteInProgress(200);
    };
    const TRunOutcome o = Run(Job());
    EXPECT_TRUE(posted);
    EXPECT_EQ(o.Result, TRunOutcome::Cancelled);
    EXPECT_EQ(o.ExitStatus, esCancelled);
    // A cancel once writing has begun ends at the burning step, with a message that the disc
    // cannot be used.
    EXPECT_EQ(o.Step, TRunStep::Burning);
    EXPECT_TRUE(o.Message.contains(QStringLiteral("cannot be used"))) << o.Message.toStdString();
    EXPECT_TRUE(Host.Errors.isEmpty()) << Host.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(o.AuthoredFolder.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(o.AuthoredFolder + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO")));
}

TEST_F(RunOutcomeTest, AFailingTitleIsNamed) {
    TDiscJob job = Job();
    job.Titles << job.Titles[0];
    job.Titles[1].DestinationTitle = QStringLiteral("Gone");
    // The second title's source does not exist, so its conversion fails.
    job.Titles[1].Source = Dir.filePath(QStringLiteral("vanished.mp4"));
    const TRunOutcome o = Run(job);
    EXPECT_EQ(o.Result, TRunOutcome::Failed);
    EXPECT_EQ(o.ExitStatus, esConversion);
    EXPECT_TRUE(o.Message.startsWith(QStringLiteral("Title 2 \"Gone\": ")))
        << o.Message.toStdString();
    ASSERT_EQ(Host.Errors.size(), 1);
    // The host was told of the failure once, with the same message and mark as the outcome.
    EXPECT_EQ(Host.Errors[0], o.Message + QLatin1Char('|') + o.Mark);
}

TEST_F(RunOutcomeTest, AnUnburnedAuthoredFolderIsKeptUnlessTheUserSaysDelete) {
    // The recorder fails a write, so the run fails after authoring and leaves its folder unburned.
    Rec->InjectWriteError(40);
    const TRunOutcome failed = Run(Job());
    ASSERT_EQ(failed.Result, TRunOutcome::Failed);
    EXPECT_EQ(failed.ExitStatus, esBurn);
    // The message names the cause: the drive's write error at the sector written.
    EXPECT_TRUE(failed.Message.startsWith(QStringLiteral("Burning failed: write error (sense 03/0C/00) while writing sectors ")))
        << failed.Message.toStdString();
    ASSERT_FALSE(failed.AuthoredFolder.isEmpty());
    // The next run, on a new disc, asks; No keeps the folder and works in another one.
    Rec->ClearFaults();
    Rec->InsertMedium(burner::mtDVDR);
    Host = TTestHost();
    Host.DeleteUnburned = false;
    const TRunOutcome next = Run(Job());
    ASSERT_EQ(next.Result, TRunOutcome::Done) << next.Message.toStdString();
    ASSERT_EQ(Host.Questions.size(), 1);
    // The question names the folder of the failed run.
    EXPECT_TRUE(Host.Questions[0].contains(failed.WorkFolder));
    EXPECT_NE(next.WorkFolder, failed.WorkFolder);
    // Answering No keeps the failed run's authored disc in place.
    EXPECT_TRUE(
        QFileInfo::exists(failed.AuthoredFolder + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO")));
    // Yes lets it go.
    Rec->InsertMedium(burner::mtDVDR);
    Host = TTestHost();
    Host.DeleteUnburned = true;
    const TRunOutcome third = Run(Job());
    ASSERT_EQ(third.Result, TRunOutcome::Done) << third.Message.toStdString();
    EXPECT_EQ(Host.Questions.size(), 1);
    // After Yes the failed folder is gone and the new run takes its name.
    EXPECT_EQ(third.WorkFolder, failed.WorkFolder)
        << "the unburned folder was deleted and its number is free again";
}

TEST_F(RunOutcomeTest, ASecondRunIsRefusedWhileOneLasts) {
    // A single run object; the nested call below is made on it while its first run is converting.
    TCreationRun run(Encoder, Burner, Program);
    TTestHost inner;
    TRunOutcome nested;
    Host.OnProgress = [&](TRunHost&, const TRunProgress& p) {
        // The empty message guard lets the nested attempt happen only once, since a refusal sets
        // it.
        if (p.Step == TRunStep::Converting && nested.Message.isEmpty())
            nested = run.Run(Job(), inner);
    };
    const TRunOutcome o = run.Run(Job(), Host);
    EXPECT_EQ(o.Result, TRunOutcome::Done);
    EXPECT_EQ(nested.Result, TRunOutcome::Failed);
    EXPECT_EQ(nested.Message, QStringLiteral("A run is already going on."));
    // The refused run never reports to its host.
    EXPECT_EQ(inner.Finishes, 0);
}

// Cancel while the drive formats a DVD-RW before the first write (the run's burn start waits
// for it on the conversion's thread): the run ends within one poll of the drive, nothing is
// written, and the outcome says the disc was not written rather than spoiled.
TEST_F(RunOutcomeTest, CancelWhileTheDriveFormatsLeavesTheDiscUnwritten) {
    // A DVD-RW holding data, and the host agrees to erase it, so the run formats it before the
    // first write.
    ASSERT_TRUE(Rec->InsertMediumWithContent(burner::mtDVDRW, burner::TRecorderContent::Data));
    // The recorder stays not ready for a long time after the format, so the burn start keeps
    // polling.
    Rec->InjectNotReadyAfterFormat(100000);
    Host.EraseDisc = true;
    Rec->ClearCommands();
    // Atomic because the wait function runs on the run's thread while the test reads it here; -1
    // means no cancel has been sent yet.
    std::atomic<int> waitsAfterCancel{-1};
    Burner.SetWaitFunction([&](unsigned) {
        // On the first wait the cancel is sent with a blocking queued call, so the poll resumes
        // only after Cancel has run; the increment then makes the count 0, and any later wait
        // would raise it to 1.
        if (waitsAfterCancel < 0)
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    if (Host.Control)
                        Host.Control->Cancel();
                },
                Qt::BlockingQueuedConnection);
        ++waitsAfterCancel;
    });
    const TRunOutcome o = Run(Job());
    EXPECT_EQ(o.Result, TRunOutcome::Cancelled);
    EXPECT_EQ(o.ExitStatus, esCancelled);
    EXPECT_EQ(o.Step, TRunStep::Burning);
    EXPECT_EQ(waitsAfterCancel, 0) << "the wait the cancel came in was the last";
    EXPECT_TRUE(o.Message.startsWith(
        QStringLiteral("Burning cancelled before anything was written to the disc in the drive")))
        << o.Message.toStdString();
    EXPECT_TRUE(o.Message.contains(QStringLiteral("(the drive finishes formatting it)")));
    EXPECT_TRUE(Host.Log.contains(
        QStringLiteral("The drive goes on formatting the disc by itself; that cannot be stopped.")))
        << Host.Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Host.Errors.isEmpty()) << Host.Errors.join(QLatin1Char('\n')).toStdString();
    bool formatted = false;
    for (const auto& command : Rec->Commands()) {
        EXPECT_NE(command.Cdb[0], 0x2A) << "no WRITE (10) reached the drive";
        // 0x04 is the SCSI FORMAT UNIT opcode; its presence shows the format began before the
        // cancel.
        formatted = formatted || command.Cdb[0] == 0x04;
    }
    EXPECT_TRUE(formatted);
    EXPECT_FALSE(o.AuthoredFolder.isEmpty());
}

// The disc may be changed while the titles convert: what it holds is read again before the
// burn, and a disc the user did not agree to write over is refused there, before any write. The
// questions all come before the work starts: the swapped disc is refused without one.
TEST_F(RunOutcomeTest, ADiscChangedDuringTheConversionIsCheckedAgainBeforeTheBurn) {
    // A disc swapped in during conversion, the text the refusal must contain, and how many erase
    // questions are expected.
    struct TCase {
        const char* Name;
        burner::TMedium Medium;
        burner::TRecorderContent Content;
        const char* Message;
        int Questions; // erase questions asked
    } cases[] = {
        {"an appendable DVD+R", burner::mtDVDPLUSR, burner::TRecorderContent::Appendable,
         "Set-top players do not read a second session", 0},
        {"a DVD-RAM holding data, not to be erased", burner::mtDVDRAM,
         burner::TRecorderContent::Data,
         "holds the volume \"HOLIDAY_2019\" (50 MB) and was not erased", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A blank DVD-R at the start, so the checks before conversion pass.
        Rec->InsertMedium(burner::mtDVDR);
        Rec->ClearCommands();
        Host = TTestHost();
        // The swap happens at the structure line, after all questions were asked and before the
        // burn.
        Host.OnWorkerLog = [&](const QString& line) {
            if (line == QStringLiteral("INSERTING STRUCTURE ON DVD")) {
                // ASSERT inside this void lambda only leaves the lambda, and gtest records the
                // failure.
                ASSERT_TRUE(Rec->InsertMediumWithContent(c.Medium, c.Content));
            }
        };
        const TRunOutcome o = Run(Job());
        EXPECT_EQ(o.Result, TRunOutcome::Failed);
        EXPECT_EQ(o.ExitStatus, esDiscNotBlank);
        EXPECT_EQ(o.Step, TRunStep::Burning);
        EXPECT_TRUE(o.Message.contains(QLatin1String(c.Message))) << o.Message.toStdString();
        // Questions containing "Erase it" are counted; none is expected, as the swapped disc is
        // refused without asking.
        EXPECT_EQ(Host.Questions.filter(QStringLiteral("Erase it")).size(), c.Questions);
        for (const auto& command : Rec->Commands())
            EXPECT_NE(command.Cdb[0], 0x2A) << "no WRITE (10) reached the drive";
        // The authored folder is kept when the swapped disc is refused.
        EXPECT_FALSE(o.AuthoredFolder.isEmpty());
    }
}
