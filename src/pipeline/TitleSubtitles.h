#pragma once
// The chosen subtitle tracks of a converted title, drawn as DVD subpictures and multiplexed into
// its file by spumux, one subpicture stream per track in the order of the title's tracks.
#include "pipeline/Subpictures.h"
#include "model/VideoFile.h"

#include <QString>
#include <QStringList>
#include <atomic>

// spumux's control file for one subtitle track: one <spu> per picture, times in seconds of the
// title.
struct TSpuPicture {
    qint64 Start = 0; // microseconds
    qint64 End = 0;
    QString Image;
};
QStringList TitleSpumuxXmlLines(const QVector<TSpuPicture>& pictures);

// For title `index` (1-based) of work folder W: reads every chosen subtitle track (a text file,
// a VobSub file, a text or picture stream of the source), follows the title's trim, draws each
// change of the cues showing into a frame-sized picture (W/title<index>-sub<track>-<n>.png) and
// runs spumux -s <track> on W/title<index>.mpg, which is replaced by the result. Pictures of a
// picture track are placed as the title's picture is (crop, shape, black bars) and reduced to
// four colours. `wide`: the title's picture is 16:9; each track is then drawn a second time for
// 4:3 letterbox (-letterbox-<n>.png) into subpicture stream LetterboxSubpictureStream, where
// there is room for it. A failure names the title's track and file; the title's file is then
// left as it was by that track and no half-written file stays.
TStepResult AddTitleSubtitles(const TVideoFile& title, int index, const QString& workFolder,
                              const TVideoStandard& standard, bool wide,
                              const std::atomic<bool>* cancel = nullptr);
