/*
 * Reads a transfer file, shows what importing it would do, and then applies that plan to the
 * catalogue. ReadFile shows the dialog, reads the file with progress and a working Cancel, reads
 * the existing catalogue, and plans. Replan builds a new plan from the Merge/Replace choice and
 * the box choice whenever either changes, and ShowPlan fills the preview, summary and notes.
 * Import applies the plan once, locks every option and turns Cancel into Close. The flags busy_,
 * cancel_ and imported_ control which of these may run at a given moment.
 */
#include "importDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ansi_text.h"

namespace {

// From this many discs on, writing them shows its progress.
constexpr std::size_t kProgressFromDiscs = 20000;

// Texts made by the reader and planner are UTF-8; disc fields are ANSI and go through
// AnsiToQString instead.
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QLabel* WrappedLabel(QWidget* owner, const char* name) {
    auto* label = new QLabel(owner);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    // Selectable, so errors and notes can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// `borrower` (ANSI): who has the disc, from the file's loans; null when no one.
QString StateText(const shelfmate::PlannedDisc& disc, const std::string* borrower) {
    // Discs that are already there or refused return here, so a borrower is never shown for them.
    switch (disc.state) {
        case shelfmate::PlannedState::AlreadyThere: return QStringLiteral("already there");
        case shelfmate::PlannedState::Refused: return QStringLiteral("refused: ") + Utf8(disc.reason);
        case shelfmate::PlannedState::Add: break;
    }
    // Example: an added disc given a free slot and lent gives "add, free slot, lent to " followed
    // by the borrower's name.
    QStringList what{QStringLiteral("add")};
    if (disc.slotGiven) what << QStringLiteral("free slot");
    if (disc.titleCut) what << QStringLiteral("title cut");
    if (disc.genreCut) what << QStringLiteral("genre cut");
    if (disc.marked) what << QStringLiteral("marked for deletion");
    if (borrower != nullptr) what << QStringLiteral("lent to ") + xbqt::AnsiToQString(*borrower);
    return what.join(QStringLiteral(", "));
}

}  // namespace

TImportDialog::TImportDialog(QWidget* owner, shelfmate::Catalogue& catalogue, const shelfmate::TransferFormat& format,
                             const QString& path, shelfmate::TransferLoans* loans)
    : QDialog(owner), catalogue_(catalogue), format_(format), path_(path), loans_(loans) {
    setObjectName(QStringLiteral("ImportDialog"));
    // The window title names the format and the file name only, without the folder.
    setWindowTitle(QStringLiteral("Import %1 - %2").arg(Utf8(format.title), QFileInfo(path).fileName()));
    auto* layout = new QVBoxLayout(this);

    Description = WrappedLabel(this, "Description");
    // A placeholder until ReadFile replaces it with the file's description or its error.
    Description->setText(QStringLiteral("Reading %1 ...").arg(QFileInfo(path).fileName()));
    layout->addWidget(Description);

    auto* options = new QHBoxLayout;
    auto* action = new QGroupBox(QStringLiteral("Import"), this);
    auto* actionLayout = new QVBoxLayout(action);
    MergeButton = new QRadioButton(QStringLiteral("&Merge: add the discs the catalogue does not have yet"), action);
    MergeButton->setObjectName(QStringLiteral("Merge"));
    ReplaceButton =
        new QRadioButton(QStringLiteral("&Replace the catalogue (the old one is kept as reelbook.bak)"), action);
    ReplaceButton->setObjectName(QStringLiteral("Replace"));
    // Merge is the default; Replan reads the choice from ReplaceButton.
    MergeButton->setChecked(true);
    actionLayout->addWidget(MergeButton);
    actionLayout->addWidget(ReplaceButton);
    options->addWidget(action, 1);

    auto* slotGroup = new QGroupBox(QStringLiteral("Discs without a location"), this);
    auto* slotGroupLayout = new QVBoxLayout(slotGroup);
    BoxChoice = new QComboBox(slotGroup);
    BoxChoice->setObjectName(QStringLiteral("BoxChoice"));
    BoxChoice->addItem(QStringLiteral("after the highest location"));
    // Item 0 stands for no box; items 1 to 26 are boxes A to Z, which Replan maps back to letters.
    for (char box = 'A'; box <= 'Z'; ++box) BoxChoice->addItem(QStringLiteral("free slots of box %1").arg(QChar(box)));
    slotGroupLayout->addWidget(BoxChoice);
    slotGroupLayout->addStretch();
    options->addWidget(slotGroup);
    layout->addLayout(options);

    // The five columns match the five cells that ShowPlan writes for each row.
    Preview = new QTableWidget(0, 5, this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setHorizontalHeaderLabels({QStringLiteral("Row"), QStringLiteral("Title"), QStringLiteral("Genre"),
                                        QStringLiteral("Location"), QStringLiteral("What happens")});
    Preview->verticalHeader()->hide();
    Preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    Preview->horizontalHeader()->setStretchLastSection(true);
    Preview->setColumnWidth(0, 80);
    Preview->setColumnWidth(1, 300);
    Preview->setColumnWidth(2, 130);
    Preview->setColumnWidth(3, 80);
    layout->addWidget(Preview, 1);

    Summary = WrappedLabel(this, "Summary");
    QFont bold = Summary->font();
    bold.setBold(true);
    Summary->setFont(bold);
    layout->addWidget(Summary);
    Notes = WrappedLabel(this, "Notes");
    layout->addWidget(Notes);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->hide();
    layout->addWidget(Progress);

    auto* buttons = new QDialogButtonBox(this);
    ImportButton = buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::AcceptRole);
    CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    // Stays off until a plan adds at least one disc.
    ImportButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(ImportButton, &QPushButton::clicked, this, &TImportDialog::Import);
    connect(CancelButton, &QPushButton::clicked, this, &TImportDialog::reject);
    // The two radio buttons are exclusive, so every switch toggles Merge; this one connection
    // covers both buttons.
    connect(MergeButton, &QRadioButton::toggled, this, &TImportDialog::Replan);
    connect(BoxChoice, &QComboBox::currentIndexChanged, this, &TImportDialog::Replan);
    resize(860, 560);
}

TImportDialog::~TImportDialog() = default;

void TImportDialog::reject() {
    // While a file is read, Cancel stops the reading; the writing is not
    // stopped halfway (it is all or nothing and short).
    if (busy_) {
        // ReadImportFile polls this flag through the pointer it was given; ReadFile then closes
        // the dialog.
        cancel_ = true;
        return;
    }
    QDialog::reject();
}

void TImportDialog::ShowProgress(std::uint64_t done, std::uint64_t total, const QString& what) {
    if (!Progress->isVisible()) {
        // A per-mille range: 3 done of 8 shows 375, which the format displays as 37%.
        Progress->setRange(0, 1000);
        Progress->show();
    }
    Progress->setFormat(what);
    Progress->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    // Lets a click on Cancel reach reject while the reading or writing runs on this thread.
    QApplication::processEvents();
}

bool TImportDialog::ReadFile() {
    // Shown before reading, so the progress bar and Cancel are visible during a long read.
    if (!isVisible()) show();
    QApplication::processEvents();
    const auto importer = format_.makeImporter();
    busy_ = true;
    cancel_ = false;
    // encodeName gives the file name in the local 8-bit encoding that the reader opens.
    const std::string path = QFile::encodeName(path_).toStdString();
    reading_ = shelfmate::ReadImportFile(
        *importer, path, shelfmate::ImportLimits{},
        [this](std::uint64_t done, std::uint64_t total) {
            // Small files show no bar; progress appears only from kProgressFromBytes on.
            if (total >= kProgressFromBytes) ShowProgress(done, total, QStringLiteral("Reading %p%"));
        },
        &cancel_);
    // Cleared so that Cancel closes the dialog again rather than setting the flag.
    busy_ = false;
    Progress->hide();
    if (reading_.cancelled) {
        QDialog::reject();
        return false;
    }
    // After a read error every option is disabled, and Import stays disabled.
    if (!reading_.error.empty()) {
        Description->setText(Utf8(reading_.error));
        Description->setStyleSheet(QStringLiteral("color: #b00000"));
        Summary->setText(QStringLiteral("Nothing can be imported from this file; the catalogue stays as it is."));
        MergeButton->setEnabled(false);
        ReplaceButton->setEnabled(false);
        BoxChoice->setEnabled(false);
        return false;
    }
    Description->setText(Utf8(reading_.description) +
                         QStringLiteral(": %1 discs read").arg(reading_.discs.size()));
    // The catalogue is read only after a good read, and the plan compares it against the file.
    existing_ = shelfmate::ReadCatalogue(catalogue_);
    Replan();
    return true;
}

void TImportDialog::Replan() {
    // Nothing is planned after a read error, after the import, or during a read or write.
    if (!reading_.error.empty() || imported_ || busy_) return;
    shelfmate::ImportOptions options;
    options.action = ReplaceButton->isChecked() ? shelfmate::ImportAction::Replace : shelfmate::ImportAction::Merge;
    // Example: index 3 gives 'A' + 3 - 1 = 'C'; index 0 gives 0.
    options.box = BoxChoice->currentIndex() > 0 ? static_cast<char>('A' + BoxChoice->currentIndex() - 1) : 0;
    options.keepLoans = loans_ != nullptr;
    plan_ = shelfmate::PlanImport(existing_, reading_, options);
    ShowPlan();
}

void TImportDialog::ShowPlan() {
    const int rows = static_cast<int>(std::min<std::size_t>(plan_.discs.size(), kPreviewRows));
    Preview->setRowCount(rows);
    // Indexed by preview row; a loan of a disc past the shown rows is skipped.
    std::vector<const std::string*> borrowers(static_cast<std::size_t>(rows), nullptr);
    for (const shelfmate::PlannedLoan& loan : plan_.loans)
        if (loan.disc < borrowers.size()) borrowers[loan.disc] = &loan.borrower;
    for (int row = 0; row < rows; ++row) {
        const shelfmate::PlannedDisc& disc = plan_.discs[static_cast<std::size_t>(row)];
        const QString cells[] = {Utf8(disc.where), xbqt::AnsiToQString(disc.title), xbqt::AnsiToQString(disc.genre),
                                 xbqt::AnsiToQString(disc.location),
                                 StateText(disc, borrowers[static_cast<std::size_t>(row)])};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Grey for rows that are not added, then red for refused rows, which overrides the
            // grey.
            if (disc.state != shelfmate::PlannedState::Add) item->setForeground(QColor(0x80, 0x80, 0x80));
            if (disc.state == shelfmate::PlannedState::Refused) item->setForeground(QColor(0xb0, 0, 0));
            Preview->setItem(row, column, item);
        }
    }
    Summary->setText(Utf8(plan_.Summary()) +
                     (plan_.discs.size() > static_cast<std::size_t>(rows)
                          ? QStringLiteral(" (the first %1 rows shown)").arg(rows)
                          : QString()));
    QStringList notes;
    for (const shelfmate::RefusedRow& refused : plan_.refused)
        notes << QStringLiteral("Refused %1: %2").arg(Utf8(refused.where), Utf8(refused.reason));
    // Example: 25 refused rows show 20 lines and then "... and 5 more refused".
    if (notes.size() > 20) {
        const auto more = notes.size() - 20;
        notes = notes.mid(0, 20);
        notes << QStringLiteral("... and %1 more refused").arg(more);
    }
    // The plan's own notes follow the refusals and are not capped.
    for (const std::string& note : plan_.notes) notes << Utf8(note);
    Notes->setText(notes.join(QLatin1Char('\n')));
    ImportButton->setEnabled(plan_.added > 0);
}

