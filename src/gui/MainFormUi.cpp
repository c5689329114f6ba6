// The main window's controls and commands as the design lays them out: the title list, the
// preview and menu panels on the right, the gauges and disc settings below, the menus.
#include "gui/MainForm.h"

#include "gui/PlayerPanel.h"
#include "gui/Preview.h"
#include "gui/TitleHistory.h"
#include "project/Estimate.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Converts a Latin-1 C string to a QString. Every object name given in this file is a plain ASCII
// identifier, so the Latin-1 conversion is enough.
QString Name(const char* s) {
    return QString::fromLatin1(s);
}

// Creates an action owned by parent through Qt's parent ownership, so nothing frees it by hand.
// Its object name matches the member it is stored in.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption) {
    auto* a = new QAction(caption, parent);
    a->setObjectName(Name(name));
    return a;
}

// Makes a label for a picture. Scaled contents stretch the pixmap to whatever size the label gets,
// and the Ignored size policy keeps the pixmap's own size from pushing the layout. A large picture
// therefore cannot widen the window.
QLabel* PictureLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(Name(name));
    l->setScaledContents(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return l;
}

} // namespace

// Draws the gauge in three layers: the platform's empty groove, then a flat bar in BarColor
// proportional to value, then Caption on top. With the range 0..5000 set in BuildDiscBar and value
// 1250, the fraction is 0.25 and the bar covers a quarter of the inner width.
void TSizeGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionProgressBar opt;
    initStyleOption(&opt);
    // The style's own percentage text is turned off so it does not overlap Caption.
    opt.textVisible = false;
    // The frame of the platform's gauge, our own bar and text over it.
    style()->drawControl(QStyle::CE_ProgressBarGroove, &opt, &p, this);
    // When range is zero the division below is skipped, and a value at or below the minimum draws
    // no bar at all.
    const int range = maximum() - minimum();
    if (range > 0 && value() > minimum()) {
        // Clamped at 1 so a value above maximum fills the groove exactly rather than spilling past
        // it. For example, 6000 of 5000 draws a full bar.
        const double fraction = std::min(1.0, double(value() - minimum()) / range);
        // Inset one pixel on each side so the bar stays inside the groove's frame.
        QRect bar = rect().adjusted(1, 1, -1, -1);
        bar.setWidth(static_cast<int>(bar.width() * fraction));
        p.fillRect(bar, BarColor);
    }
    p.setPen(Qt::black);
    // The caption is inset 8 pixels from both ends and centred vertically. It is drawn even when
    // no bar is.
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption);
}

// Builds the whole window in a fixed order. It sets the central widget, then the title list on the
// left and the preview and menu column on the right, then the disc bar below. ConnectControls must
// come last because it connects signals of widgets created by the build calls; called earlier it
// would use null pointers.
void TMainForm::BuildUi() {
    setWindowTitle(QStringLiteral("Ordavine"));
    // Window-level drops are accepted here; the list viewport and the getting-started page take
    // drops separately through the event filter.
    setAcceptDrops(true);
    resize(1280, 800);
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);
    setCentralWidget(central);

    auto* top = new QHBoxLayout;
    // Only this top row gets stretch, so extra height goes to the list and previews while the
    // gauges and disc settings keep their natural height.
    root->addLayout(top, 1);
    BuildTitleList(central, top);

    // Right: preview above, menu preview below.
    auto* right = new QVBoxLayout;
    // Stretch 2 here against the list's 3 splits the width 3:2 between the list and the right
    // column.
    top->addLayout(right, 2);
    // Equal stretch gives the preview and the menu preview the same share of the column's height.
    right->addWidget(BuildPreviewBox(central), 1);
    right->addWidget(BuildMenuBox(central), 1);

    BuildDiscBar(central, root);
    ConnectControls();
}

