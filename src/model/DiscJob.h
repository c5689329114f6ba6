#pragma once
// A creation run as plain values. The main window and the command line each build a TDiscJob,
// the run copies it and talks to its user only through a TRunHost, and it ends with one
// TRunOutcome. Nothing here opens a window, so the command line and the tests drive the same run.
#include "model/DiscType.h"
#include "model/MenuSettings.h"
#include "model/VideoFile.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

// The television standard of a disc, with everything that follows from it.
struct TVideoStandard {
    QString Name;        // "PAL" or "NTSC": dvdauthor's VIDEO_FORMAT and the colour maps' folder
    int FrameHeight = 0; // 576 or 480 lines of a 720-pixel frame
    int RateNum = 0;     // frame rate as a fraction: 25/1 or 30000/1001
    int RateDen = 1;
    int GopSize = 0; // frames per group of pictures: 15 or 18 (the DVD limit)

    bool IsPAL() const { return FrameHeight == 576; }
    // The rate as the transcoder's options take it: "25" or "30000/1001".
    QString RateText() const;
    bool operator==(const TVideoStandard&) const = default;

    static const TVideoStandard& PAL();
    static const TVideoStandard& NTSC();
    // PAL when pal is true, NTSC otherwise (the preferences' and the command line's choice).
    static const TVideoStandard& Of(bool pal) { return pal ? PAL() : NTSC(); }
    // The standard of the television where the locale's territory is: NTSC in the Americas,
    // Japan, South Korea, Taiwan, the Philippines and the US Pacific territories, PAL elsewhere
    // (SECAM countries play PAL discs). The "C" locale gives NTSC, as before.
    static const TVideoStandard& ForLocale(const QLocale& locale);
};

// Where the authored disc goes.
enum class TDestinationKind {
    Drive,     // burn on a drive of the burner's list (the virtual recorder writes an image file)
    ImageFile, // write an ISO 9660/UDF image file
    Folder     // copy the authored VIDEO_TS and an empty AUDIO_TS into a folder
};

struct TDiscJob {
    // The titles in disc order, as the title list holds them: source file, menu name
    // (DestinationTitle), trim window (TimeStart/TimeEnd, microseconds), crop margins and aspect
    // choice. SourceWidth/SourceHeight come from probing and are needed for the crop filter.
    TVideoFiles Titles;
    TMenuSettings Menu;
    bool SkipMenu = false; // no menu: the disc plays the titles one after another
    TVideoStandard Standard = TVideoStandard::NTSC();
    TDiscType DiscType = TDiscType::DVD5;
    QString VolumeLabel = QStringLiteral("Video DVD");

    TDestinationKind Destination = TDestinationKind::Drive;
    int DeviceIndex = -1; // Drive: position in the burner's drive list
    // ImageFile: the image file; Folder: the folder that receives VIDEO_TS (Folder with no path:
    // the authored folder in the work folder is the result).
    QString TargetPath;
    int Speed = 0; // Drive: write speed in multiples of the medium's 1x; 0 the drive's maximum
    // Drive: close the disc for good (DVD-R/-RW closed, DVD+R finalised). A disc left open
    // takes another session later, but most set-top players do not play it.
    bool FinalizeDisc = true;

    QString TempFolder;      // the preferences' temporary folder; the work folders go beneath it
    bool DeleteTemp = false; // remove the work folder after a successful run
    int ChapterMinutes = 5;  // a chapter mark every this many minutes of each title; 0 none
    TQuality Quality = TQuality::Fast;

    // Non-empty: skip conversion and authoring and burn (or image, or copy) this already authored
    // folder, which holds VIDEO_TS ("Burn Again…", --from-folder). Titles and menu are then unused.
    QString FromFolder;

    bool operator==(const TDiscJob&) const = default;
};

// The steps of a run, in order; an outcome names the one in which the run ended.
enum class TRunStep {
    Checking,    // capacity, free space, drive and disc, before anything is written
    Preparing,   // work folder, background picture, task registration
    Converting,  // Step 1: the titles and the menu video
    Subpictures, // Step 2: highlight pictures and spumux
    Authoring,   // Step 2: dvdauthor
    Burning,     // Step 3: layout and writing (or imaging, or copying the folder)
    Done
};
// "checking", "converting", ... for logs and the JSON progress lines.
QString RunStepName(TRunStep step);