void TImportDialog::Import() {
    // Guards against a second run, for example from a second click while writing.
    if (imported_ || busy_ || !reading_.error.empty()) return;
    busy_ = true;
    ImportButton->setEnabled(false);
    CancelButton->setEnabled(false);
    MergeButton->setEnabled(false);
    ReplaceButton->setEnabled(false);
    BoxChoice->setEnabled(false);
    imported_ = true;   // from here the catalogue may change: the window shows it anew
    try {
        const shelfmate::ImportOutcome outcome =
            shelfmate::ApplyImport(catalogue_, plan_, loans_, [this](std::uint64_t done, std::uint64_t total) {
                if (plan_.added >= kProgressFromDiscs) ShowProgress(done, total, QStringLiteral("Writing %p%"));
            });
        Summary->setText(Utf8(plan_.Summary(outcome)));
        QStringList notes;
        for (const std::string& note : outcome.notes) notes << Utf8(note);
        if (!notes.isEmpty()) Notes->setText(Notes->text() + QLatin1Char('\n') + notes.join(QLatin1Char('\n')));
    } catch (const shelfmate::EImportedButNotReloaded& error) {
        Summary->setText(Utf8(plan_.Summary(shelfmate::ImportOutcome{})) + QLatin1Char('\n') + Utf8(error.what()));
        Summary->setStyleSheet(QStringLiteral("color: #b00000"));
    } catch (const std::exception& error) {
        // Any other exception is shown as nothing imported.
        Summary->setText(QStringLiteral("Nothing was imported. ") + Utf8(error.what()));
        Summary->setStyleSheet(QStringLiteral("color: #b00000"));
    }
    busy_ = false;
    Progress->hide();
    // Import is hidden for good; since busy_ is false again, the renamed Close button rejects and
    // closes the dialog.
    ImportButton->hide();
    CancelButton->setEnabled(true);
    CancelButton->setText(QStringLiteral("&Close"));
}