// Builds the left group box. A stacked widget holds the getting-started page first and the title
// table second. Drops on either page are routed to the form's event filter. An inline line edit
// over the table's viewport handles renaming the "Title in Menu" column.
void TMainForm::BuildTitleList(QWidget* central, QBoxLayout* top) {
    // Left: the title list, with the getting-started page until the first add.
    auto* listBox = new QGroupBox(QStringLiteral("Titles"), central);
    auto* listLayout = new QVBoxLayout(listBox);
    ListPages = new QStackedWidget(listBox);
    GettingStartedPanel = new QWidget(ListPages);
    GettingStartedPanel->setObjectName(Name("GettingStartedPanel"));
    auto* gsLayout = new QVBoxLayout(GettingStartedPanel);
    gsLayout->setContentsMargins(0, 0, 0, 0);
    GettingStartedImage = PictureLabel(GettingStartedPanel, "GettingStartedImage");
    gsLayout->addWidget(GettingStartedImage);
    // Five columns; column 3, "Title in Menu", is the one the cellPressed handler below treats as
    // the rename column.
    sgList = new QTableWidget(0, 5, ListPages);
    sgList->setObjectName(Name("sgList"));
    sgList->setHorizontalHeaderLabels({QStringLiteral("Source"), QStringLiteral("Resolution"),
                                       QStringLiteral("Duration"), QStringLiteral("Title in Menu"),
                                       QStringLiteral("Tracks")});
    sgList->verticalHeader()->hide();
    // Fixed row and header heights (17 and 20 pixels) keep the table compact.
    sgList->verticalHeader()->setDefaultSectionSize(17);
    sgList->horizontalHeader()->setFixedHeight(20);
    sgList->horizontalHeader()->setStretchLastSection(true);
    sgList->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    sgList->setTextElideMode(Qt::ElideRight);
    sgList->setWordWrap(false);
    sgList->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table's own editors are turned off; the menu title is edited only through the
    // edDestinationTitle overlay.
    sgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // CustomContextMenu makes the table emit customContextMenuRequested, which ConnectControls
    // routes to ListMenu.
    sgList->setContextMenuPolicy(Qt::CustomContextMenu);
    sgList->setStyleSheet(
        QStringLiteral("QTableWidget { gridline-color: #E6E6E6; background: #FFFFFF; }"));
    sgList->setIconSize(QSize(16, 16));
    // The getting-started page is added first, so it becomes index 0 and is the page shown until
    // another is chosen.
    ListPages->addWidget(GettingStartedPanel);
    ListPages->addWidget(sgList);
    listLayout->addWidget(ListPages, 1);
    // Files dropped on the list (or on the getting-started page) are added as Add does.
    sgList->setAcceptDrops(true);
    // For an item view, drag and drop events reach the viewport, not the table itself, so the
    // filter goes on the viewport. The getting-started page gets the same filter.
    for (QWidget* target : {static_cast<QWidget*>(sgList->viewport()), GettingStartedPanel}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }
    // The editor is a child of the viewport so it can be placed over a cell in viewport
    // coordinates. It stays hidden until a rename starts, and its filter lets the form see its key
    // and focus events.
    edDestinationTitle = new QLineEdit(sgList->viewport());
    edDestinationTitle->setObjectName(Name("edDestinationTitle"));
    edDestinationTitle->hide();
    edDestinationTitle->installEventFilter(this);
    connect(edDestinationTitle, &QLineEdit::returnPressed, this,
            &TMainForm::edDestinationTitleExit);
    // A single press on column 3 of an existing title starts a rename. The row check ignores rows
    // outside VideoFiles. The pressed cell is made current first, so Rename1Click runs with that
    // row current.
    connect(sgList, &QTableWidget::cellPressed, this, [this](int row, int column) {
        if (column == 3 && row >= 0 && row < VideoFiles.size()) {
            sgList->setCurrentCell(row, column);
            Rename1Click();
        }
    });

    auto* listButtons = new QHBoxLayout;
    AddButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                QStringLiteral("Add video"), listBox);
    AddButton->setObjectName(Name("AddButton"));
    EditButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                 QStringLiteral("Crop…"), listBox);
    EditButton->setObjectName(Name("EditButton"));
    EditButton->setToolTip(QStringLiteral("Crop the picture and choose how it fits the frame"));
    ClipButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaSeekForward),
                                 QStringLiteral("Trim…"), listBox);
    ClipButton->setObjectName(Name("ClipButton"));
    ClipButton->setToolTip(QStringLiteral("Choose where the title starts and ends"));
    // Button order in the row is Add, Crop, Trim, Tracks, with a stretch after them so the buttons
    // stay left-aligned.
    listButtons->addWidget(AddButton);
    listButtons->addWidget(EditButton);
    TracksButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaVolume),
                                   QStringLiteral("Tracks…"), listBox);
    TracksButton->setObjectName(Name("TracksButton"));
    TracksButton->setToolTip(QStringLiteral("Choose the sound and subtitle tracks"));
    listButtons->addWidget(ClipButton);
    listButtons->addWidget(TracksButton);
    listButtons->addStretch(1);
    listLayout->addLayout(listButtons);
    top->addWidget(listBox, 3);
}

