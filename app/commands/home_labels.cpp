#include "home_labels.h"

namespace shelfmate {

int LabelsPerBox(int storageSystem) { return storageSystem == Romdex100 ? 100 : 80; }

std::string LabelText(char box, int slot) { return std::string(1, box) + std::to_string(slot); }

void SetUpLabelTable(tz::TTzVFile& table) {
    table.Name = "VHomeLabels";
    table.DbfFields = {kLabelFieldDef};
    table.SetDbfFileName(kLabelFile);
    table.TableLanguage = tz::tlOem;
    table.SetHideDeletedRecs(false);
    table.SaveToDisk = true;
    table.PopulateFromDisk = false;
}

void SetUpNumberSheet(report::TSpPrintLabel& sheet) {
    report::LabelSelection& s = sheet.LabelSelection;
    s.FormType = 0;
    s.Dimension = 0;
    s.PaperType = 0;
    s.PaperWidth = 1030;
    s.PaperHeight = 1400;
    s.Left = 17;
    s.Top = 60;
    s.Right = 22;
    s.Bottom = 3;
    s.Width = 95;
    s.Height = 154;
    s.Horizontal = 17;
    s.Vertical = 15;

    // The element takes the font of the layout that holds it: the dialog
    // font at 8 points, small enough for "A100" up the 3.97 mm x 13.76 mm box.
    report::TSpLabel text;
    text.Name = kLabelField;
    text.Left = 18;
    text.Top = 3;
    text.Width = 15;
    text.Height = 52;
    text.Angle = 90;
    text.Alignment = report::Alignment::Center;
    text.Font = {"MS Sans Serif", 8, false, false};
    text.Transparent = false;
    text.ShadowDepthX = 0;
    text.ShadowDepthY = 0;
    sheet.Labels = {text};
}

void AddLabelTexts(tz::TTzVFile& table, char box, int count) {
    for (int i = 1; i <= count; ++i) {
        table.AppendBlank();
        table.SetCField(kLabelField, LabelText(box, i));
        table.Post();
    }
}

HomeLabels::HomeLabels() : rows_(table_) {
    SetUpLabelTable(table_);
    SetUpNumberSheet(sheet_);
    sheet_.DataSource = &rows_;
    sheet_.OnBeforePrint = [this](report::TSpPrintLabel& sender, report::TBeforePrintResult& result) {
        SpPrintLabel1BeforePrint(sender, result);
    };
    table_.Open();
}

HomeLabels::~HomeLabels() = default;

void HomeLabels::OutputList(const std::string& boxEntry, int storageSystem) {
    table_.Zap();
    const int count = LabelsPerBox(storageSystem);
    if (!boxEntry.empty()) AddLabelTexts(table_, boxEntry.front(), count);
    table_.GoTop();
}

int HomeLabels::PrintSheet(const SheetPrinter& printFrom) {
    LabelCounter = 0;
    return printFrom(sheet_, 1, 1, 1, true);
}

void HomeLabels::SpPrintLabel1BeforePrint(report::TSpPrintLabel& sender, report::TBeforePrintResult& result) {
    ++LabelCounter;
    // Past the last record there is no text to take; the preset result
    // (prCancel) ends the job anyway.
    if (report::TSpLabel* text = sender.FindLabel(kLabelField))
        text->Caption = rows_.Active() && !rows_.Eof() ? rows_.FieldText(kLabelField) : std::string();
    if (LabelCounter > kLabelsPerSheet) result = report::TBeforePrintResult::prCancel;
}

}  // namespace shelfmate
