#pragma once
// Undo and redo of the title list. Every change to the titles (add, remove, clear, move, rename,
// trim, crop, tracks) is one step that holds the list as it was before and after, so that undoing
// it puts back exactly the list the user had, and redoing it the list they made. The steps work
// on the project document; the window repaints when one is undone or redone.
#include "project/ProjectDocument.h"

#include <QObject>
#include <QUndoStack>
#include <functional>

class TTitleHistory : public QObject {
    Q_OBJECT
public:
    explicit TTitleHistory(TProjectDocument& document, QObject* parent = nullptr);

    // Records the change from `before` to the document's titles as they are now, as one step
    // named `text` ("Trim", "Remove"...). Nothing is recorded when the titles did not change.
    void Record(const QString& text, const TVideoFiles& before);
    // Forgets every step (a project opened or made new: its history is not this one's).
    void Clear() { Stack.clear(); }

    QUndoStack Stack;
    // After an undo or a redo changed the titles: the window shows them again.
    std::function<void()> OnRestored;

private:
    TProjectDocument& FDocument;
};