// Builds the preview group around a TPlayerPanel created without a pause button but with a time
// label and volume bar. The form keeps its own pointers to the panel's screen, seek bar, buttons,
// label and volume bar. ArrangeInColumn returns the layout of the player's buttons, which the
// snapshot button joins.
QGroupBox* TMainForm::BuildPreviewBox(QWidget* central) {
    auto* previewBox = new QGroupBox(QStringLiteral("Preview"), central);
    auto* previewLayout = new QVBoxLayout(previewBox);
    PreviewArea =
        new TPlayerPanel({.PauseButton = false, .TimeLabel = true, .VolumeBar = true}, previewBox);
    QBoxLayout* playerButtons = PreviewArea->ArrangeInColumn();
    previewLayout->addWidget(PreviewArea, 1);
    panPreview = PreviewArea->Screen;
    panPreview->setMinimumSize(360, 220);
    // The idle picture lies over the video surface and is hidden while a title plays.
    auto* previewStack = new QVBoxLayout(panPreview);
    previewStack->setContentsMargins(0, 0, 0, 0);
    panPlayerArea = new QWidget(panPreview);
    panPlayerArea->setObjectName(Name("panPlayerArea"));
    auto* playerAreaLayout = new QVBoxLayout(panPlayerArea);
    playerAreaLayout->setContentsMargins(0, 0, 0, 0);
    imgPlayerArea = PictureLabel(panPlayerArea, "imgPlayerArea");
    playerAreaLayout->addWidget(imgPlayerArea);
    previewStack->addWidget(panPlayerArea);
    VideoTrackBar = PreviewArea->SeekBar;
    PlayButton = PreviewArea->PlayButton;
    // The text is cleared so the play and stop buttons show only their standard icons.
    PlayButton->setText(QString());
    PlayButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    PlayButton->setToolTip(QStringLiteral("Play"));
    StopButton = PreviewArea->StopButton;
    StopButton->setText(QString());
    StopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    SnapshotButton = new QToolButton(previewBox);
    SnapshotButton->setObjectName(Name("SnapshotButton"));
    SnapshotButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SnapshotButton->setToolTip(QStringLiteral("Snapshot"));
    // In MenuButtonPopup mode the main part of the button emits clicked and the arrow opens the
    // menu; that menu is attached in BuildMenus.
    SnapshotButton->setPopupMode(QToolButton::MenuButtonPopup);
    playerButtons->addWidget(SnapshotButton);
    lblPlayTime = PreviewArea->TimeLabel;
    // The time label and volume bar exist in the panel but start hidden here.
    lblPlayTime->hide();
    VolumeTrackBar = PreviewArea->VolumeBar;
    VolumeTrackBar->hide();
    return previewBox;
}

