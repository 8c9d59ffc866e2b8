/*
 * Builds the two printed list templates and runs the table work around showing one.
 * BuildLocationList and BuildAlphabeticalList each give the report a name and shared page settings
 * through SetUpList, then fill a column-heading band with labels and a detail band with field
 * texts, both from static tables passed to AddElements. ListOrder chooses the index from the
 * report's name alone, so it relies on the names SetUpList gave. RunInOrder puts the table into
 * that order before `show` and back into title order after it.
 */
#include "list_reports.h"

#include <iterator>
#include <type_traits>

namespace shelfmate {

namespace {

// One element of a band: its component name, its text, its place and size in the same units as the
// band heights, and its alignment.
struct ElementPlace {
    const char* name;
    const char* content;   // the caption of a label, the field of a field text
    double left, top, width, height;
    report::Alignment alignment;
};

// Both lists share page and font here; only the name differs, and ListOrder reads that name.
void SetUpList(report::TQuickRep& report, const char* name) {
    report.Name = name;
    report.Page = report::TPageSetup{};   // US Letter portrait, 12.7 mm margins, one column
    report.Font = {"Arial", 12, true};
    // The commands put the table at its first record; the list reads on from there.
    report.StartAtFirst = false;
}

// `Element` is TQRLabel or TQRDBText. The if constexpr picks at compile time whether `content`
// becomes a caption or a data field, so one table layout serves both bands; any other type takes
// `content` as DataField.
template <class Element>
void AddElements(report::TQRBand& band, const ElementPlace* places, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ElementPlace& s = places[i];
        Element& element = band.Add<Element>(s.name);
        if constexpr (std::is_same_v<Element, report::TQRLabel>)
            element.Caption = s.content;
        else
            element.DataField = s.content;
        element.Left = s.left;
        element.Top = s.top;
        element.Width = s.width;
        element.Height = s.height;
        element.Alignment = s.alignment;
    }
}

constexpr report::Alignment kCenter = report::Alignment::Center;
constexpr report::Alignment kLeft = report::Alignment::Left;

}  // namespace

void BuildLocationList(report::TQuickRep& report) {
    SetUpList(report, "QuickRep1");
    static const ElementPlace kHeadings[] = {
        {"QRLabel1", "Box #", 6.35, 2.12, 17.20, 5.29, kCenter},
        {"QRLabel2", "Movie Title", 35.39, 1.98, 101.86, 5.29, kCenter},
        {"QRLabel3", "Genre", 139.24, 1.98, 48.95, 5.29, kCenter},
    };
    static const ElementPlace kFields[] = {
        {"QRDBText1", "LOCATION", 5.29, 0, 29.43, 5.29, kLeft},
        {"QRDBText2", "TITLE", 35.39, 0, 101.86, 5.29, kLeft},
        {"QRDBText3", "GENRE", 139.24, 0, 48.95, 5.29, kLeft},
    };
    AddElements<report::TQRLabel>(report.AddBand(report::BandType::ColumnHeader, 10.58, "ColumnHeaderBand1"),
                                  kHeadings, std::size(kHeadings));
    AddElements<report::TQRDBText>(report.AddBand(report::BandType::Detail, 5.29, "DetailBand1"), kFields,
                                   std::size(kFields));
}

void BuildAlphabeticalList(report::TQuickRep& report) {
    SetUpList(report, "QuickRep4");
    static const ElementPlace kHeadings[] = {
        {"QRLabel85", "Movie Title", 0.99, 1.98, 101.86, 5.29, kCenter},
        {"QRLabel84", "Box #", 108.48, 1.98, 28.77, 5.29, kCenter},
        {"QRLabel86", "Genre", 139.24, 1.98, 48.95, 5.29, kCenter},
    };
    static const ElementPlace kFields[] = {
        {"QRDBText5", "TITLE", 0.99, 0, 102.53, 5.29, kLeft},
        {"QRDBText4", "LOCATION", 108.48, 0, 29.43, 5.29, kLeft},
        {"QRDBText6", "GENRE", 139.24, 0, 48.95, 5.29, kLeft},
    };
    AddElements<report::TQRLabel>(report.AddBand(report::BandType::ColumnHeader, 10.58, "QRBand1"), kHeadings,
                                  std::size(kHeadings));
    AddElements<report::TQRDBText>(report.AddBand(report::BandType::Detail, 5.29, "QRBand2"), kFields,
                                   std::size(kFields));
}

// Any name but QuickRep1, QuickRep4 and an empty name included, gives title order.
int ListOrder(const report::TQuickRep& report) { return report.Name == "QuickRep1" ? kLocationOrder : kTitleOrder; }

void RunInOrder(tz::TTzFileDataSet& table, int order, const std::function<void()>& show) {
    // The record number, not the position in the order, is kept, so the same record is found again
    // once the order has changed.
    const int32_t record = table.RecNo();
    table.SetOrderTo(order);
    table.GoTop();
    show();
    // Reached only when `show` returns normally; title order is set even when `order` already was
    // title order.
    table.SetOrderTo(kTitleOrder);
    // A number outside 1..RecCount, for example 0 on an empty table or a record gone during
    // `show`, is not visited.
    if (record >= 1 && record <= table.RecCount()) table.Go(record);
}

}  // namespace shelfmate
