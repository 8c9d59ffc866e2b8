#include "catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "dataset_fields.h"
#include "codepage.h"
#include "dbf4.h"
#include "engine_state.h"
#include "catalogue_backup.h"
#include "durable_files.h"
#include "locations.h"
#include "system_calls.h"
#include "text_file.h"

namespace shelfmate {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAsciiLetters(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
    });
}

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

// Adds the box of a three-character location to a list kept sorted without
// regard to case, unless a spelling of it is there already. Returns whether
// it was added.
bool AddBox(std::vector<std::string>& boxes, const std::string& location) {
    if (location.size() != 3) return false;
    const std::string box(1, location[0]);
    if (std::any_of(boxes.begin(), boxes.end(), [&](const std::string& b) { return SameNoCase(b, box); }))
        return false;
    boxes.insert(std::upper_bound(boxes.begin(), boxes.end(), box, LessNoCase), box);
    return true;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

dataset::TField& AddStringField(tz::TTzDbf& table, const char* name, int size) {
    auto field = std::make_unique<dataset::TStringField>(size);
    field->FieldName = name;
    return table.AddField(std::move(field));
}

// Keeps the views detached for the life of the guard.
class ControlsDisabled {
public:
    explicit ControlsDisabled(dataset::TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~ControlsDisabled() { dataSet_.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    dataset::TDataSet& dataSet_;
};

}  // namespace

EditorButtons ButtonStates(dataset::DataSetState state, bool canModify, bool allTextsFilled) {
    using dataset::DataSetState;
    const bool active = state != DataSetState::Inactive && canModify;
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    EditorButtons b;
    b.save = active && editing && allTextsFilled;
    b.newDisk = active && state != DataSetState::Insert;
    b.markForDeletion = active;
    b.cancelChanges = active && editing;
    return b;
}

bool AddGenre(std::vector<std::string>& genres, const std::string& genre) {
    if (genre.empty()) return false;
    for (const std::string& g : genres)
        if (SameNoCase(g, genre)) return false;
    genres.insert(std::upper_bound(genres.begin(), genres.end(), genre, LessNoCase), genre);
    return true;
}

CatalogueFields SetUpCatalogueTable(tz::TTzDbf& table, const std::string& name, const std::string& file) {
    table.Name = name;
    table.SetDbfFileName(file);
    table.DbfFields = {"title, C, 50, 0", "genre, C, 30, 0", "location, C, 12, 0"};
    table.TableLanguage = tz::tlOem;
    table.SetHideDeletedRecs(false);
    table.CreateIndex = tz::ciNotFound;
    table.SetExclusive(true);
    CatalogueFields fields;
    fields.title = &AddStringField(table, "TITLE", 50);
    fields.genre = &AddStringField(table, "GENRE", 30);
    fields.location = &AddStringField(table, "LOCATION", 12);
    return fields;
}

Catalogue::Catalogue() : fields_(SetUpCatalogueTable(reelbook_, "reelbook", kCatalogueFile)) {
    reelbook_.AfterPost = [this](dataset::TDataSet&) { AfterPost(); };
}

Catalogue::~Catalogue() { reelbook_.Close(); }

void Catalogue::Load() {
    if (!reelbook_.Active()) reelbook_.Open();
    boxes_.clear();
    reelbook_.IndexOn(kTitleKey, kTitleIndexFile);
    reelbook_.IndexOn(kLocationKey, kLocationIndexFile);
    reelbook_.SetIndexTo(std::string(kTitleIndexFile) + " " + kLocationIndexFile);
    reelbook_.SetOrderTo(1);

    reelbook_.GoTop();
    std::vector<std::string> met;
    if (!ScanLists(met)) WalkLists(met);
    genres_.clear();
    for (const std::string& genre : met) AddGenre(genres_, genre);
    reelbook_.GoTop();
    if (OnRecordsRenumbered) OnRecordsRenumbered();
}

// The walk in title order: a genre or box spelled in several ways (by case)
// keeps the spelling met first.
void Catalogue::WalkLists(std::vector<std::string>& met) {
    met.clear();
    boxes_.clear();
    reelbook_.GoTop();
    while (!reelbook_.dEOF()) {
        const std::string genre = fields_.genre->AsString();
        if (!genre.empty() && std::none_of(met.begin(), met.end(),
                                           [&](const std::string& g) { return SameNoCase(g, genre); }))
            met.push_back(genre);
        AddBox(boxes_, fields_.location->AsString());
        reelbook_.Skip(1);
    }
}

// The same lists from one pass over the file in record order, which reads
// a large catalogue many times faster than the walk. The pass cannot tell
// which of two spellings comes first in title order: when it meets one
// genre or box spelled in two ways it gives up and the walk decides.
bool Catalogue::ScanLists(std::vector<std::string>& met) {
    const int number = reelbook_.CurrentArea();
    auto& areas = xb::Engine().areas;
    if (number < 1 || number >= static_cast<int>(areas.size()) || !areas[static_cast<std::size_t>(number)])
        return false;
    xb::WorkArea& area = *areas[static_cast<std::size_t>(number)];
    const xb::FieldDescriptor* genreField = nullptr;
    const xb::FieldDescriptor* locationField = nullptr;
    for (const xb::FieldDescriptor& f : area.fields) {
        if (f.type != 'C' || f.offset + f.length > area.recordLength) continue;
        if (f.name == "GENRE") genreField = &f;
        if (f.name == "LOCATION") locationField = &f;
    }
    if (genreField == nullptr || locationField == nullptr) return false;

    // A field's text as the field object gives it: trailing blanks dropped,
    // ended by a NUL byte.
    auto text = [](const uint8_t* record, const xb::FieldDescriptor& f) {
        const char* start = reinterpret_cast<const char*>(record + f.offset);
        std::size_t length = f.length;
        while (length > 0 && start[length - 1] == ' ') --length;
        return std::string(start, strnlen(start, length));
    };
    std::map<std::string, std::string> genres;  // upper case -> spelling
    std::map<char, char> boxes;
    bool ambiguous = false;
    const bool scanned = xb::ScanDbfRecords(area, [&](int32_t, const uint8_t* record) {
        if (ambiguous || (area.hideDeleted && record[0] == '*')) return;
        const std::string genre = text(record, *genreField);
        if (!genre.empty()) {
            auto [at, added] = genres.emplace(UpperAsciiLetters(genre), genre);
            ambiguous = !added && at->second != genre;
        }
        const std::string location = text(record, *locationField);
        if (location.size() == 3) {
            auto [at, added] = boxes.emplace(UpperAscii(location[0]), location[0]);
            ambiguous = ambiguous || (!added && at->second != location[0]);
        }
    });
    if (!scanned || ambiguous) return false;
    met.clear();
    for (const auto& [upper, genre] : genres) met.push_back(genre);
    boxes_.clear();
    for (const auto& [upper, box] : boxes) {
        const std::string letter(1, box);
        boxes_.insert(std::upper_bound(boxes_.begin(), boxes_.end(), letter, LessNoCase), letter);
    }
    return true;
}

std::string Catalogue::LastUpdateCaption() { return ("Last update: " + reelbook_.LUpdate()).substr(0, 23); }

std::string Catalogue::NextLocation() {
    const int32_t record = reelbook_.RecNo();
    if (reelbook_.Bof() && reelbook_.Eof()) return NextLocationAfter("");
    ControlsDisabled detached(reelbook_);
    const int order = reelbook_.CurrentOrder();
    reelbook_.SetOrderTo(2);
    reelbook_.GoBottom();
    std::string last = TrimRight(fields_.location->AsString());
    reelbook_.SetOrderTo(order);
    if (record > 0)
        reelbook_.Go(record);
    else
        reelbook_.GoTop();
    return NextLocationAfter(last);
}

std::string Catalogue::NewDisk() {
    const std::string proposal = NextLocation();
    reelbook_.Append();
    if (!proposal.empty()) fields_.location->SetAsString(proposal);
    return proposal;
}

void Catalogue::MarkForDeletion() {
    // A disc being added is only dropped: no stored record is marked.
    if (reelbook_.State() == dataset::DataSetState::Insert) {
        reelbook_.Cancel();
        return;
    }
    reelbook_.DeleteRec();
    reelbook_.Post();
}

void Catalogue::Recall() {
    // Nothing stored to recall while a disc is being added.
    if (reelbook_.State() == dataset::DataSetState::Insert) return;
    // A change typed into the disc is kept, as moving to another disc would.
    if (reelbook_.State() == dataset::DataSetState::Edit) reelbook_.Post();
    reelbook_.RecallRec();
}

int Catalogue::MarkedCount() {
    int marked = 0;
    if (!ScanDiscs([&marked](int32_t, bool deleted, const std::string&, const std::string&) { marked += deleted; }))
        throw std::runtime_error("The catalogue could not be read");
    return marked;
}

// Whether the file holds a record marked for deletion; true when the scan
// cannot tell.
bool Catalogue::AnyMarked() {
    const int number = reelbook_.CurrentArea();
    auto& areas = xb::Engine().areas;
    if (number < 1 || number >= static_cast<int>(areas.size()) || !areas[static_cast<std::size_t>(number)])
        return true;
    bool marked = false;
    const bool scanned = xb::ScanDbfRecords(*areas[static_cast<std::size_t>(number)],
                                            [&](int32_t, const uint8_t* record) { marked = marked || record[0] == '*'; });
    return marked || !scanned;
}

bool Catalogue::EraseDeletes() {
    if (reelbook_.Active()) {
        if (AnyMarked())
            BackUpCatalogue(reelbook_);
        else
            RemoveBackupTemporaries(reelbook_.DbfFileName());
    }
    const bool packed = reelbook_.Pack();
    if (OnRecordsRenumbered) OnRecordsRenumbered();
    return packed;
}

void Catalogue::ReplaceTable(const std::string& newFile) {
    ControlsDisabled detached(reelbook_);
    reelbook_.Close();
    if (xb::ReplaceFile(newFile, reelbook_.DbfFileName()) != xb::kFileOk) {
        const int failure = errno;
        xb::Sys().unlink(newFile.c_str());
        Load();
        ThrowCannotCreate(reelbook_.DbfFileName(), failure);
    }
    Load();
}

void Catalogue::SetSearchType(SearchType type) { reelbook_.SetOrderTo(static_cast<int>(type) + 1); }

SearchType Catalogue::CurrentSearchType() {
    return reelbook_.CurrentOrder() == 2 ? SearchType::Location : SearchType::Title;
}

void Catalogue::Search(const std::string& text) {
    // The first key at or after an empty text is the first key of the order
    // (the engine's search does not move for an empty text).
    if (text.empty()) {
        reelbook_.GoTop();
        return;
    }
    reelbook_.FindNear(UpperAsciiLetters(text).substr(0, 255));
}

void Catalogue::AfterPost() {
    if (AddGenre(genres_, fields_.genre->AsString()) && OnGenresChanged) OnGenresChanged();
    AddBox(boxes_, fields_.location->AsString());
    if (OnDiscPosted) OnDiscPosted(reelbook_.RecNo());
    if (OnPosted) OnPosted();
}

struct Catalogue::DiscFields {
    xb::WorkArea* area = nullptr;
    const xb::FieldDescriptor* title = nullptr;
    const xb::FieldDescriptor* location = nullptr;

    // A field's text without trailing blanks, ended by a NUL byte.
    static void Text(const uint8_t* record, const xb::FieldDescriptor& f, std::string& into) {
        const char* start = reinterpret_cast<const char*>(record + f.offset);
        std::size_t length = f.length;
        while (length > 0 && start[length - 1] == ' ') --length;
        into.assign(start, strnlen(start, length));
    }
};

bool Catalogue::FindDiscFields(DiscFields& fields) {
    const int number = reelbook_.CurrentArea();
    auto& areas = xb::Engine().areas;
    if (!reelbook_.Active() || number < 1 || number >= static_cast<int>(areas.size()) ||
        !areas[static_cast<std::size_t>(number)])
        return false;
    fields.area = areas[static_cast<std::size_t>(number)].get();
    if (fields.area->virtualFile || !fields.area->file.IsOpen()) return false;
    for (const xb::FieldDescriptor& f : fields.area->fields) {
        if (f.type != 'C' || f.offset < 1 || f.offset + f.length > fields.area->recordLength) continue;
        if (f.name == "TITLE") fields.title = &f;
        if (f.name == "LOCATION") fields.location = &f;
    }
    return fields.title != nullptr && fields.location != nullptr;
}

bool Catalogue::ScanDiscs(const std::function<void(int32_t record, bool deleted, const std::string& title,
                                                   const std::string& location)>& visit) {
    DiscFields fields;
    if (!FindDiscFields(fields)) return false;
    std::string title, location;
    return xb::ScanDbfRecords(*fields.area, [&](int32_t n, const uint8_t* record) {
        DiscFields::Text(record, *fields.title, title);
        DiscFields::Text(record, *fields.location, location);
        visit(n, record[0] == '*', title, location);
    });
}

bool Catalogue::ReadDisc(int32_t record, bool& deleted, std::string& title, std::string& location) {
    DiscFields fields;
    if (!FindDiscFields(fields) || record < 1 || record > fields.area->recordCount) return false;
    xb::WorkArea& area = *fields.area;
    std::vector<uint8_t> bytes(area.recordLength);
    const uint64_t offset = area.headerLength + static_cast<uint64_t>(record - 1) * area.recordLength;
    if (area.file.ReadAt(offset, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) return false;
    if (area.oem && bytes.size() > 1) xb::OemToAnsiBytes(bytes.data() + 1, bytes.size() - 1);
    deleted = bytes[0] == '*';
    DiscFields::Text(bytes.data(), *fields.title, title);
    DiscFields::Text(bytes.data(), *fields.location, location);
    return true;
}

}  // namespace shelfmate
