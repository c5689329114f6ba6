#pragma once
// Title list logic shared by the main window and the command line.
#include "model/VideoFile.h"
#include <QString>
#include <QStringList>

class TFFDecoder;

struct TSupportedFormat {
    const char* Description;
    const char* Patterns;
};

// The 17 kinds of video files the add dialog offers, in the order shown.
const QVector<TSupportedFormat>& SupportedFormats();
// The add dialog's filter in its stored form ("All Supported Video Formats|*.mod;...").
QString BuildOpenDialogFilter();
// The same filter in the form Qt's file dialogs take ("Name (patterns);;...").
QStringList OpenDialogNameFilters();

// File name without the text from its last "." on; ".avi" gives "".
QString StripExtension(const QString& fileName);

// Opens the file in the decoder and fills a new title from it. On failure returns false and the
// decoder's LastErrMsg tells why. The decoder's file is closed afterwards.
bool ProbeTitle(TFFDecoder& decoder, const QString& path, TVideoFile& title);

// Reads the audio and subtitle streams of a file; the decoder's file is closed afterwards. False
// when the file cannot be opened (the decoder's LastErrMsg tells why).
bool ProbeStreams(TFFDecoder& decoder, const QString& path, TSourceStreams* streams);

// Sets a title's trim window (microseconds); end < 0 keeps the title's end. Times beyond a known
// length are pulled back to it; a title of unknown length takes a given end as it stands.
void TrimTitle(TVideoFile& title, int64_t start, int64_t end);

// The files to add for a list of dropped or given paths: files as they are, and for each
// folder the video files directly inside it (by the add dialog's patterns), sorted by name.
QStringList ExpandAddPaths(const QStringList& paths);

// Exchanges the complete records at positions a and b.
void SwapTitles(TVideoFiles& files, int a, int b);
