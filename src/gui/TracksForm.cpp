/*
 * Builds and runs a modal dialog that edits one title's audio and subtitle tracks: which tracks
 * are used, their order and language, which audio plays first, which subtitle shows from the
 * start, and subtitle files added from disk. Edit calls Load, which copies the title into two row
 * lists (FAudio, FSubtitles) with the chosen tracks first. Show paints those rows into the two
 * tree lists and refills the two start pickers, whose item data are row indexes. Check boxes flow
 * back into the rows through TakeChecks, and language pickers write straight into their row. On
 * OK, Tracks turns the rows into the title's track choice, which Edit validates and writes back
 * only when it changed.
 */
#include "gui/TracksForm.h"

#include "gui/FileInfo.h"
#include "gui/UserPrompts.h"
#include "media/SubtitleBitmap.h"
#include "model/Languages.h"
#include "project/SubtitleFiles.h"
#include "project/TitleList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The languages the pickers offer besides the track's own.
const QStringList& PickerLanguages() {
    // Three-letter codes. ShowList puts a track's own code first in its picker when the code is
    // not in this list.
    static const QStringList codes{
        QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("fra"), QStringLiteral("spa"),
        QStringLiteral("ita"), QStringLiteral("nld"), QStringLiteral("por"), QStringLiteral("rus"),
        QStringLiteral("pol"), QStringLiteral("ces"), QStringLiteral("hun"), QStringLiteral("swe"),
        QStringLiteral("dan"), QStringLiteral("nor"), QStringLiteral("fin"), QStringLiteral("ell"),
        QStringLiteral("tur"), QStringLiteral("ara"), QStringLiteral("heb"), QStringLiteral("hin"),
        QStringLiteral("jpn"), QStringLiteral("kor"), QStringLiteral("zho")};
    return codes;
}

// An empty code shows as "unknown"; any other code shows as the name LanguageName gives, followed
// by the code in brackets.
QString LanguageLabel(const QString& code) {
    return code.isEmpty() ? QStringLiteral("unknown")
                          : QStringLiteral("%1 (%2)").arg(LanguageName(code), code);
}

} // namespace

// Only builds the widgets. The contents come from Load, which Edit calls before showing the
// dialog.
TTracksForm::TTracksForm(const TGuiContext& gui, QWidget* parent) : QDialog(parent), FGui(gui) {
    setObjectName(QStringLiteral("TracksForm"));
    setWindowTitle(QStringLiteral("Tracks"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TrackList(QStringLiteral("Audio"), "twAudio", true, &twAudio));
    layout->addWidget(TrackList(QStringLiteral("Subtitles"), "twSubtitles", false, &twSubtitles));
    btnAddSubtitleFile = new QPushButton(QStringLiteral("Add subtitle file..."), this);
    btnAddSubtitleFile->setObjectName(QStringLiteral("btnAddSubtitleFile"));
    connect(btnAddSubtitleFile, &QPushButton::clicked, this, &TTracksForm::AddSubtitleFileClick);
    layout->addWidget(btnAddSubtitleFile, 0, Qt::AlignLeft);

    auto* form = new QFormLayout;
    cmbDefaultAudio = new QComboBox(this);
    cmbDefaultAudio->setObjectName(QStringLiteral("cmbDefaultAudio"));
    cmbShownSubtitle = new QComboBox(this);
    cmbShownSubtitle->setObjectName(QStringLiteral("cmbShownSubtitle"));
    cbStereo = new QCheckBox(QStringLiteral("Mix every audio track down to stereo"), this);
    cbStereo->setObjectName(QStringLiteral("cbStereo"));
    form->addRow(QStringLiteral("The title starts with:"), cmbDefaultAudio);
    form->addRow(QStringLiteral("Subtitle shown from the start:"), cmbShownSubtitle);
    form->addRow(cbStereo);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 480);
}