// Builds the menu preview group. panDVDMenu has no layout, so imgMenuPreview keeps whatever
// geometry it is given. The form's filter sees the panel's events, and the arrow and Design
// buttons sit in a row beneath.
QGroupBox* TMainForm::BuildMenuBox(QWidget* central) {
    auto* menuBox = new QGroupBox(QStringLiteral("DVD Menu"), central);
    auto* menuLayout = new QVBoxLayout(menuBox);
    panDVDMenu = new QWidget(menuBox);
    panDVDMenu->setObjectName(Name("panDVDMenu"));
    panDVDMenu->setMinimumSize(320, 180);
    imgMenuPreview = PictureLabel(panDVDMenu, "imgMenuPreview");
    // lower() keeps the background picture beneath any sibling widgets later placed on panDVDMenu.
    imgMenuPreview->lower();
    panDVDMenu->installEventFilter(this);
    menuLayout->addWidget(panDVDMenu, 1);
    auto* menuButtons = new QHBoxLayout;
    PrevBackgroundButton = new QToolButton(menuBox);
    PrevBackgroundButton->setObjectName(Name("PrevBackgroundButton"));
    PrevBackgroundButton->setArrowType(Qt::LeftArrow);
    PrevBackgroundButton->setToolTip(QStringLiteral("Previous background"));
    NextBackgroundButton = new QToolButton(menuBox);
    NextBackgroundButton->setObjectName(Name("NextBackgroundButton"));
    NextBackgroundButton->setArrowType(Qt::RightArrow);
    NextBackgroundButton->setToolTip(QStringLiteral("Next background"));
    lblTheme = new QLabel(menuBox);
    lblTheme->setObjectName(Name("lblTheme"));
    DesignButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                   QStringLiteral("Design..."), menuBox);
    DesignButton->setObjectName(Name("DesignButton"));
    menuButtons->addWidget(PrevBackgroundButton);
    // The theme label takes the stretch and stays centred between the two arrows.
    menuButtons->addWidget(lblTheme, 1, Qt::AlignCenter);
    menuButtons->addWidget(NextBackgroundButton);
    menuButtons->addWidget(DesignButton);
    menuLayout->addLayout(menuButtons);
    return menuBox;
}

// Builds the bottom strip. It lays out two size gauges side by side, 5:1 in width, with the second
// drawn in red, both on the range 0..5000. Below them come the destination drive, disc type, TV
// standard, volume label and burn button.
void TMainForm::BuildDiscBar(QWidget* central, QBoxLayout* root) {
    // Bottom: the gauges, then the disc settings and the burn button.
    auto* gauges = new QHBoxLayout;
    gauges->setSpacing(0);
    SizeLine = new TSizeGauge(central);
    SizeLine->setObjectName(Name("SizeLine"));
    SizeLine->setRange(0, 5000);
    SizeLine->setFixedHeight(22);
    OutSizeLine = new TSizeGauge(central);
    OutSizeLine->setObjectName(Name("OutSizeLine"));
    OutSizeLine->setRange(0, 5000);
    OutSizeLine->setFixedHeight(22);
    OutSizeLine->BarColor = QColor(0xd8, 0x4a, 0x3d);
    gauges->addWidget(SizeLine, 5);
    gauges->addWidget(OutSizeLine, 1);
    root->addLayout(gauges);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Destination:"), central));
    cmbDrives = new QComboBox(central);
    cmbDrives->setObjectName(Name("cmbDrives"));
    cmbDrives->setMinimumWidth(280);
    bottom->addWidget(cmbDrives, 2);
    cmbDVDType = new QComboBox(central);
    cmbDVDType->setObjectName(Name("cmbDVDType"));
    cmbDVDType->addItems(
        {QString::fromLatin1(DiscTypeItems[0]), QString::fromLatin1(DiscTypeItems[1])});
    cmbDVDType->setCurrentIndex(0);
    bottom->addWidget(cmbDVDType);
    // The TV standard of the disc sits beside its type: both are the project's.
    cmbStandard = new QComboBox(central);
    cmbStandard->setObjectName(Name("cmbStandard"));
    // Index 0 is NTSC and index 1 is PAL; ChooseStandard receives true only for PAL.
    cmbStandard->addItems({QStringLiteral("NTSC"), QStringLiteral("PAL")});
    cmbStandard->setToolTip(QStringLiteral("The TV standard of the disc: PAL (25 frames a second, "
                                           "576 lines) or NTSC (29.97 frames a second, 480 lines)"));
    bottom->addWidget(cmbStandard);
    bottom->addSpacing(12);
    bottom->addWidget(new QLabel(QStringLiteral("Volume label:"), central));
    edDiskTitle = new QLineEdit(QStringLiteral("Video DVD"), central);
    edDiskTitle->setObjectName(Name("edDiskTitle"));
    bottom->addWidget(edDiskTitle, 1);
    bottom->addSpacing(12);
    StartButton = new QPushButton(style()->standardIcon(QStyle::SP_DriveDVDIcon),
                                  QStringLiteral("Burn DVD"), central);
    StartButton->setObjectName(Name("StartButton"));
    StartButton->setMinimumSize(150, 40);
    QFont big = StartButton->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    StartButton->setFont(big);
    // The selectors name StartButton by object name, so the green style applies only to this
    // button, including its hover and disabled looks.
    StartButton->setStyleSheet(QStringLiteral(
        "QPushButton#StartButton { background: #2f7d32; color: white; border-radius: 5px; padding: "
        "6px 18px; }"
        "QPushButton#StartButton:hover { background: #388e3c; }"
        "QPushButton#StartButton:disabled { background: #a5b8a6; color: #eef2ee; }"));
    bottom->addWidget(StartButton);
    root->addLayout(bottom);
}

