#include "home_labels.h"

#include <cerrno>
#include <string>

#include "bytefile.h"
#include "durable_files.h"
#include "system_calls.h"
#include "tzcommon.h"
#include "text_file.h"
#include "utzfds.h"

namespace shelfmate {

namespace {

// The list as a table file of its own: made beside `file` under a temporary
// name, filled, synced, closed and renamed over `file`.
void WriteLabelFile(tz::TTzVFile& list, const std::string& file) {
    xb::RemoveStaleTemporaries(file);
    std::string temporary;
    int fd = -1;
    if (xb::CreateTemporaryBeside(file, temporary, fd) != xb::kFileOk) ThrowCannotCreate(file, errno);
    xb::Sys().close(fd);
    // Removes the temporary on every way out but the rename.
    struct Temporary {
        std::string name;
        ~Temporary() {
            if (!name.empty()) xb::Sys().unlink(name.c_str());
        }
    } made{temporary};
    {
        tz::TTzDbf disk;
        disk.Name = "LabelFile";
        disk.DbfFields = {kLabelFieldDef};
        disk.TableLanguage = tz::tlOem;
        disk.SetExclusive(true);
        disk.SetDbfFileName(temporary);
        if (!disk.CreateTable()) xb::ActOnError();
        disk.Open();
        disk.BeginBulk();
        for (list.GoTop(); !list.Eof(); list.Skip(1)) {
            disk.AppendBlank();
            disk.SetCField(kLabelField, list.GetCField(kLabelField));
            disk.Post();
        }
        disk.EndBulk();   // on the disk
        disk.Close();
    }
    if (xb::ReplaceFile(temporary, file) != xb::kFileOk) ThrowCannotCreate(file, errno);
    made.name.clear();
}

}  // namespace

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

HomeLabels::~HomeLabels() {
    try {
        Close();
    } catch (...) {
        // Nobody to tell; the file is what it was.
    }
}

void HomeLabels::Close() {
    // The table component's own copy on closing would write the file in
    // place: the list is written here instead, whole, and the component's
    // copy is off while the table closes, also when the writing failed.
    struct Closing {
        tz::TTzVFile& table;
        bool save;
        ~Closing() {
            try {
                table.Close();
            } catch (...) {
                // An in-memory table; its file is written or not already.
            }
            table.SaveToDisk = save;
        }
    } closing{table_, table_.SaveToDisk};
    table_.SaveToDisk = false;
    if (closing.save && changed_ && table_.Active()) WriteLabelFile(table_, table_.DbfFileName());
    changed_ = false;
}

void HomeLabels::OutputList(const std::string& boxEntry, int storageSystem) {
    changed_ = true;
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