// Builds one group box holding a two-column tree list, returned through `list`, and Move Up/Down
// buttons. The buttons are named from `audio`, for example btnAudioUp or btnSubtitleDown.
QWidget* TTracksForm::TrackList(const QString& caption, const char* name, bool audio,
                                QTreeWidget** list) {
    auto* box = new QGroupBox(caption, this);
    auto* row = new QHBoxLayout(box);
    *list = new QTreeWidget(box);
    (*list)->setObjectName(QLatin1String(name));
    (*list)->setColumnCount(2);
    (*list)->setHeaderLabels({QStringLiteral("Track"), QStringLiteral("Language")});
    (*list)->setRootIsDecorated(false);
    (*list)->header()->setStretchLastSection(false);
    (*list)->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    row->addWidget(*list, 1);
    // A user's tick is copied into the rows, and the start pickers are refilled so they offer only
    // ticked tracks. The signal also fires while Show builds the items, and FShowing keeps those
    // calls from being taken as user changes.
    connect(*list, &QTreeWidget::itemChanged, this, [this] {
        if (FShowing)
            return;
        TakeChecks();
        ShowChoices();
    });
    auto* side = new QVBoxLayout;
    const QString prefix = audio ? QStringLiteral("Audio") : QStringLiteral("Subtitle");
    for (int step : {-1, 1}) {
        auto* b = new QPushButton(step < 0 ? QStringLiteral("Move Up") : QStringLiteral("Move Down"),
                                  box);
        b->setObjectName(QStringLiteral("btn%1%2").arg(prefix, step < 0 ? QStringLiteral("Up")
                                                                        : QStringLiteral("Down")));
        connect(b, &QPushButton::clicked, this, [this, audio, step] { MoveSelected(audio, step); });
        side->addWidget(b);
    }
    side->addStretch(1);
    row->addLayout(side);
    return box;
}

// Chosen tracks come first, in the title's order. Then come the source streams not already listed,
// then the title's subtitle files not already chosen. A stream that cannot be decoded carries its
// reason in Unusable.
void TTracksForm::Load(const TVideoFile& title) {
    FSource = title.Source;
    FTitle = title.DestinationTitle;
    FLpcm = title.Tracks.Lpcm;
    FFiles = title.SubtitleFiles;
    FAudio.clear();
    FSubtitles.clear();
    // Chosen tracks first, in their order; then what else the source and its files hold.
    for (const TAudioTrack& a : title.Tracks.Audio) {
        const TSourceStream* s = FindStream(title.Streams, a.StreamIndex);
        FAudio.append({a.StreamIndex, QString(), a.Language, true,
                       s ? DescribeStream(*s) : QString::number(a.StreamIndex), QString()});
    }
    for (const TSubtitleTrack& t : title.Tracks.Subtitles) {
        // A track taken from a file has no source stream to look up; its label is the file's name.
        const TSourceStream* s = t.FromFile() ? nullptr : FindStream(title.Streams, t.StreamIndex);
        FSubtitles.append({t.StreamIndex, t.FilePath, t.Language, true,
                           t.FromFile() ? QFileInfo(t.FilePath).fileName()
                                        : (s ? DescribeStream(*s) : QString::number(t.StreamIndex)),
                           QString()});
    }
    for (const TSourceStream& s : title.Streams) {
        QVector<TRow>& rows = s.Kind == TStreamKind::Audio ? FAudio : FSubtitles;
        // A stream already listed as a chosen track is not listed again.
        if (std::any_of(rows.begin(), rows.end(), [&](const TRow& r) { return r.Stream == s.Index; }))
            continue;
        rows.append({s.Index, QString(), s.Language, false, DescribeStream(s),
                     s.Decodable ? QString() : s.NotDecodableReason});
    }
    for (const TSubtitleFile& f : FFiles) {
        // Only file rows (Stream < 0) are compared, by path, so a stream row never hides a file.
        if (std::any_of(FSubtitles.begin(), FSubtitles.end(),
                        [&](const TRow& r) { return r.Stream < 0 && r.File == f.Path; }))
            continue;
        FSubtitles.append({-1, f.Path, f.Language, false, QFileInfo(f.Path).fileName(), QString()});
    }
    Show();
    // Because chosen tracks lead the rows in the title's order, a track's place among the chosen
    // ones equals its picker index. DefaultAudio 1 is picker item 1. ShownSubtitle 0 is picker
    // item 1, after None at 0, so -1 selects None.
    const int shown = title.Tracks.ShownSubtitle;
    cmbDefaultAudio->setCurrentIndex(std::max(0, title.Tracks.DefaultAudio));
    cmbShownSubtitle->setCurrentIndex(shown + 1);
    cbStereo->setChecked(title.Tracks.Stereo);
}

void TTracksForm::Show() {
    // While FShowing is set, the itemChanged calls that rebuilding the lists causes are ignored.
    // ShowChoices runs after the flag is lowered.
    FShowing = true;
    ShowList(twAudio, FAudio);
    ShowList(twSubtitles, FSubtitles);
    FShowing = false;
    ShowChoices();
}

