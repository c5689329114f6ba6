#pragma once
// The project the user is making: the part of a disc job that a project file keeps (titles with
// everything set on them, menu design, skip-menu, standard, disc type, volume label, chapter
// spacing, conversion quality), the file it was saved to or opened from, and whether it changed
// since. The main window edits and shows it; the command line fills it from its options. Both
// make their run's job from it, so a field added to the project travels through one place.
#include "model/DiscJob.h"

#include <QObject>
#include <optional>

// Copies the fields a project keeps from one job to another; the rest of `to` (destination,
// speed, temporary folder...) stays as it is. The one place that knows which fields those are.
void CopyProjectFields(const TDiscJob& from, TDiscJob& to);

class TProjectDocument : public QObject {
    Q_OBJECT
public:
    explicit TProjectDocument(QObject* parent = nullptr);

    // The project fields as a job; the other fields hold their defaults.
    const TDiscJob& ToJob() const { return FProject; }
    // Fills the project fields of a job (the run's), leaving the rest as they are.
    void FillJob(TDiscJob& job) const { CopyProjectFields(FProject, job); }
    // Takes over the project fields of `project` (a file opened, a recovered state, New): Changed,
    // then Replaced, so that the windows show the whole project again.
    void Apply(const TDiscJob& project);

    const TVideoFiles& Titles() const { return FProject.Titles; }
    const TMenuSettings& Menu() const { return FProject.Menu; }
    bool SkipMenu() const { return FProject.SkipMenu; }
    const TVideoStandard& Standard() const { return FProject.Standard; }
    TDiscType DiscType() const { return FProject.DiscType; }
    const QString& VolumeLabel() const { return FProject.VolumeLabel; }
    int ChapterMinutes() const { return FProject.ChapterMinutes; }
    TQuality Quality() const { return FProject.Quality; }

    // Each raises Changed when the value is a new one.
    void SetTitles(const TVideoFiles& titles);
    void SetMenu(const TMenuSettings& menu);
    void SetSkipMenu(bool skip);
    void SetStandard(const TVideoStandard& standard);
    void SetDiscType(TDiscType type);
    void SetVolumeLabel(const QString& label);
    void SetChapterMinutes(int minutes);
    void SetQuality(TQuality quality);

    // The titles and the menu design for editing in place: the title list, the trim and crop
    // dialogs and the menu dialog work on them where they are, and say so with NoteChanged.
    TVideoFiles& EditTitles() { return FProject.Titles; }
    TMenuSettings& EditMenu() { return FProject.Menu; }
    void NoteChanged();

    // The project file; empty for a project never saved.
    const QString& Path() const { return FPath; }
    void SetPath(const QString& path);

    // Whether the project (or its file) differs from what was last saved or opened.
    bool IsModified() const;
    // What the project holds now is what its file holds.
    void MarkSaved();
    // Nothing is saved of what the project holds (restored changes): modified until a save.
    void ForgetSaved();

signals:
    // The project or its file changed, or it was saved: its modified state may be another.
    void Changed();
    // The whole project was replaced (Apply).
    void Replaced();

private:
    template <class T> void Set(T& field, const T& value);

    TDiscJob FProject;
    QString FPath;
    struct TSaved {
        TDiscJob Project;
        QString Path;
    };
    std::optional<TSaved> FSaved;
};
