// A report bound to a dataset of the dataset framework: walked from its
// first record, field texts without trailing blanks.
#include <gtest/gtest.h>

#include "mem_dataset.h"
#include "report.h"
#include "report_fakes.h"

TEST(ReportDataSet, DetailLinesComeFromTheDataSetsRecords) {
    dstest::TMemDataSet discs({{"LOCATION", dataset::FieldType::String, 12}, {"TITLE", dataset::FieldType::String, 50}});
    discs.AddRow({"A01   ", "Zulu   "});
    discs.AddRow({"A02", "Yankee"});
    discs.AddRow({"B17", "Xray  Films  "});
    discs.Open();
    discs.Next();
    discs.Next();   // the report starts at the first record all the same

    report::TQuickRep rep;
    auto& detail = rep.AddBand(report::BandType::Detail, 5.29);
    auto& location = detail.Add<report::TQRDBText>("loc");
    location.DataField = "LOCATION";
    location.Width = 30, location.Height = 5.29;
    auto& title = detail.Add<report::TQRDBText>("title");
    title.DataField = "TITLE";
    title.Left = 40, title.Width = 100, title.Height = 5.29;
    rep.SetDataSet(&discs);
    std::vector<report::Page> pages = rep.Prepare(reporttest::FixedMeasurer());
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::string> texts;
    for (const report::PlacedItem& item : pages[0].items)
        if (item.kind == report::PlacedItem::Kind::Text) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A01", "Zulu", "A02", "Yankee", "B17", "Xray  Films"}));
    EXPECT_TRUE(discs.Eof());

    // A field the dataset does not have: the framework's error passes on.
    title.DataField = "GENRE";
    EXPECT_THROW(rep.Prepare(reporttest::FixedMeasurer()), dataset::EDatabaseError);
}
