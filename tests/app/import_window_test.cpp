// The hidden import commands of the main window on a real catalogue: the
// lines come from the memo that showing the window filled, the field grid
// is the scratch record, and after the import the window goes on working
// with its lists, search and search type. The import's rules are tested
// with the command (tests/commands/import_test.cpp).
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "handheld_import.h"
#include "main_window_fixture.h"

namespace {

using namespace apptest;

// A data line whose first, 4th, 6th, 16th and 30th values are given.
std::string DataLine(const std::string& first, const std::string& title, const std::string& genre,
                     const std::string& location, const std::string& alternative) {
    std::vector<std::string> values(30, "x");
    values[0] = first;
    values[3] = title;
    values[5] = genre;
    values[15] = location;
    values[29] = alternative;
    std::string line;
    for (const std::string& v : values) line += (line.empty() ? "" : ",") + v;
    return line;
}

void WriteExport(const std::vector<std::string>& lines) {
    QFile file(QString::fromLatin1(shelfmate::kImportFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const std::string& line : lines) file.write((line + "\r\n").c_str());
}

// Every record in file order as title|genre|location.
std::vector<std::string> Records(TfrmReelbookMain& w) {
    std::vector<std::string> records;
    for (int32_t n = 1; n <= w.reelbook.RecCount(); ++n) {
        w.reelbook.Go(n);
        records.push_back(w.reelbookTITLE.AsString() + "|" + w.reelbookGENRE.AsString() + "|" +
                          w.reelbookLOCATION.AsString());
    }
    return records;
}

QString Cell(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item == nullptr ? QString() : item->text();
}

// Notes each showing of the import's progress window.
class ProgressSpy : public QObject {
public:
    ProgressSpy() { qApp->installEventFilter(this); }
    ~ProgressSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("ImportProgress")) {
            auto* window = static_cast<QDialog*>(watched);
            shown.append(window->findChild<QLabel*>(QStringLiteral("Lines"))->text());
            modality = window->windowModality();
        }
        return false;
    }
    QStringList shown;
    Qt::WindowModality modality = Qt::NonModal;
};

bool ProgressWindowOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("ImportProgress") && widget->isVisible()) return true;
    return false;
}

TEST_F(MainWindowTest, NextBeforeAnyImportStartsAtTheSecondLine) {
    WriteExport({DataLine("first", "One", "Drama", "A01", ""), DataLine("second", "Two", "Drama", "A02", ""),
                 DataLine("third", "Three", "Drama", "A03", "A3")});
    TfrmReelbookMain& w = Open();
    w.btNextClick();
    // The five rows of the grid as made take the second line's first values;
    // without a location nothing is added and nothing is left pending.
    EXPECT_EQ(Cell(w.FieldGrid, 0, 1), QStringLiteral("second"));
    EXPECT_EQ(Cell(w.FieldGrid, 3, 1), QStringLiteral("Two"));
    EXPECT_EQ(w.reelbook.RecCount(), 0);
    EXPECT_EQ(w.reelbook.State(), DataSetState::Browse);

    // With room for every value the next line becomes a record (its
    // location from the thirtieth value: no import has set the flag).
    w.FieldGrid->setRowCount(30);
    w.btNextClick();
    EXPECT_EQ(Records(w), (std::vector<std::string>{"Three|Drama|A03"}));
    EXPECT_EQ(w.reelbook.State(), DataSetState::Browse);
}

