// The main window's import of the handheld database's export.
//
// The lines come from the hidden memo (FormShow filled it from
// "ReelbookMain.cdb"); the hidden field grid is the scratch record, kept
// from one line, one import and one ">" to the next. The table work is the
// import command's (app/commands/handheld_import.h). A long import shows
// how many lines are done in a window that keeps the user out meanwhile.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <memory>

#include "ansi_text.h"
#include "frmReelbookUnit.h"
#include "handheld_import.h"

namespace {

// The index of the last data line processed, kept on the window between
// imports (0 before the first).
const char* const kLineCounterProperty = "importLineCounter";

// From this many lines on, the import shows its progress.
constexpr int kProgressFromLines = 1000;

// Lines done of the lines in the file. The user can neither close it nor
// reach another window while it is up.
class ImportProgressWindow : public QDialog {
public:
    explicit ImportProgressWindow(QWidget* owner) : QDialog(owner) {
        setObjectName(QStringLiteral("ImportProgress"));
        setWindowTitle(QStringLiteral("Refresh List"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        text_ = new QLabel(this);
        text_->setObjectName(QStringLiteral("Lines"));
        text_->setMinimumWidth(260);
        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        layout->addWidget(text_);
        layout->addWidget(bar_);
    }

    void SetProgress(int done, int total) {
        text_->setText(QStringLiteral("%1 of %2 lines done").arg(done).arg(total));
        bar_->setRange(0, total);
        bar_->setValue(done);
        if (!isVisible()) show();
        // Paints it; input to the other windows is blocked by the modality.
        QApplication::processEvents();
    }

protected:
    void reject() override {}   // Escape does not end it
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// The memo's lines as ANSI bytes; an empty memo has none.
std::vector<std::string> MemoLines(const QPlainTextEdit& memo) {
    std::vector<std::string> lines;
    const QTextDocument* document = memo.document();
    if (document->isEmpty()) return lines;
    lines.reserve(static_cast<std::size_t>(document->blockCount()));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.push_back(xbqt::QStringToAnsi(block.text()));
    return lines;
}

std::string CellText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item == nullptr ? std::string() : xbqt::QStringToAnsi(item->text());
}

void SetCellText(QTableWidget& grid, int row, int column, const std::string& text) {
    QTableWidgetItem* item = grid.item(row, column);
    if (item == nullptr) {
        if (text.empty()) return;
        item = new QTableWidgetItem;
        grid.setItem(row, column, item);
    }
    item->setText(xbqt::AnsiToQString(text));
}

// The field grid as the import's scratch record, and back.
shelfmate::ImportGrid ReadFieldGrid(const QTableWidget& grid) {
    shelfmate::ImportGrid scratch;
    scratch.SetRowCount(grid.rowCount());
    for (int row = 0; row < scratch.rowCount; ++row) {
        const std::string label = CellText(grid, row, 0);
        const std::string value = CellText(grid, row, 1);
        if (!label.empty()) scratch.SetLabel(row, label);
        if (!value.empty()) scratch.SetValue(row, value);
    }
    return scratch;
}

void WriteFieldGrid(const shelfmate::ImportGrid& scratch, QTableWidget& grid) {
    grid.setRowCount(scratch.rowCount);
    for (int row = 0; row < scratch.rowCount; ++row) {
        const auto at = static_cast<std::size_t>(row);
        SetCellText(grid, row, 0, at < scratch.labels.size() ? scratch.labels[at] : std::string());
        SetCellText(grid, row, 1, scratch.Value(row));
    }
}

}  // namespace

void TfrmReelbookMain::btGoClick() {
    boolExportAll = true;
    shelfmate::HandheldImport import(catalogue);
    import.lines = MemoLines(*Memo1);
    import.grid = ReadFieldGrid(*FieldGrid);
    import.exportAll = boolExportAll;
    import.lineCounter = property(kLineCounterProperty).toInt();
    {
        std::unique_ptr<ImportProgressWindow> progress;
        auto showProgress = [&](int done, int total) {
            if (total < kProgressFromLines) return;
            if (!progress) progress = std::make_unique<ImportProgressWindow>(this);
            progress->SetProgress(done, total);
        };
        // A bad count line stops the import; the records before it stay and
        // the conversion error is shown.
        Run([&] { import.Run(showProgress); });
    }
    setProperty(kLineCounterProperty, import.lineCounter);
    WriteFieldGrid(import.grid, *FieldGrid);

    // The import rebuilt the indexes and the lists: the window shows them,
    // and the search goes on in the order its list names.
    Run([this] { ShowCatalogueLists(); });
    cbxSearchtypeChange();
    UpdateButtons();
    BoxMapFollowCatalogue();
}

void TfrmReelbookMain::btNextClick() {
    shelfmate::HandheldImport import(catalogue);
    import.lines = MemoLines(*Memo1);
    import.grid = ReadFieldGrid(*FieldGrid);
    import.exportAll = boolExportAll;
    import.lineCounter = property(kLineCounterProperty).toInt();
    Run([&] { import.Next(); });
    setProperty(kLineCounterProperty, import.lineCounter);
    WriteFieldGrid(import.grid, *FieldGrid);
    UpdateButtons();
    BoxMapFollowCatalogue();
}
