// The labels dialog over the main window, offscreen: its controls, the box
// letters copied at every opening, an empty list at every opening with the
// last list left in "vhomelabels.dbf", and "Print Sheet" onto PDF files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "catalogue.h"
#include "data_control_errors.h"
#include "dbf4.h"
#include "dlgHomeServices.h"
#include "engine_fixture.h"
#include "frmReelbookUnit.h"
#include "main_window_fixture.h"
#include "pdf_words.h"
#include "tz_grid.h"
#include "tzcommon.h"

namespace {

using namespace apptest;

class HomeLabelsDialogTest : public MainWindowTest {
protected:
    // Presses "Prepare Labels for DVDs", runs `inside` on the modal dialog
    // and closes it with Cancel.
    void WithDialog(const std::function<void(TdlgHomeServices&)>& inside) {
        // Answer presses the button and hands the modal dialog to the function; the dialog is
        // closed with Cancel (BitBtn2) after `inside` runs.
        Answer<TdlgHomeServices>([this] { window_->btHomeServices->click(); },
                                 [&](TdlgHomeServices& dialog) {
                                     // While it is open, the global dlgHomeServices points at this
                                     // same dialog.
                                     EXPECT_EQ(&dialog, dlgHomeServices);
                                     inside(dialog);
                                     dialog.BitBtn2->click();
                                 });
        // Closed is destroyed.
        EXPECT_EQ(dlgHomeServices, nullptr);
        // After closing, no TdlgHomeServices is left among the window's children.
        EXPECT_TRUE(window_->findChildren<TdlgHomeServices*>().isEmpty());
    }

    // Lists only the rows the grid's data link holds, which can be fewer than the table's records,
    // so callers check the first row or emptiness, not the count.
    static std::vector<std::string> GridTexts(TdlgHomeServices& d) {
        std::vector<std::string> texts;
        for (int row = 0; row < d.TzGrid1->DataLink().RecordCount(); ++row)
            texts.push_back(d.TzGrid1->CellText(row, 0).toStdString());
        return texts;
    }
    // Records of "vhomelabels.dbf" and its first and last label.
    static std::string LabelFile() {
        // Field 1 is cut at its first space, so a padded "C1   " gives "C1".
        auto text = [] {
            std::string t = xb::FieldText(1);
            return t.substr(0, t.find(' '));
        };
        xb::USE("vhomelabels.dbf");
        // For example "100 C1 C100"; an empty file gives just "0".
        std::string summary = std::to_string(xb::RecCount());
        if (xb::RecCount() > 0) {
            xb::GoTop();
            summary += " " + text();
            xb::GoBottom();
            summary += " " + text();
        }
        xb::USE("");
        return summary;
    }
};

TEST_F(HomeLabelsDialogTest, ControlsTextsAndPlace) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    // Built directly, without the button, so its controls can be checked without a modal loop.
    TdlgHomeServices d(w);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Prepare DVD Labels"));
    EXPECT_EQ(d.size(), QSize(466, 359));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed border";
    const QRect owner = w.frameGeometry();
    // Centred on the owner's frame: for a frame 800 pixels wide, the left edge is 800 minus 466,
    // halved, that is 167 pixels in.
    EXPECT_EQ(d.pos(), QPoint(owner.left() + (owner.width() - 466) / 2, owner.top() + (owner.height() - 359) / 2));
    EXPECT_EQ(d.Label1->text(), QStringLiteral("Razeze DVD Number Labels"));
    EXPECT_EQ(d.Label2->text(), QStringLiteral("Box"));
    EXPECT_EQ(d.GroupBox1->title(), QStringLiteral("Storage System"));
    ASSERT_EQ(d.lbStorageSystem->count(), 2);
    EXPECT_EQ(d.lbStorageSystem->item(0)->text(), QStringLiteral("Romdex 80"));
    EXPECT_EQ(d.lbStorageSystem->item(1)->text(), QStringLiteral("Romdex 100"));
    EXPECT_EQ(d.BitBtn1->text(), QStringLiteral("Output List"));
    // As the default button, Output List is what Enter presses.
    EXPECT_TRUE(d.BitBtn1->isDefault());
    EXPECT_EQ(d.btPrintSheet->text(), QStringLiteral("Print Sheet"));
    EXPECT_EQ(d.BitBtn2->text(), QStringLiteral("Cancel"));
    ASSERT_EQ(d.TzGrid1->ColumnCount(), 1);
    EXPECT_EQ(d.TzGrid1->Column(0).FieldName, "LABELTEXT");
    EXPECT_EQ(d.TzGrid1->Column(0).Title, QStringLiteral("Label"));
    EXPECT_EQ(d.TzGrid1->Column(0).Width, 85);
    EXPECT_EQ(d.Memo1->font().pixelSize(), 13);
    EXPECT_TRUE(d.Memo1->isReadOnly());
    // Every control inside the client area.
    for (QWidget* control : std::initializer_list<QWidget*>{d.Label1, d.Label2, d.cboBoxNo, d.Memo1, d.GroupBox1,
                                                            d.TzGrid1, d.BitBtn1, d.btPrintSheet, d.BitBtn2})
        EXPECT_TRUE(QRect(0, 0, 466, 359).contains(control->geometry())) << control->objectName().toStdString();

