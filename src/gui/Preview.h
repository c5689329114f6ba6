#pragma once
// The main window's preview: plays the selected title's whole source file in the main window's
// player panel, with the idle picture over it while nothing plays, and saves the shown frame as
// a snapshot (JPEG or BMP) into the snapshot folder. The main window owns one TPreview, hands it
// its widgets and routes its handlers here.
#include "gui/EditingCommon.h"
#include "gui/PlayerPanel.h"
#include "model/VideoFile.h"
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QAction;
class QDialog;
class QWidget;

enum class TSnapshotFormat { Jpeg, Bmp };

// The main window's widgets the preview works with; all but the player panel may be left out.
struct TPreviewWidgets {
    TPlayerPanel* Player = nullptr;   // the picture, seek slider, buttons, time label and volume
    QWidget* panPlayerArea = nullptr; // placeholder shown while nothing plays
    QAbstractButton* SnapshotButton = nullptr;
    QAction* JPEG1 = nullptr; // radio items of the snapshot format submenu
    QAction* BMP1 = nullptr;
};

class TPreview : public QObject {
    Q_OBJECT
public:
    // files and selectedIndex stand for the title list and its selected title (grid row minus
    // one). The snapshot widgets' signals are connected here; the panel wires its own.
    TPreview(TVideoFiles& files, std::function<int()> selectedIndex, const TPreviewWidgets& widgets,
             QObject* parent = nullptr);
    ~TPreview() override;

    TEditingSinks Sinks;
    // The primary mouse button test; tests put their own in.
    std::function<bool()> PrimaryButtonDown = PrimaryMouseButtonDown;
    // Shows a dialog modally (the main window passes its prompts' ExecDialog).
    std::function<int(QDialog& dialog)> ExecDialog;

    TFFPlayer* FFPlayer = nullptr;

    void OpenVideo(const QString& fileName);
    void PlayButtonClick();
    void StopButtonClick();
    // The panel's handlers of the seek slider and of the player's position reports.
    void VideoTrackBarStartDragButton() { FW.Player->SeekBarPressed(); }
    void VideoTrackBarLastChange() { FW.Player->SeekBarSettled(); }
    void FFPlayerPosition(int64_t pts) { FW.Player->PositionReported(pts); }
    void SnapshotButtonClick();
    void JPEG1Click();
    void BMP1Click();
    // Stop the preview if it plays or pauses, then show the crop or trim dialog modally.
    void EditButtonClick(QDialog& cropForm);
    void ClipButtonClick(QDialog& clipForm);

    // The snapshot folder ("ScreenShotsPath"), read and written by the settings store.
    QString SnapshotFolder;
    TSnapshotFormat SnapshotFormat() const { return FSnapshotFormat; }
    int JpegSnapshotCounter() const { return FJpegCounter; }
    int BmpSnapshotCounter() const { return FBmpCounter; }
    int64_t Duration() const { return FW.Player->Duration(); }
    TPlayState LastState() const { return FW.Player->LastState(); }
    bool TrackDrag() const { return FW.Player->TrackDrag(); }

private:
    TVideoFile* SelectedTitle() const;
    void ShowDialogStopped(QDialog& dialog);

    TVideoFiles& FFiles;
    std::function<int()> FSelectedIndex;
    TPreviewWidgets FW;
    QPointer<TPlayerPanel> FPanel; // FW.Player, until the main window's widgets go
    TSnapshotFormat FSnapshotFormat = TSnapshotFormat::Jpeg;
    int FJpegCounter = 1;
    int FBmpCounter = 1;
};

// The snapshot file for a title name, or an empty string when the name cannot be a file name
// inside the folder (it holds a path separator or a NUL, or it is empty with nothing else).
QString SnapshotFileName(const QString& folder, const QString& title, int counter,
                         TSnapshotFormat format);
