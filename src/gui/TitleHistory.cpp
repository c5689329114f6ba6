#include "gui/TitleHistory.h"

#include <QUndoCommand>

namespace {

// One change of the title list: the whole list before and after it.
class TTitlesStep : public QUndoCommand {
public:
    TTitlesStep(TProjectDocument& document, const QString& text, TVideoFiles before,
                TVideoFiles after, std::function<void()> restored)
        : QUndoCommand(text), FDocument(document), FBefore(std::move(before)),
          FAfter(std::move(after)), FRestored(std::move(restored)) {}

    void undo() override { Put(FBefore); }
    void redo() override {
        // The first redo is the change itself, already made by the command that recorded it.
        if (FDone) {
            FDone = false;
            return;
        }
        Put(FAfter);
    }

private:
    void Put(const TVideoFiles& titles) {
        FDocument.SetTitles(titles);
        if (FRestored)
            FRestored();
    }

    TProjectDocument& FDocument;
    TVideoFiles FBefore, FAfter;
    std::function<void()> FRestored;
    bool FDone = true;
};

} // namespace

TTitleHistory::TTitleHistory(TProjectDocument& document, QObject* parent)
    : QObject(parent), FDocument(document) {
    setObjectName(QStringLiteral("TitleHistory"));
    Stack.setObjectName(QStringLiteral("TitleUndoStack"));
}

void TTitleHistory::Record(const QString& text, const TVideoFiles& before) {
    if (before == FDocument.Titles())
        return;
    Stack.push(new TTitlesStep(FDocument, text, before, FDocument.Titles(), [this] {
        if (OnRestored)
            OnRestored();
    }));
}