TEST_F(MainWindowTest, ImportReplacesTheCatalogueAndTheWindowGoesOnWorking) {
    std::vector<std::string> lines = {"#CDBID:7", "#FLDCNT:30", "#RECCNT:3", "#FLDNUM:01 Name", "#FLDNUM:02 Kind"};
    lines.push_back(DataLine("1", "Jaws", "Thriller", "B01", ""));
    lines.push_back(DataLine("2", "Alien", "Sci-Fi", "7A", "7A"));   // not a location
    // The location from the 30th value; the no-break space comes through the memo.
    lines.push_back(DataLine("3", "\"Am\xE9lie,\xA0Up\"", "Family", "", "A1"));
    lines.insert(lines.end(), 1000, "#SYNCMODE:0");
    WriteExport(lines);
    TfrmReelbookMain& w = Open({{"Old", "Drama", "Z01"}});
    w.cbxSearchtype->setCurrentIndex(1);   // searching by location
    w.cbxSearchtypeChange();

    ProgressSpy spy;
    w.btGoClick();

    EXPECT_EQ(Records(w), (std::vector<std::string>{"Jaws|Thriller|B01", "Am\xE9lie,\xA0Up|Family|A01"}));
    EXPECT_TRUE(w.boolExportAll);
    // The scratch record: the field count's rows, the labels, the last line's values.
    EXPECT_EQ(w.FieldGrid->rowCount(), 30);
    EXPECT_EQ(Cell(w.FieldGrid, 0, 0), QStringLiteral("FLDNUM:01"));
    EXPECT_EQ(Cell(w.FieldGrid, 1, 0), QStringLiteral("FLDNUM:02"));
    EXPECT_EQ(Cell(w.FieldGrid, 3, 1), QString::fromUtf8("Am\xC3\xA9lie,\xC2\xA0Up"));
    // A long import shows its progress, keeps the user out and closes.
    ASSERT_FALSE(spy.shown.isEmpty());
    EXPECT_EQ(spy.shown.front(), QStringLiteral("1 of 1008 lines done"));
    EXPECT_EQ(spy.modality, Qt::ApplicationModal);
    EXPECT_FALSE(ProgressWindowOpen());

    // The lists are current, the search type still rules the order.
    EXPECT_EQ(Items(w.cboBoxNo), (QStringList{"A", "B"}));
    EXPECT_EQ(Items(w.DBComboBox1), (QStringList{"Family", "Thriller"}));
    EXPECT_EQ(w.reelbook.CurrentOrder(), 2);
    w.edSearch->setText(QStringLiteral("b"));
    EXPECT_EQ(Title(), "Jaws");
    w.cbxSearchtype->setCurrentIndex(0);
    w.cbxSearchtypeChange();
    w.edSearch->setText(QStringLiteral("am"));
    EXPECT_EQ(Title(), "Am\xE9lie,\xA0Up");
    EXPECT_EQ(Buttons(), "N--M");

    // The catalogue as it was is kept beside it.
    tz::TTzDbf backup;
    backup.Name = "backup";
    backup.SetDbfFileName(shelfmate::kCatalogueBackupFile);
    backup.Open();
    EXPECT_EQ(backup.RecCount(), 1);
    EXPECT_EQ(backup.GetCField("TITLE").substr(0, 3), "Old");
    backup.Close();

    // A short import shows no progress window; the line counter goes on
    // after the last data line.
    WriteExport({"#FLDCNT:30", DataLine("1", "Heat", "Crime", "C01", ""), DataLine("2", "Ran", "Drama", "C02", "")});
    w.FormShow();
    spy.shown.clear();
    w.btGoClick();
    EXPECT_TRUE(spy.shown.isEmpty());
    EXPECT_EQ(Records(w), (std::vector<std::string>{"Heat|Crime|C01", "Ran|Drama|C02"}));
    w.btNextClick();   // past the last line: nothing
    EXPECT_EQ(w.reelbook.RecCount(), 2);
}

// Without the handheld's file the import only empties the catalogue; the
// discs stay in the backup, also when the import is run again.
TEST_F(MainWindowTest, WithoutTheExportTheImportEmptiesTheCatalogueAndTheBackupKeepsIt) {
    TfrmReelbookMain& w = Open({{"Old", "Drama", "Z01"}});
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
    for (int run = 0; run < 2; ++run) {
        w.btGoClick();
        EXPECT_EQ(w.reelbook.RecCount(), 0) << run;
        tz::TTzDbf backup;
        backup.Name = "backup";
        backup.SetDbfFileName(shelfmate::kCatalogueBackupFile);
        backup.Open();
        EXPECT_EQ(backup.RecCount(), 1) << run;
        backup.Close();
    }
}

TEST_F(MainWindowTest, ABadCountLineIsShownAndChangesNothing) {
    WriteExport({"#FLDCNT:30", DataLine("1", "Jaws", "Thriller", "B01", ""), "#RECCNT:many",
                 DataLine("2", "Up", "Family", "A01", "")});
    TfrmReelbookMain& w = Open({{"Old", "Drama", "Z01"}});
    w.btGoClick();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_.front(), "\"ReelbookMain.cdb\", line 3: 'many' is not a valid integer value. "
                               "Nothing was imported; the catalogue is as it was.");
    errors_.clear();
    EXPECT_EQ(Records(w), (std::vector<std::string>{"Old|Drama|Z01"}));
    EXPECT_FALSE(w.reelbook.ControlsDisabled());
    EXPECT_EQ(Items(w.cboBoxNo), (QStringList{"Z"}));
    w.edSearch->setText(QStringLiteral("o"));
    EXPECT_EQ(Title(), "Old");
}

}  // namespace
