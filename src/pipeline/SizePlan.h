#pragma once
// The size of the disc a job makes, worked out before anything is converted: per title the video
// and audio rates the encoder will use (asked of the encoder itself), an allowance for the
// subpictures, the menu, and the IFO/BUP files and file system around them. The run's checks
// (free space, the disc in the drive, its layers), the main window's gauge and
// `ordavine-cli --plan` all use it.
//
// The titles' bytes are what the encoder aims at: a source whose picture is easy to compress
// (a still, a cartoon) comes out smaller, never larger, so the plan is what the disc needs at most.
#include "model/DiscJob.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

struct TTitleSizePlan {
    QString Name;
    int64_t Microseconds = 0; // the length the conversion makes
    int64_t VideoRate = 0;    // bits per second
    QVector<int64_t> AudioRates; // bits per second of each audio track, in disc order
    int SubtitleTracks = 0;
    int64_t SubpictureRate = 0; // the allowance of all its subtitle tracks, bits per second
    int64_t Bytes = 0;          // its video object on the disc, muxing included
};

struct TSizePlan {
    TDiscType DiscType = TDiscType::DVD5;
    QVector<TTitleSizePlan> Titles;
    int MenuPages = 0;
    int64_t MenuBytes = 0;      // every menu page's video object
    int64_t StructureBytes = 0; // IFO and BUP files, the ISO 9660/UDF file system
    int64_t DiscBytes = 0;      // everything: the image's size, 0 for an empty list
    int64_t CapacityBytes = 0;  // of the job's disc type
    // The work folder at its fullest: the converted titles and menu beside the authored copy.
    int64_t WorkBytes = 0;

    int64_t TitleBytes() const;
    int64_t DiscSectors() const { return (DiscBytes + 2047) / 2048; }
    bool Fits() const { return DiscBytes <= CapacityBytes; }
    // More than a single layer disc holds.
    bool NeedsTwoLayers() const;
};

// The bytes a disc of this type holds (the smaller of the -R and +R discs').
int64_t DiscCapacityBytes(TDiscType type);
// The plan of a job's titles and menu (job.FromFolder is not looked at).
TSizePlan PlanDiscSize(const TDiscJob& job);
// The plan as `ordavine-cli --plan` prints it: disc_bytes, capacity_bytes, fits, menu_bytes,
// structure_bytes, work_bytes, disc ("d5"/"d9"), standard, and titles with each title's name,
// seconds, video_rate, audio_rates, subpicture_rate and bytes.
QJsonObject SizePlanJson(const TSizePlan& plan, const TDiscJob& job);
// The plan in the run's log: each title's rates and bytes, the menu, the structure and the disc.
QStringList SizePlanLines(const TSizePlan& plan);
// Megabytes of 1,024,000 bytes (the unit of the size gauge and the disc type list), rounded up.
int SizeMB(int64_t bytes);
// "3.9 GB", "240 MB", "12 KB": a size as messages give it (1000-based units, one decimal
// below 10).
QString SizeText(int64_t bytes);
// What the run's log says after the write: the plan's disc against the size written, and the
// titles' plan against their files (sizes given per title, -1 when not known).
QStringList SizePlanComparison(const TSizePlan& plan, int64_t writtenBytes,
                               const QVector<int64_t>& titleBytes);
