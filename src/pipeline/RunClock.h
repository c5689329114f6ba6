#pragma once
// How long a run takes and how far it has got.
//
// The work of each part is worked out from the job before anything runs: converting a title
// costs in proportion to its source pixels over its length (decoding and scaling) plus the DVD
// frames it encodes, the menu video its hundred frames, building the disc and writing it their
// planned bytes. These are seconds at this program's usual pace on a small machine. As the run
// goes, each part's measured pace corrects what is left of it, and the pace of the conversion
// corrects the parts still to come (a busy or slow machine is slow at all of them).
//
// The overall percentage counts work done against the work planned, so it moves as the work
// does and never goes back; the time left comes from the corrected paces.
#include "model/DiscJob.h"

#include <QtGlobal>
#include <vector>

struct TRunWork {
    std::vector<double> Titles; // converting each title, in the order of the tasks
    double Menu = 0;            // the menu video, converted after the titles
    double Building = 0;        // subtitles, the menu's subpictures, dvdauthor and the disc check
    double Writing = 0;         // the image, the burn and its read-back, or the folder copy
    double Total() const;

    // The work of a job whose disc is planned at discBytes (the estimate of the checks). A job
    // that burns an authored folder has only the write.
    static TRunWork ForJob(const TDiscJob& job, qint64 discBytes);
    // Seconds to convert a title whose source is width × height at fps pictures a second (25
    // when not known yet), over lengthUs microseconds.
    static double TitleSeconds(int width, int height, qint64 lengthUs, double fps = 25.0);
    // The same for a title of the job, at the frame rate its conversion found.
    static double TitleSeconds(const TVideoFile& title, double fps);
    // Seconds to write bytes to the destination (a drive burns at its speed, then reads back).
    static double WritingSeconds(const TDiscJob& job, qint64 bytes);
};

class TRunClock {
public:
    enum TPart { Converting, Building, Writing, Finished };

    void Start(const TRunWork& work, qint64 nowMs);
    // The work of a title as known better before its conversion starts (its frame rate); ignored
    // once the conversion has progress.
    void SetTitleWork(int title, double seconds);
    // A part begins; every part before it is complete.
    void Enter(TPart part, qint64 nowMs);
    // Converting: task (the titles, then the menu) has done this share of its work (0..1).
    void TaskAt(int task, double fraction);
    // Writing: the share of the write done (0..1).
    void WriteAt(double fraction);

    // The whole run, 0..100: never less than an earlier answer.
    int Percent(qint64 nowMs);
    // The current part, 0..100: never less than an earlier answer within the part.
    int PartPercent(qint64 nowMs);
    // Milliseconds left; -1 while nothing is measured yet.
    qint64 RemainingMs(qint64 nowMs) const;
    // Titles fully converted (the menu is not a title).
    int TitlesDone() const;
    TPart Part() const { return FPart; }

private:
    // Share of the current part done, 0..1.
    double PartShare(qint64 nowMs) const;
    double ConvertWork() const; // titles and menu
    double ConvertDone() const;
    // Seconds per unit of work of the conversion as measured, leaning on 1 before much is done.
    double ConvertPace(qint64 nowMs) const;
    // The pace the parts after the conversion are expected at: a slow conversion says the machine
    // is slow, but reading and writing files suffer less from that than the encoder does.
    double LaterPace(qint64 nowMs) const;

    TRunWork FWork;
    TPart FPart = Converting;
    std::vector<double> FTaskShare; // titles, then the menu
    double FWriteShare = 0;
    qint64 FPartStartMs = 0;
    double FConvertPace = 1; // kept when the conversion ends, for the later parts
    double FConvertSeconds = 0;
    int FPercent = 0;
    int FPartPercent = 0;
    bool FStarted = false;
};