    const QString memo = d.Memo1->toPlainText();
    const QStringList lines = memo.split(QLatin1Char('\n'));
    // Some expected lines end in a space; they are part of the text and are compared exactly.
    ASSERT_EQ(lines.size(), 18);
    const char* const expected[] = {"Step 1:",
                                    "Select the box letter at upper right.",
                                    "Then choose the type of organizer",
                                    "at lower left.",
                                    "",
                                    "Step 2:",
                                    "Click Output List button.",
                                    "",
                                    "Step 3:",
                                    "Put teenie label sheets into ",
                                    "centered holder of printer input ",
                                    "tray.",
                                    "",
                                    "Step 4:",
                                    "Click Print Sheet button to print a ",
                                    "single sheet at a time. If you screw ",
                                    "up, reposition current record in ",
                                    "grid to reprint a sheet."};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(lines[i].toStdString(), expected[i]) << "line " << i + 1;
    // Lines are not wrapped, and the widest one fits beside the scroll bar.
    d.show();
    QApplication::processEvents();
    const QFontMetrics metrics(d.Memo1->font());
    int widest = 0;
    for (const char* line : expected) widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(line)));
    // The widest line must fit within the viewport less the document margin on both sides, so no
    // line wraps.
    EXPECT_LT(widest, d.Memo1->viewport()->width() - 2 * d.Memo1->document()->documentMargin());
    d.hide();
}

TEST_F(HomeLabelsDialogTest, EveryOpeningCopiesTheBoxesAndStartsEmpty) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "C01"}, {"Bravo", "Drama", "A02"}});
    // The main window offers each box letter once, sorted: C01 and A02 give A and C.
    ASSERT_EQ(Items(w.cboBoxNo), (QStringList{"A", "C"}));
    WithDialog([&](TdlgHomeServices& d) {
        EXPECT_EQ(Items(d.cboBoxNo), (QStringList{"A", "C"}));
        EXPECT_EQ(d.cboBoxNo->currentText(), QStringLiteral("A"));
        EXPECT_EQ(d.lbStorageSystem->currentRow(), 0);
        EXPECT_EQ(d.VHomeLabels.RecCount(), 0);
        d.cboBoxNo->setCurrentIndex(1);
        // Box C with "Romdex 100": Output List makes labels C1 to C100.
        d.lbStorageSystem->setCurrentRow(1);
        d.BitBtn1->click();
        EXPECT_EQ(d.VHomeLabels.RecCount(), 100);
        EXPECT_EQ(d.VHomeLabels.FieldByName("LABELTEXT").AsString(), "C1");
        const std::vector<std::string> shown = GridTexts(d);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "C1");
        // The grid starts on the first label.
        EXPECT_EQ(d.TzGrid1->DataLink().ActiveRecord(), 0);
    });
    // The list outlives the dialog in "vhomelabels.dbf".
    EXPECT_EQ(LabelFile(), "100 C1 C100");

    // A new box in the main window's list; the next opening has it, the
    // first storage system again and an empty list; the file stays.
    window_.reset();
    WriteCatalogue({{"Charlie", "Drama", "B01"}});
    Open();
    WithDialog([&](TdlgHomeServices& d) {
        EXPECT_EQ(Items(d.cboBoxNo), (QStringList{"A", "B", "C"}));
        EXPECT_EQ(d.lbStorageSystem->currentRow(), 0);
        EXPECT_EQ(d.VHomeLabels.RecCount(), 0);
        EXPECT_TRUE(GridTexts(d).empty());
    });
    // A new opening shows an empty list but leaves the file as the last Output List wrote it.
    EXPECT_EQ(LabelFile(), "100 C1 C100");
}

