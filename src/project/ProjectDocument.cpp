/*
 * Holds the project being edited together with a snapshot of what was last saved. Setters raise
 * Changed only for a new value, in-place edits raise it through NoteChanged, and IsModified
 * compares the current project and path with the snapshot.
 */
#include "project/ProjectDocument.h"

// A new project field must be copied here, or else run jobs never receive it and Apply never takes
// it over.
void CopyProjectFields(const TDiscJob& from, TDiscJob& to) {
    to.Titles = from.Titles;
    to.Menu = from.Menu;
    to.SkipMenu = from.SkipMenu;
    to.Standard = from.Standard;
    to.DiscType = from.DiscType;
    to.VolumeLabel = from.VolumeLabel;
    to.ChapterMinutes = from.ChapterMinutes;
    to.Quality = from.Quality;
}

TProjectDocument::TProjectDocument(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ProjectDocument"));
}

// An equal value, judged by T's operator==, is left alone and raises no Changed.
template <class T> void TProjectDocument::Set(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    emit Changed();
}

void TProjectDocument::Apply(const TDiscJob& project) {
    // Starting from a default job keeps every non-project field of FProject at its default,
    // whatever `project` holds there.
    TDiscJob next;
    CopyProjectFields(project, next);
    FProject = next;
    // Both signals go out even when the new project equals the old one.
    emit Changed();
    emit Replaced();
}

void TProjectDocument::SetTitles(const TVideoFiles& titles) {
    Set(FProject.Titles, titles);
}

void TProjectDocument::SetMenu(const TMenuSettings& menu) {
    Set(FProject.Menu, menu);
}

void TProjectDocument::SetSkipMenu(bool skip) {
    Set(FProject.SkipMenu, skip);
}

void TProjectDocument::SetStandard(const TVideoStandard& standard) {
    Set(FProject.Standard, standard);
}

void TProjectDocument::SetDiscType(TDiscType type) {
    Set(FProject.DiscType, type);
}

void TProjectDocument::SetVolumeLabel(const QString& label) {
    Set(FProject.VolumeLabel, label);
}

void TProjectDocument::SetChapterMinutes(int minutes) {
    Set(FProject.ChapterMinutes, minutes);
}

void TProjectDocument::SetQuality(TQuality quality) {
    Set(FProject.Quality, quality);
}

void TProjectDocument::NoteChanged() {
    emit Changed();
}

void TProjectDocument::SetPath(const QString& path) {
    Set(FPath, path);
}

bool TProjectDocument::IsModified() const {
    // A project never saved counts as modified, and so does a changed path with an unchanged
    // project.
    return !FSaved || !(FSaved->Project == FProject) || FSaved->Path != FPath;
}

void TProjectDocument::MarkSaved() {
    FSaved = TSaved{FProject, FPath};
    emit Changed();
}

void TProjectDocument::ForgetSaved() {
    FSaved.reset();
    emit Changed();
}