// Rebuilds a list from its rows and keeps the current row by position. A row with an Unusable
// reason loses ItemIsEnabled, so it cannot be ticked. Each row gets a language picker holding
// "unknown", then the row's own code if the fixed list lacks it, then the fixed list.
void TTracksForm::ShowList(QTreeWidget* list, QVector<TRow>& rows) {
    const int current = list->currentIndex().row();
    list->clear();
    for (int i = 0; i < rows.size(); ++i) {
        TRow& row = rows[i];
        auto* item = new QTreeWidgetItem(list, {row.Label});
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       (row.Unusable.isEmpty() ? Qt::ItemIsEnabled : Qt::NoItemFlags));
        item->setCheckState(0, row.Chosen ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, row.Unusable.isEmpty() ? (row.File.isEmpty() ? row.Label : row.File)
                                                   : QStringLiteral("Cannot be used: ") +
                                                         row.Unusable);
        auto* picker = new QComboBox(list);
        picker->setObjectName(QStringLiteral("cmbLanguage"));
        picker->addItem(LanguageLabel(QString()), QString());
        QStringList codes = PickerLanguages();
        if (!row.Language.isEmpty() && !codes.contains(row.Language))
            codes.prepend(row.Language);
        for (const QString& code : codes)
            picker->addItem(LanguageLabel(code), code);
        // An empty language finds the "unknown" item at index 0, whose data is an empty string.
        picker->setCurrentIndex(picker->findData(row.Language));
        // The picker writes its row's language as soon as it changes. It holds the rows by
        // reference; they are FAudio or FSubtitles, members that outlive the picker. The bounds
        // check covers a list that has shrunk since.
        connect(picker, &QComboBox::currentIndexChanged, this, [&rows, i, picker] {
            if (i < rows.size())
                rows[i].Language = picker->currentData().toString();
        });
        list->setItemWidget(item, 1, picker);
    }
    if (current >= 0 && current < rows.size())
        list->setCurrentItem(list->topLevelItem(current));
}

// Copies each item's tick back to its row by position, since both lists are built row for row.
void TTracksForm::TakeChecks() {
    for (auto [list, rows] : {std::pair{twAudio, &FAudio}, std::pair{twSubtitles, &FSubtitles}})
        for (int i = 0; i < rows->size() && i < list->topLevelItemCount(); ++i)
            (*rows)[i].Chosen = list->topLevelItem(i)->checkState(0) == Qt::Checked;
}

void TTracksForm::ShowChoices() {
    // The pickers name the chosen tracks by their place; the choice stays on its track.
    const int oldDefault = cmbDefaultAudio->currentData().toInt();
    const int oldShown = cmbShownSubtitle->currentData().toInt();
    cmbDefaultAudio->clear();
    cmbShownSubtitle->clear();
    cmbShownSubtitle->addItem(QStringLiteral("None"), -1);
    int row = 0;
    for (const TRow& r : FAudio) {
        if (r.Chosen)
            cmbDefaultAudio->addItem(r.Label, row);
        ++row;
    }
    row = 0;
    for (const TRow& r : FSubtitles) {
        if (r.Chosen)
            cmbShownSubtitle->addItem(r.Label, row);
        ++row;
    }
    cmbDefaultAudio->setCurrentIndex(std::max(0, cmbDefaultAudio->findData(oldDefault)));
    cmbShownSubtitle->setCurrentIndex(std::max(0, cmbShownSubtitle->findData(oldShown)));
}

// Only ticked rows are kept, in row order, and the picked row is turned into a place among them.
// With audio rows ticked, unticked, ticked and the default on row 2, Audio gets two tracks and
// DefaultAudio is 1. Stream subtitles carry no file path.
TTitleTracks TTracksForm::Tracks() const {
    TTitleTracks tracks;
    tracks.Lpcm = FLpcm;
    tracks.Stereo = cbStereo->isChecked();
    const int defaultRow = cmbDefaultAudio->currentData().toInt();
    const int shownRow = cmbShownSubtitle->currentData().toInt();
    for (int i = 0; i < FAudio.size(); ++i) {
        if (!FAudio[i].Chosen)
            continue;
        if (i == defaultRow)
            tracks.DefaultAudio = static_cast<int>(tracks.Audio.size());
        tracks.Audio.append({FAudio[i].Stream, FAudio[i].Language});
    }
    for (int i = 0; i < FSubtitles.size(); ++i) {
        if (!FSubtitles[i].Chosen)
            continue;
        if (i == shownRow)
            tracks.ShownSubtitle = static_cast<int>(tracks.Subtitles.size());
        tracks.Subtitles.append({FSubtitles[i].Stream,
                                 FSubtitles[i].Stream < 0 ? FSubtitles[i].File : QString(),
                                 FSubtitles[i].Language});
    }
    return tracks;
}