// Connects the buttons and settings to their handlers. The widgets must already be built, so it
// runs at the end of BuildUi. It also sets the starting enabled states: burn and the title buttons
// are off.
void TMainForm::ConnectControls() {
    connect(AddButton, &QPushButton::clicked, this, &TMainForm::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TMainForm::EditButtonClick);
    connect(ClipButton, &QPushButton::clicked, this, &TMainForm::ClipButtonClick);
    connect(TracksButton, &QPushButton::clicked, this, &TMainForm::TracksClick);
    connect(StartButton, &QPushButton::clicked, this, &TMainForm::StartButtonClick);
    connect(DesignButton, &QPushButton::clicked, this, &TMainForm::DVDMenu1Click);
    connect(PrevBackgroundButton, &QToolButton::clicked, this,
            &TMainForm::PrevBackgroundButtonClick);
    connect(NextBackgroundButton, &QToolButton::clicked, this,
            &TMainForm::NextBackgroundButtonClick);
    // The disc type and the volume label are the project's: the document takes them first.
    connect(cmbDVDType, &QComboBox::currentIndexChanged, this, [this](int index) {
        Document.SetDiscType(index == 1 ? TDiscType::DVD9 : TDiscType::DVD5);
    });
    connect(edDiskTitle, &QLineEdit::textChanged, this,
            [this](const QString& label) { Document.SetVolumeLabel(label); });
    connect(cmbDVDType, &QComboBox::currentIndexChanged, this, &TMainForm::cmbDVDTypeChange);
    connect(cmbStandard, &QComboBox::currentIndexChanged, this,
            [this](int index) { ChooseStandard(index == 1); });
    // The virtual recorder is the "image file" destination: choosing it asks where the image goes.
    connect(cmbDrives, &QComboBox::activated, this, [this](int index) {
        if (Session.IsVirtualRecorder(index))
            ChooseImageFile();
    });
    // The overflow gauge's range depends on the two gauges' widths, known only after layout.
    SizeLine->installEventFilter(this);
    OutSizeLine->installEventFilter(this);
    connect(sgList, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ListMenu->popup(sgList->viewport()->mapToGlobal(pos)); });

    // Initial enabled states.
    SetStartEnabled(false);
    EditButton->setEnabled(false);
    ClipButton->setEnabled(false);
    TracksButton->setEnabled(false);
}