// Exit statuses of the command line, one per reason a run ends, so that scripts can tell them
// apart.
enum TExitStatus {
    esOk = 0,
    esUsage = 1,        // bad options, no input
    esAddFailed = 2,    // a file could not be added (--strict, or none could)
    esCapacity = 3,     // the titles may not fit the disc type and the user did not go on
    esChecks = 4,       // not enough free space, background picture unreadable, bad title values
    esWorkFolder = 5,   // no work folder, or the folder to burn from is held by another run
    esConversion = 6,   // a title or the menu could not be converted
    esSubpictures = 7,  // spumux failed
    esAuthoring = 8,    // dvdauthor failed
    esBurn = 9,         // the disc or image could not be written
    esCancelled = 10,   // cancelled by the user or interrupted (Ctrl+C)
    esDestination = 11, // the destination folder could not be written
    esNoDisc = 12,      // no disc in the drive and none was inserted
    esDriveCannotWrite = 13, // the drive cannot write, or the disc in it is read-only
    // the disc is not blank: the user did not agree to erase it, it cannot be erased, or it is
    // a write-once disc open for another session; or of a kind that cannot hold a DVD
    esDiscNotBlank = 14,
    esDiscTooSmall = 15, // the job's estimate is larger than the free space of the disc
    esNotAuthored = 16,  // the folder to burn again does not hold a playable VIDEO_TS
};

// How a run ended.
struct TRunOutcome {
    enum TResult { Done, Cancelled, Failed };
    TResult Result = Failed;
    TRunStep Step = TRunStep::Checking; // the step in which the run ended (Done when it succeeded)
    QString Message;                    // what the user was told; empty when done
    QString Mark; // its code line mark ("CLM_…"); empty for refusals and cancels that have none
    int ExitStatus = esOk;

    // What was made (Done only): "burned in drive X", "image at path", "folder at path".
    TDestinationKind MadeKind = TDestinationKind::Drive;
    QString Made; // drive name, image file or folder
    qint64 ElapsedMs = 0;

    // What stays on disk for the user: the work folder, and the authored folder (W/dvd_out) when
    // authoring finished; empty when nothing was kept (a refusal before Step 1, or DeleteTemp).
    QString WorkFolder;
    QString AuthoredFolder;

    bool operator==(const TRunOutcome&) const = default;
};

// One snapshot of the run's progress, sent when it changes.
struct TRunProgress {
    TRunStep Step = TRunStep::Checking;
    QString Caption; // "Step 1 of 3: Converting videos to DVD-compatible format..." and so on
    // The numbered steps the user sees: converting, building the disc, writing it (fewer when the
    // job has no conversion or nothing to write). 0 before the first of them.
    int StepNumber = 0;
    int Steps = 0;
    // Converting: title i (1-based) of Tasks, the first one not yet converted; each title counts
    // once, and the menu video is no title.
    int Task = 0;
    int Tasks = 0;
    int StepPercent = 0; // the upper gauge: the current step, 0..100
    // The lower gauge: the whole run, 0..100, by the work done of the work planned; it never goes
    // back.
    int TotalPercent = 0;
    qint64 ElapsedMs = 0;
    qint64 RemainingMs = -1; // -1: not known yet
    QString Status;          // free text: times while converting, sizes while writing

    bool operator==(const TRunProgress&) const = default;
};

// What the checks before a run found and what the user agreed to. The run asks its questions
// on the caller's thread before any work starts; the work then goes by this and asks nothing.
struct TRunPlan {
    bool Accepted = false; // every check passed and no answer stopped the run
    int EstimateMB = 0;    // the size of the disc to make (MB of 1,024,000 bytes)
    qint64 NeedBlocks = 0; // Drive: the sectors the disc must have free
    bool OverCapacityAccepted = false; // the titles may not fit, and the user went on
    // --from-folder and Burn Again: the folder holding VIDEO_TS, played through already.
    QString AuthoredFolder;
    // Drive: the drive and the kind of disc found in it ("DVD-R").
    QString DriveName;
    QString DiscKind;
    // What the user agreed to erase on that disc, as the question named it ("the volume "X"
    // (50 MB)"); empty when nothing. The burn writes over no other contents.
    QString EraseAgreed;
    // Unburned authored discs of earlier runs that the user chose to keep.
    QStringList KeptUnburned;

    bool operator==(const TRunPlan&) const = default;
};

// What a cancel would mean for the disc in the drive right now.
enum class TCancelRisk {
    None,       // nothing is being written to a disc
    SpoilsDisc, // a burn has started: a cancel may leave the disc unusable (ask first)
    TooLate,    // every sector is written and the drive closes (or the run reads back) the disc:
                // a cancel is no longer honoured, and the run ends as the burn does
};
