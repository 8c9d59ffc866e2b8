// The number labels of one storage box: the list of label texts that the
// labels dialog builds in a virtual file, and the sheet of 72 labels it is
// printed on, apart from the widgets.
//
// A label text is the box letter and the slot number without leading zeros
// ("A7", "A100"), unlike a catalogue location. The list lives in the
// virtual-file table VHomeLabels (one field LABELTEXT C 4); it starts empty
// at every opening and is written to "vhomelabels.dbf" when it goes away
// after a change (while the table's SaveToDisk is on): as a whole, beside
// the file under a temporary name, synced and renamed over it, so that a
// failure or a kill leaves the old list or the new one.
//
// The sheet (stored values in tenths of a millimetre): 103.0 x 140.0 mm
// paper, margins left 1.7, top 6.0, right 2.2, bottom 0.3; labels 9.5 x
// 15.4 mm with gaps of 1.7 mm across and 1.5 mm down: 9 columns and 8 rows,
// 72 labels, portrait. One press of "Print Sheet" prints from the table's
// current record, at most 72 labels; the cursor is then left on the first
// label not printed, so the next press goes on from there.
#pragma once

#include <functional>
#include <string>

#include "label_sheet.h"
#include "report.h"
#include "utzmds.h"

namespace shelfmate {

inline constexpr const char* kLabelFile = "vhomelabels.dbf";
inline constexpr const char* kLabelFieldDef = "labeltext, C, 4, 0";
inline constexpr const char* kLabelField = "labeltext";
inline constexpr int kLabelsPerSheet = 72;

// The storage systems, in the order of the dialog's list.
enum StorageSystem { Romdex80 = 0, Romdex100 = 1 };

// Labels of one box: 100 for "Romdex 100" (list index 1), else 80.
int LabelsPerBox(int storageSystem);
// The box letter followed by the slot number in decimal.
std::string LabelText(char box, int slot);

// The label table as the dialog holds it, set up but not opened.
void SetUpLabelTable(tz::TTzVFile& table);
// The label sheet with its one text element "labeltext": 18, 3, 15 x 52
// (1/96 inch) inside the label, rotated to read bottom to top, centred.
void SetUpNumberSheet(report::TSpPrintLabel& sheet);

// Appends `count` labels `box`1 ... `box`count.
void AddLabelTexts(tz::TTzVFile& table, char box, int count);

// Prints a sheet as the label printer does: from row aRow, column aCol,
// aCopies of each label, centred or not. Returns the labels printed.
using SheetPrinter = std::function<int(report::TSpPrintLabel& sheet, int aRow, int aCol, int aCopies, bool centered)>;

// The labels dialog's table, sheet and label counter.
class HomeLabels {
public:
    // Opens the (empty) label table.
    HomeLabels();
    // Closes the list as Close does; a failure then is not reported (the
    // dialog closes the list itself, so that a failure is shown).
    ~HomeLabels();
    HomeLabels(const HomeLabels&) = delete;
    HomeLabels& operator=(const HomeLabels&) = delete;

    tz::TTzVFile& VHomeLabels() { return table_; }
    report::TSpPrintLabel& SpPrintLabel1() { return sheet_; }
    int LabelCounter = 0;

    // "Output List": empties the table, then, unless `boxEntry` is empty
    // (the box list has no entries), adds the labels of the box named by
    // its first character, and goes to the first label.
    void OutputList(const std::string& boxEntry, int storageSystem);
    // "Print Sheet": the counter back to 0, then one job from row 1,
    // column 1, one copy, centred. Returns what the printer returns.
    int PrintSheet(const SheetPrinter& printFrom);
    // The sheet's before-print event: counts the label, takes its text from
    // the current record, and cancels the 73rd.
    void SpPrintLabel1BeforePrint(report::TSpPrintLabel& sender, report::TBeforePrintResult& result);
    // Writes the list to its file after a change (see above) and closes the
    // table. A failure raises the engine's error or EOutputError; the file
    // is then what it was.
    void Close();

private:
    tz::TTzVFile table_;
    report::DataSetRows rows_;
    report::TSpPrintLabel sheet_;
    bool changed_ = false;
};

}  // namespace shelfmate