// Creates every action with the form as its parent. The menu bar and the list's context menu get
// separate objects for Add, Crop, Trim and Tracks but share Remove, Clear All, Rename and the move
// actions. Undo and Redo come from the history's stack, which keeps their text and enabled state
// in step with it.
void TMainForm::MakeActions() {
    AddVideoFiles1 = MakeAction(this, "AddVideoFiles1", QStringLiteral("Add video files"));
    AddVideoFiles2 = MakeAction(this, "AddVideoFiles2", QStringLiteral("Add Video Files..."));
    StartConversion1 = MakeAction(this, "StartConversion1", QStringLiteral("Start Conversion"));
    BurnAgain1 = MakeAction(this, "BurnAgain1", QStringLiteral("Burn Again…"));
    Exit1 = MakeAction(this, "Exit1", QStringLiteral("Exit"));
    Undo1 = History->Stack.createUndoAction(this, QStringLiteral("Undo"));
    Undo1->setObjectName(Name("Undo1"));
    Redo1 = History->Stack.createRedoAction(this, QStringLiteral("Redo"));
    Redo1->setObjectName(Name("Redo1"));
    Remove1 = MakeAction(this, "Remove1", QStringLiteral("Remove"));
    ClearAll1 = MakeAction(this, "ClearAll1", QStringLiteral("Clear All…"));
    Rename1 = MakeAction(this, "Rename1", QStringLiteral("Rename"));
    MoveUp1 = MakeAction(this, "MoveUp1", QStringLiteral("Move Up"));
    MoveDown1 = MakeAction(this, "MoveDown1", QStringLiteral("Move Down"));
    EditVideo1 = MakeAction(this, "EditVideo1", QStringLiteral("Crop…"));
    EditVideo2 = MakeAction(this, "EditVideo2", QStringLiteral("Crop…"));
    ClipVideo1 = MakeAction(this, "ClipVideo1", QStringLiteral("Trim…"));
    ClipVideo2 = MakeAction(this, "ClipVideo2", QStringLiteral("Trim…"));
    Tracks1 = MakeAction(this, "Tracks1", QStringLiteral("Tracks…"));
    Tracks2 = MakeAction(this, "Tracks2", QStringLiteral("Tracks…"));
    FileInformation1 = MakeAction(this, "FileInformation1", QStringLiteral("File Information"));
    EventsLog1 = MakeAction(this, "EventsLog1", QStringLiteral("Events Log"));
    DVDMenu1 = MakeAction(this, "DVDMenu1", QStringLiteral("DVD Menu"));
    Preferences1 = MakeAction(this, "Preferences1", QStringLiteral("Preferences"));
    Help2 = MakeAction(this, "Help2", QStringLiteral("Online Guide"));
    Support1 = MakeAction(this, "Support1", QStringLiteral("Support"));
    ProductPage1 = MakeAction(this, "ProductPage1", QStringLiteral("Product Page"));
    About1 = MakeAction(this, "About1", QStringLiteral("About"));
    Item12 = MakeAction(this, "Item12", QStringLiteral("Snapshot"));
    Item22 = MakeAction(this, "Item22", QStringLiteral("Open Snapshot Folder"));
    Item32 = MakeAction(this, "Item32", QStringLiteral("Change Snapshot Folder"));
    JPEG1 = MakeAction(this, "JPEG1", QStringLiteral("JPEG"));
    BMP1 = MakeAction(this, "BMP1", QStringLiteral("BMP"));

    AddVideoFiles1->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    StartConversion1->setIcon(style()->standardIcon(QStyle::SP_DriveDVDIcon));
    Exit1->setShortcut(QKeySequence::Quit);
    AddVideoFiles1->setShortcut(QKeySequence::Open);
    Remove1->setShortcut(QKeySequence::Delete);
    Undo1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Redo is bound to Ctrl+Shift+Z explicitly, beside Ctrl+Z for Undo.
    Redo1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    Rename1->setShortcut(Qt::Key_F2);
}

