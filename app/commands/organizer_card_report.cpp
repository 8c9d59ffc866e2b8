/*
 * Builds the two organizer card layouts and fills their labels at print time. Build places 80
 * labels from one CardLayout's column and row tables. FillCard later finds those labels by name
 * through SlotOf, so the names made in Build and parsed in SlotOf must keep the same prefix and +3
 * offset. CardLabelPrefix tells the layouts apart only by the report's Name. SetCardBeforePrint
 * hooks FillCard in, so each print refills the card from the table.
 */
#include "organizer_card_report.h"

#include <array>
#include <stdexcept>

#include "organizer_card.h"

namespace shelfmate {

namespace {

// 20 rows by 4 columns gives the 80 slots.
constexpr int kRows = 20;
constexpr int kColumns = 4;
constexpr double kLabelHeight = 3.97;

struct CardLayout {
    const char* name;
    const char* band;
    const char* prefix;
    report::Orientation orientation;
    double top, left, right, bottom;    // margins
    double bandHeight;
    bool framed;
    double labelWidth;
    std::array<double, kColumns> columnLefts;
    std::array<double, kRows> rowTops;
};

// Column steps leave a gap: 1.65 + 66.48 = 68.13 ends before the next column's 68.79.
const CardLayout kRomdex80 = {
    "QuickRep2", "DetailBand2", "QRLabel", report::Orientation::Landscape, 10, 5, 0, 0, 113.77, false, 66.48,
    {1.65, 68.79, 135.93, 203.07},
    {3.97, 8.60, 13.23, 17.86, 22.82, 27.45, 32.08, 36.71, 41.67, 46.30, 50.93, 55.56, 60.52, 65.15, 69.78, 74.41,
     79.38, 84.01, 88.64, 93.60},
};

// 1.54 + 46.30 = 47.84 ends just before the second column's 47.85.
const CardLayout k80S = {
    "QuickRep3", "DetailBand3", "QRLabelA", report::Orientation::Portrait, 10, 10, 15, 0, 100.54, true, 46.30,
    {1.54, 47.85, 94.37, 142.21},
    {5.73, 10.14, 14.55, 19.18, 23.59, 28.00, 32.63, 37.04, 41.45, 46.08, 50.49, 55.12, 59.31, 63.94, 68.57, 72.98,
     77.39, 81.80, 86.43, 91.06},
};

void Build(report::TQuickRep& card, const CardLayout& layout) {
    card.Name = layout.name;
    card.Page = report::TPageSetup{};   // US Letter
    card.Page.Orientation = layout.orientation;
    card.Page.TopMargin = layout.top;
    card.Page.LeftMargin = layout.left;
    card.Page.RightMargin = layout.right;
    card.Page.BottomMargin = layout.bottom;
    card.Font = {"Arial", 10, false};
    card.SetRows(nullptr);
    report::TQRBand& band = card.AddBand(report::BandType::Detail, layout.bandHeight, layout.band);
    if (layout.framed) band.FrameSides = report::FrameAll;
    for (int slot = 1; slot <= kCardSlots; ++slot) {
        // Slot 1 becomes "QRLabel4" or "QRLabelA4", and slot 80 becomes "...83".
        auto& label = band.Add<report::TQRLabel>(layout.prefix + std::to_string(slot + 3));
        label.Caption = kUnassigned;
        label.ParentFont = false;
        label.Font = {"Arial", 8, false};
        label.Alignment = report::Alignment::Left;
        // Slots run down a column: slot 21 gives (20 / 20) = column 1 and (20 % 20) = row 0, the
        // top of the second column.
        label.Left = layout.columnLefts[static_cast<std::size_t>((slot - 1) / kRows)];
        label.Top = layout.rowTops[static_cast<std::size_t>((slot - 1) % kRows)];
        label.Width = layout.labelWidth;
        label.Height = kLabelHeight;
    }
    // Compares addresses, so only the k80S object itself gets these changes.
    if (&layout == &k80S) {
        // Two labels of the second column as they were placed by hand.
        band.FindElement("QRLabelA24")->Left = 48.07;
        // QRLabelA36 is slot 33, in row 12 of column two; its Top replaces rowTops[12], which is
        // 59.31.
        auto* slot33 = band.FindElement("QRLabelA36");
        slot33->Left = 47.62;
        slot33->Top = 59.53;
    }
}

report::TQRBand* DetailBand(const report::TQuickRep& card) {
    for (const auto& band : card.Bands())
        if (band->BandType == report::BandType::Detail) return band.get();
    return nullptr;
}

// The slot a label stands for: the number after the prefix minus 3; 0 for
// any other label.
int SlotOf(const std::string& name, const std::string& prefix) {
    // The name must start with the prefix and have more after it. "QRLabelA5" checked against
    // "QRLabel" leaves "A5", which fails the digit test below.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = name.substr(prefix.size());
    // At most three digits keeps stoi in range; "QRLabel3" gives slot 0 and is rejected.
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int slot = std::stoi(digits) - 3;
    return slot >= 1 && slot <= kCardSlots ? slot : 0;
}

}  // namespace

void BuildRomdex80Card(report::TQuickRep& card) { Build(card, kRomdex80); }
void Build80SCard(report::TQuickRep& card) { Build(card, k80S); }
void BuildCard(report::TQuickRep& card, CardModel model) {
    Build(card, model == CardModel::Romdex80 ? kRomdex80 : k80S);
}

std::string CardLabelPrefix(const report::TQuickRep& card) {
    // Any name other than k80S's gets the ROMDex prefix.
    return card.Name == k80S.name ? k80S.prefix : kRomdex80.prefix;
}

void ClearControls(report::TQuickRep& card) {
    report::TQRBand* band = DetailBand(card);
    if (band == nullptr) return;
    for (const auto& element : band->Elements())
        if (auto* label = dynamic_cast<report::TQRLabel*>(element.get())) label->Caption = kUnassigned;
}

void FillCard(report::TQuickRep& card, tz::TTzFileDataSet& table, const std::string& selectedBox) {
    // Throws before any label is touched.
    if (selectedBox.empty()) throw std::runtime_error("No box is selected");
    report::TQRBand* band = DetailBand(card);
    if (band == nullptr) return;
    const std::string prefix = CardLabelPrefix(card);
    // The labels by slot; the captions are filled as one card so that a
    // further disc ends as "Supplemental Disk" whichever slot comes first.
    std::array<report::TQRLabel*, kCardSlots> labels{};
    std::array<std::string, kCardSlots> captions;
    // An empty caption is not "Unassigned", so FillCardCaptions skips slots that have no label.
    captions.fill("");   // a slot without a label is left alone
    for (const auto& element : band->Elements()) {
        auto* label = dynamic_cast<report::TQRLabel*>(element.get());
        const int slot = label != nullptr ? SlotOf(label->Name, prefix) : 0;
        if (slot == 0) continue;
        labels[static_cast<std::size_t>(slot - 1)] = label;
        captions[static_cast<std::size_t>(slot - 1)] = label->Caption;
    }
    // Only the entry's first character is used as the box letter.
    FillCardCaptions(table, selectedBox[0], captions);
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] != nullptr) labels[i]->Caption = captions[i];
}

void SetCardBeforePrint(report::TQuickRep& card, tz::TTzFileDataSet& table,
                        std::function<std::string()> selectedBox) {
    // The table is captured by reference and must outlive the card. selectedBox is called at each
    // print; a null function gives an empty box, which FillCard throws on. The bool is never set.
    card.BeforePrint = [&table, selectedBox = std::move(selectedBox)](report::TQuickRep& report, bool&) {
        FillCard(report, table, selectedBox ? selectedBox() : std::string());
    };
}

}  // namespace shelfmate
