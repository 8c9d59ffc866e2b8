// The main window's controls: kinds, parents, places, texts and fonts.
//
// Panels that fill a side or the rest of their parent are laid out by Qt
// layouts; every other control has its fixed place in pixels relative to its
// parent, as the window was drawn. When the window grows, the grid takes the
// room: the right side keeps its width, the editor and the pages their
// heights (the editor at the top, the pages at the bottom).
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "db_combo_box.h"
#include "db_edit.h"
#include "frmReelbookControls.h"
#include "frmReelbookUnit.h"
#include "platform_fonts.h"
#include "tz_grid.h"

namespace {

const QString kWindowFamily = QStringLiteral("MS Sans Serif");

QFont WindowFont() { return xbqt::PlatformFont(kWindowFamily, 11); }
QFont Bold16() { return xbqt::PlatformFont(kWindowFamily, 16, true); }

template <class Widget>
Widget* Make(QWidget* parent, const char* name) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A panel; a lowered or raised bevel is a one-pixel 3-D frame.
QFrame* Panel(QWidget* parent, const char* name, QFrame::Shadow bevel) {
    auto* panel = Make<QFrame>(parent, name);
    panel->setFrameStyle(QFrame::Panel | bevel);
    panel->setLineWidth(1);
    return panel;
}

// A lowered box bevel.
QFrame* Bevel(QWidget* parent, const char* name, QRect place) {
    auto* bevel = Make<QFrame>(parent, name);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(place);
    return bevel;
}

// A label sized to its text.
QLabel* Label(QWidget* parent, const char* name, QPoint place, const QString& text) {
    auto* label = Make<QLabel>(parent, name);
    label->setText(text);
    label->adjustSize();
    label->move(place);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, QRect place, const QString& text) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(text);
    button->setGeometry(place);
    return button;
}

// A button with a picture; a flat one shows its frame only under the mouse.
QPushButton* PictureButton(QWidget* parent, const char* name, QRect place, const QString& text,
                           QStyle::StandardPixmap picture, bool flat = false) {
    QPushButton* button = Button(parent, name, place, text);
    button->setIcon(QApplication::style()->standardIcon(picture));
    button->setFlat(flat);
    return button;
}

QVBoxLayout* Column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

}  // namespace