// With no discs there are no box letters, and Output List adds no label.
TEST_F(HomeLabelsDialogTest, EmptyBoxListAddsNothing) {
    TfrmReelbookMain& w = Open();
    TdlgHomeServices d(w);
    EXPECT_EQ(d.cboBoxNo->count(), 0);
    d.BitBtn1->click();
    EXPECT_EQ(d.VHomeLabels.RecCount(), 0);
}

// Words of a PDF in reading order, as pdftotext gives them.
std::vector<std::string> PdfWords(const std::string& pdf) {
    std::vector<std::string> words;
    // Pages in order, each page's words in order, flattened into one list.
    for (const xbtest::PdfPage& page : xbtest::ReadPdfWords(pdf))
        for (const xbtest::PdfWord& word : page.words) words.push_back(word.text);
    return words;
}

TEST_F(HomeLabelsDialogTest, PrintSheetPrintsOneSheetAPressOntoTheChosenPrinter) {
    TfrmReelbookMain& w = Open({{"Alpha", "Drama", "A01"}});
    TdlgHomeServices d(w);
    int asked = 0;
    std::string file;
    // Stands in for the print dialog: a false return is a cancel, and a true return sends the
    // sheet to a PDF file.
    d.ChoosePrinter = [&](QPrinter& printer) {
        ++asked;
        // The file name is still empty on the first press, so that press is a cancel.
        if (file.empty()) return false;   // the print dialog cancelled
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return true;
    };
    d.BitBtn1->click();
    d.btPrintSheet->click();
    EXPECT_EQ(asked, 1);
    // A cancelled print leaves the grid on the first label.
    EXPECT_EQ(d.VHomeLabels.FieldByName("LABELTEXT").AsString(), "A1") << "cancelled: nothing printed";

    std::vector<std::string> expected;
    for (int i = 1; i <= 72; ++i) expected.push_back("A" + std::to_string(i));
    file = dir_.File("first.pdf");
    d.btPrintSheet->click();
    // A sheet holds 72 labels, so after the first sheet the counter is on label 73.
    EXPECT_EQ(d.labels.LabelCounter, 73);
    std::vector<std::string> words = PdfWords(file);
    // Both lists are sorted because the PDF words follow the page layout, not the label order.
    std::sort(words.begin(), words.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(words, expected);
    // The grid's current row is the first label not printed.
    EXPECT_EQ(d.TzGrid1->CellText(d.TzGrid1->DataLink().ActiveRecord(), 0), QStringLiteral("A73"));

    file = dir_.File("second.pdf");
    d.btPrintSheet->click();
    words = PdfWords(file);
    std::sort(words.begin(), words.end());
    // Box A with "Romdex 80" makes 80 labels; the first sheet printed 72, so the second gets the
    // last 8.
    EXPECT_EQ(words, (std::vector<std::string>{"A73", "A74", "A75", "A76", "A77", "A78", "A79", "A80"}));
}

}  // namespace