// Builds the menu bar, the list's context menu and the snapshot menu. It needs History from before
// MakeActions and SnapshotButton from BuildUi, so it must run after both. It ends by connecting
// the actions.
void TMainForm::BuildMenus() {
    MakeActions();
    auto* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(AddVideoFiles1);
    file->addAction(StartConversion1);
    file->addAction(BurnAgain1);
    file->addAction(FileInformation1);
    file->addSeparator();
    file->addAction(Exit1);
    auto* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addActions({Undo1, Redo1});
    edit->addSeparator();
    edit->addActions({Remove1, ClearAll1, Rename1});
    edit->addSeparator();
    edit->addActions({MoveUp1, MoveDown1});
    edit->addSeparator();
    edit->addActions({EditVideo1, ClipVideo1, Tracks1});
    auto* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addActions({EventsLog1, DVDMenu1, Preferences1});
    auto* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addActions({Help2, Support1, ProductPage1});
    help->addSeparator();
    help->addAction(About1);

    ListMenu = new QMenu(this);
    ListMenu->setObjectName(Name("ListMenu"));
    ListMenu->addAction(AddVideoFiles2);
    ListMenu->addSeparator();
    ListMenu->addActions({Remove1, ClearAll1, Rename1});
    ListMenu->addSeparator();
    ListMenu->addActions({MoveUp1, MoveDown1});
    ListMenu->addSeparator();
    ListMenu->addActions({EditVideo2, ClipVideo2, Tracks2, FileInformation1});

    SnapshotMenu = new QMenu(this);
    SnapshotMenu->setObjectName(Name("SnapshotMenu"));
    SnapshotMenu->addAction(Item12);
    SnapshotMenu->addAction(Item22);
    SnapshotMenu->addAction(Item32);
    auto* format = SnapshotMenu->addMenu(QStringLiteral("Change Snapshot Format"));
    format->setObjectName(Name("ChangeSnapshotFormat1"));
    // An action group is exclusive by default, so JPEG and BMP behave as radio items; JPEG starts
    // checked.
    auto* formats = new QActionGroup(this);
    for (QAction* a : {JPEG1, BMP1}) {
        a->setCheckable(true);
        formats->addAction(a);
        format->addAction(a);
    }
    JPEG1->setChecked(true);
    SnapshotButton->setMenu(SnapshotMenu);
    ConnectActions();
}

// Connects each action to its handler; paired actions such as EditVideo1 and EditVideo2 share one
// handler. The title commands and Snapshot start disabled, along with burning, because there are
// no titles yet.
void TMainForm::ConnectActions() {
    connect(AddVideoFiles1, &QAction::triggered, this, &TMainForm::AddButtonClick);
    connect(AddVideoFiles2, &QAction::triggered, this, &TMainForm::AddButtonClick);
    connect(StartConversion1, &QAction::triggered, this, &TMainForm::StartButtonClick);
    connect(BurnAgain1, &QAction::triggered, this, &TMainForm::BurnAgain1Click);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(Remove1, &QAction::triggered, this, &TMainForm::Remove1Click);
    connect(ClearAll1, &QAction::triggered, this, &TMainForm::ClearAll1Click);
    connect(Rename1, &QAction::triggered, this, &TMainForm::Rename1Click);
    connect(MoveUp1, &QAction::triggered, this, &TMainForm::MoveUp1Click);
    connect(MoveDown1, &QAction::triggered, this, &TMainForm::MoveDown1Click);
    connect(EditVideo1, &QAction::triggered, this, &TMainForm::EditButtonClick);
    connect(EditVideo2, &QAction::triggered, this, &TMainForm::EditButtonClick);
    connect(ClipVideo1, &QAction::triggered, this, &TMainForm::ClipButtonClick);
    connect(ClipVideo2, &QAction::triggered, this, &TMainForm::ClipButtonClick);
    connect(Tracks1, &QAction::triggered, this, &TMainForm::TracksClick);
    connect(Tracks2, &QAction::triggered, this, &TMainForm::TracksClick);
    connect(FileInformation1, &QAction::triggered, this, &TMainForm::FileInformation1Click);
    connect(EventsLog1, &QAction::triggered, this, &TMainForm::EventsLog1Click);
    connect(DVDMenu1, &QAction::triggered, this, &TMainForm::DVDMenu1Click);
    connect(Preferences1, &QAction::triggered, this, &TMainForm::Preferences1Click);
    connect(Help2, &QAction::triggered, this, &TMainForm::Help2Click);
    connect(Support1, &QAction::triggered, this, &TMainForm::Support1Click);
    connect(ProductPage1, &QAction::triggered, this, &TMainForm::ProductPage1Click);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
    connect(Item22, &QAction::triggered, this, &TMainForm::Item22Click);
    connect(Item32, &QAction::triggered, this, &TMainForm::Item32Click);

    // Initial enabled states: the title commands wait for the first add.
    SetStartEnabled(false);
    Item12->setEnabled(false);
    SetTitleCommandsEnabled(false);
}
