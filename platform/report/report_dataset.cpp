// The dataset as the rows of a report or a label sheet.
#include "dataset.h"
#include "report.h"

namespace report {

namespace {

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

bool DataSetRows::Active() const { return FDataSet.Active(); }
void DataSetRows::First() { FDataSet.First(); }
void DataSetRows::Next() { FDataSet.Next(); }
bool DataSetRows::Eof() const { return FDataSet.Eof(); }
std::string DataSetRows::FieldText(const std::string& field) const {
    return TrimRight(FDataSet.FieldByName(field).DisplayText());
}

void TQuickRep::SetDataSet(dataset::TDataSet* dataSet) {
    FOwnRows = dataSet != nullptr ? std::make_unique<DataSetRows>(*dataSet) : nullptr;
    FRows = FOwnRows.get();
}

}  // namespace report