void TfrmReelbookMain::CreateControls() {
    setFont(WindowFont());

    // ---- Left: search bar and grid ------------------------------------------------
    auto* sides = new QHBoxLayout(this);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);

    Panel3 = Panel(this, "Panel3", QFrame::Sunken);
    // The right side and its pages have no bevel of their own: framed
    // inside one another they drew a strip of lines along the window's
    // bottom edge, below the pages' frame.
    Panel5 = Make<QFrame>(this, "Panel5");
    Panel5->setFixedWidth(437);
    sides->addWidget(Panel3, 1);
    sides->addWidget(Panel5, 0);

    QVBoxLayout* left = Column(Panel3);
    Panel4 = Panel(Panel3, "Panel4", QFrame::Sunken);
    Panel4->setFixedHeight(41);
    left->addWidget(Panel4);

    cbxSearchtype = Make<TCloseUpComboBox>(Panel4, "cbxSearchtype");
    cbxSearchtype->setFont(Bold16());
    cbxSearchtype->addItems({QStringLiteral("Search Title"), QStringLiteral("Search Location")});
    cbxSearchtype->setCurrentIndex(0);
    cbxSearchtype->setGeometry(8, 8, 153, 28);

    edSearch = Make<QLineEdit>(Panel4, "edSearch");
    edSearch->setFont(Bold16());
    edSearch->setGeometry(168, 8, 257, 28);

    VideoNameGrid = Make<xbqt::TTzGrid>(Panel3, "VideoNameGrid");
    VideoNameGrid->setFont(Bold16());
    VideoNameGrid->SetTitleFont(WindowFont());
    VideoNameGrid->SetGridOptions(xbqt::TTzGrid::Titles | xbqt::TTzGrid::ColumnLines | xbqt::TTzGrid::RowLines |
                                  xbqt::TTzGrid::ResizableColumns | xbqt::TTzGrid::TabsMoveCells |
                                  xbqt::TTzGrid::AlwaysShowSelection);
    VideoNameGrid->SetColumns({{"TITLE", QStringLiteral("TITLE"), 431, true},
                               {"GENRE", QStringLiteral("GENRE"), 179, true},
                               {"LOCATION", QStringLiteral("LOCATION"), -1, true}});
    left->addWidget(VideoNameGrid, 1);

    // ---- Right: the editor --------------------------------------------------------------
    QVBoxLayout* right = Column(Panel5);
    Panel7 = Panel(Panel5, "Panel7", QFrame::Sunken);
    Panel7->setFont(Bold16());
    Panel6 = Make<QFrame>(Panel5, "Panel6");
    Panel6->setFont(Bold16());
    Panel6->setFixedHeight(220);
    Panel7->setFixedHeight(kClientHeight - 220);
    right->addWidget(Panel7);
    right->addStretch(1);
    right->addWidget(Panel6);

    Label4 = Label(Panel7, "Label4", {8, 16}, QStringLiteral("TITLE"));
    DBEdit1 = Make<xbqt::DBEdit>(Panel7, "DBEdit1");
    DBEdit1->setGeometry(8, 40, 401, 28);
    Label4->setBuddy(DBEdit1);

    Label6 = Label(Panel7, "Label6", {8, 80}, QStringLiteral("GENRE"));
    DBComboBox1 = Make<xbqt::DBComboBox>(Panel7, "DBComboBox1");
    DBComboBox1->setGeometry(8, 104, 401, 28);

    Label7 = Label(Panel7, "Label7", {8, 136}, QStringLiteral("LOCATION"));
    DBEdit3 = Make<xbqt::DBEdit>(Panel7, "DBEdit3");
    DBEdit3->setGeometry(8, 160, 169, 28);
    Label7->setBuddy(DBEdit3);

    Bevel1 = Bevel(Panel7, "Bevel1", {183, 160, 209, 34});
    lbLastUpdate = Make<QLabel>(Panel7, "lbLastUpdate");
    lbLastUpdate->setText(QStringLiteral("Last updated: xx/xx/xx"));
    // Wide enough inside its frame for the longest caption (23 characters,
    // a date with century) in the installed font.
    lbLastUpdate->setGeometry(191, 163, 199, 20);

    btNew = PictureButton(Panel7, "btNew", {8, 200, 113, 33}, QStringLiteral("&New Disk"), QStyle::SP_FileIcon);
    btSave = PictureButton(Panel7, "btSave", {128, 200, 89, 33}, QStringLiteral("&Save "), QStyle::SP_DialogSaveButton);
    btCancel = PictureButton(Panel7, "btCancel", {224, 200, 169, 33}, QStringLiteral("&Cancel Changes"),
                      QStyle::SP_DialogCancelButton);
    btDelete = PictureButton(Panel7, "btDelete", {8, 248, 177, 33}, QStringLiteral("&Mark for Deletion"),
                      QStyle::SP_TrashIcon);
    btPack = PictureButton(Panel7, "btPack", {224, 248, 169, 33}, QStringLiteral("&Erase Deletes"),
                    QStyle::SP_DialogDiscardButton);

    // ---- Right, below: the pages of output commands --------------------------------------
    QVBoxLayout* pages = Column(Panel6);
    PageControl1 = Make<QTabWidget>(Panel6, "PageControl1");
    pages->addWidget(PageControl1);

    TabSheet1 = Make<QWidget>(PageControl1, "TabSheet1");
    TabSheet2 = Make<QWidget>(PageControl1, "TabSheet2");
    TabSheet3 = Make<QWidget>(PageControl1, "TabSheet3");
    TabSheet4 = Make<QWidget>(PageControl1, "TabSheet4");
    PageControl1->addTab(TabSheet1, QStringLiteral("Reports"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Box and DVD Labels"));
    PageControl1->addTab(TabSheet3, QStringLiteral("iPhone and HTML"));
    PageControl1->addTab(TabSheet4, QString());
    PageControl1->setTabVisible(3, false);
    PageControl1->setCurrentIndex(0);

    GroupBox1 = Make<QGroupBox>(TabSheet1, "GroupBox1");
    GroupBox1->setTitle(QStringLiteral("Alphabetical List"));
    GroupBox1->setGeometry(16, -2, 257, 79);
    btAlphaPreview = Button(GroupBox1, "btAlphaPreview", {14, 32, 115, 32}, QStringLiteral("Preview"));
    btAlphaPrint = Button(GroupBox1, "btAlphaPrint", {135, 32, 107, 32}, QStringLiteral("Print"));
    GroupBox2 = Make<QGroupBox>(TabSheet1, "GroupBox2");
    GroupBox2->setTitle(QStringLiteral("List Sorted by Location"));
    GroupBox2->setGeometry(15, 91, 257, 78);
    btPreview = Button(GroupBox2, "btPreview", {14, 29, 115, 32}, QStringLiteral("Preview"));
    btPrint = Button(GroupBox2, "btPrint", {142, 29, 107, 32}, QStringLiteral("Print"));
    btGo = Button(TabSheet1, "btGo", {278, 143, 131, 25}, QStringLiteral("Refresh List"));
    btGo->hide();

    Label3 = Label(TabSheet2, "Label3", {2, 3}, QStringLiteral("Box Index Cards"));
    Bevel2 = Bevel(TabSheet2, "Bevel2", {6, 24, 403, 81});
    Label1 = Label(TabSheet2, "Label1", {16, 36}, QStringLiteral("Box"));
    cboBoxNo = Make<QComboBox>(TabSheet2, "cboBoxNo");
    cboBoxNo->setGeometry(54, 35, 43, 28);
    for (char letter = 'A'; letter <= 'Z'; ++letter) cboBoxNo->addItem(QString(QLatin1Char(letter)));
    cboBoxNo->setCurrentIndex(0);
    btnReload = PictureButton(TabSheet2, "btnReload", {16, 69, 23, 22}, QString(), QStyle::SP_BrowserReload, true);
    btnReload->setToolTip(QStringLiteral("Reload box list"));
    btnReload->setIconSize({16, 16});
    btPreviewCard =
        Button(TabSheet2, "btPreviewCard", {102, 39, 299, 58}, QStringLiteral("Preview Organizer Index Card"));
    btHomeServices = PictureButton(TabSheet2, "btHomeServices", {8, 120, 409, 57},
                                   QStringLiteral("Prepare Labels for DVDs"), QStyle::SP_FileDialogDetailedView, true);
    btHomeServices->setToolTip(QStringLiteral("Razeze DVD Labels"));

    btOutputToiPhone = Button(TabSheet3, "btOutputToiPhone", {8, 16, 409, 65},
                              QStringLiteral("Output Movie List to ShelfMate iPhone App"));
    btnExport = Button(TabSheet3, "btnExport", {3, 112, 414, 56}, QStringLiteral("Output Movie List as videos.HTML"));
    CreateTransferControls();

    Panel2 = Panel(TabSheet4, "Panel2", QFrame::Raised);
    Panel2->setGeometry(8, 8, 185, 41);
    Panel2->hide();
    btNext = Button(Panel2, "btNext", {8, 8, 25, 25}, QStringLiteral(">"));
    btNext->hide();

    // ---- Hidden: the import's working controls ------------------------------------------------
    Panel1 = Panel(this, "Panel1", QFrame::Raised);
    Panel1->setGeometry(358, 447, 281, 161);
    FieldGrid = Make<QTableWidget>(Panel1, "FieldGrid");
    FieldGrid->setColumnCount(2);
    FieldGrid->setRowCount(5);
    FieldGrid->setColumnWidth(0, 84);
    FieldGrid->setColumnWidth(1, 207);
    FieldGrid->horizontalHeader()->hide();
    FieldGrid->verticalHeader()->hide();
    FieldGrid->setGeometry(1, 1, 279, 80);
    Memo1 = Make<QPlainTextEdit>(Panel1, "Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(1, 81, 279, 79);
    Panel1->hide();

    CreateBoxMapPage();
    CreateLoansControls();
    CreateFindPanel();
    // Five tabs in bold 16 are wider than the pages: the tab captions are
    // drawn smaller so that every tab shows without scrolling.
    PageControl1->tabBar()->setFont(xbqt::PlatformFont(kWindowFamily, 10, true));
    PageControl1->setCurrentIndex(0);
}