// Swaps the current row with its neighbour. Nothing happens without a current row or at either
// end.
void TTracksForm::MoveSelected(bool audio, int step) {
    QTreeWidget* list = audio ? twAudio : twSubtitles;
    QVector<TRow>& rows = audio ? FAudio : FSubtitles;
    const int from = list->currentIndex().row();
    const int to = from + step;
    if (from < 0 || to < 0 || to >= rows.size())
        return;
    // The pickers follow their tracks, not their places.
    auto follow = [from, to](QComboBox* picker) {
        const int row = picker->currentData().toInt();
        return row == from ? to : row == to ? from : row;
    };
    const int defaultRow = audio ? follow(cmbDefaultAudio) : cmbDefaultAudio->currentData().toInt();
    const int shownRow = audio ? cmbShownSubtitle->currentData().toInt() : follow(cmbShownSubtitle);
    rows.swapItemsAt(from, to);
    // Show refills the pickers from the rows, so the rows saved above are selected again
    // afterwards.
    Show();
    cmbDefaultAudio->setCurrentIndex(std::max(0, cmbDefaultAudio->findData(defaultRow)));
    cmbShownSubtitle->setCurrentIndex(std::max(0, cmbShownSubtitle->findData(shownRow)));
    list->setCurrentItem(list->topLevelItem(to));
}

// Each chosen file is checked with CheckSubtitleFile. A failing file is reported and skipped, and
// a file already among the title's files is skipped without a word. Added files are listed ticked
// and get their row at the end of the subtitles.
void TTracksForm::AddSubtitleFileClick() {
    const QStringList files = FGui.Prompts.GetOpenFileNames(
        this, QStringLiteral("Add Subtitle File"), QFileInfo(FSource).absolutePath(),
        QStringLiteral("Subtitle files (*.srt *.ass *.ssa *.vtt *.idx);;All files (*)"));
    for (const QString& path : files) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        QString error;
        if (!CheckSubtitleFile(absolute, &error)) {
            FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"),
                                    QStringLiteral("Cannot add the subtitle file:\n") + error,
                                    QMessageBox::Warning, QMessageBox::Ok);
            continue;
        }
        if (std::any_of(FFiles.begin(), FFiles.end(),
                        [&](const TSubtitleFile& f) { return f.Path == absolute; }))
            continue;
        // A file named after the source says its language as the source's own files do; any
        // other may still carry one after its first word ("notes.fr.srt").
        const QString fileName = QFileInfo(absolute).fileName();
        TSubtitleName name =
            ParseSubtitleName(StripExtension(QFileInfo(FSource).fileName()), fileName);
        // The second attempt uses the file's own name up to its first dot as the base.
        if (!name.Matches)
            name = ParseSubtitleName(fileName.section(QLatin1Char('.'), 0, 0), fileName);
        // A VobSub index names its language inside.
        if (name.Language.isEmpty() && IsVobSubFile(absolute))
            name.Language = IdxLanguage(absolute);
        FFiles.append({absolute, name.Language, name.Forced});
        FSubtitles.append(
            {-1, absolute, name.Language, true, QFileInfo(absolute).fileName(), QString()});
    }
    Show();
}

// Returns true only when the dialog was accepted, the choice passes TrackChoiceMessage and it
// differs from the title's. After a problem is shown, the title is left unchanged.
bool TTracksForm::Edit(TVideoFile& title) {
    Load(title);
    if (FGui.Prompts.ExecDialog(*this) != QDialog::Accepted)
        return false;
    TakeChecks();
    const TTitleTracks tracks = Tracks();
    const QString problem = TrackChoiceMessage(tracks, title.Streams, title.DestinationTitle);
    if (!problem.isEmpty()) {
        FGui.Prompts.MessageBox(this, QStringLiteral("Ordavine"), problem + QLatin1Char('.'),
                                QMessageBox::Warning, QMessageBox::Ok);
        return false;
    }
    // An unchanged choice returns false, so the caller marks nothing and records no step.
    if (tracks == title.Tracks && FFiles == title.SubtitleFiles)
        return false;
    title.Tracks = tracks;
    title.SubtitleFiles = FFiles;
    return true;
}
