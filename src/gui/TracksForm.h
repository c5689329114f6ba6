#pragma once
// The "Tracks" dialog of a title: which audio and subtitle streams of its source go on the disc,
// in which order and with which language, the audio the title starts with, the subtitle shown
// from the start, subtitle files of the user's, and the downmix to stereo.
#include "gui/GuiContext.h"
#include "model/VideoFile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTreeWidget;

class TTracksForm : public QDialog {
    Q_OBJECT
public:
    explicit TTracksForm(const TGuiContext& gui, QWidget* parent = nullptr);

    // Shows the title's tracks and, when the dialog is accepted with a good choice, puts the
    // choice into the title. True when the title changed. A choice the disc cannot hold is
    // refused with a message and leaves the title as it was.
    bool Edit(TVideoFile& title);

    // The choice as the dialog shows it now.
    TTitleTracks Tracks() const;
    const TSubtitleFiles& SubtitleFiles() const { return FFiles; }

    // Asks for subtitle files and adds each that reads well as a chosen track; a bad one is
    // refused with its message.
    void AddSubtitleFileClick();
    // Moves the selected row of the audio or the subtitle list one place.
    void MoveSelected(bool audio, int step);

    QTreeWidget* twAudio = nullptr;
    QTreeWidget* twSubtitles = nullptr;
    QComboBox* cmbDefaultAudio = nullptr;
    QComboBox* cmbShownSubtitle = nullptr;
    QCheckBox* cbStereo = nullptr;
    QPushButton* btnAddSubtitleFile = nullptr;

private:
    struct TRow {
        int Stream = -1; // -1: a subtitle file
        QString File;
        QString Language;
        bool Chosen = false;
        QString Label;
        QString Unusable; // why it cannot be chosen; empty when it can
    };
    QWidget* TrackList(const QString& caption, const char* name, bool audio, QTreeWidget** list);
    void Load(const TVideoFile& title);
    void Show();
    void ShowList(QTreeWidget* list, QVector<TRow>& rows);
    void ShowChoices();
    void TakeChecks(); // the check boxes into the rows

    const TGuiContext& FGui;
    QString FSource;
    QString FTitle;
    bool FLpcm = false;
    QVector<TRow> FAudio, FSubtitles;
    TSubtitleFiles FFiles;
    bool FShowing = false; // the lists are being filled: their signals are not the user's
};
