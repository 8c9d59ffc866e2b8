#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "codepage.h"
#include "dataset_fields.h"
#include "dbf4.h"
#include "engine_state.h"
#include "catalogue_backup.h"
#include "durable_files.h"
#include "locations.h"
#include "system_calls.h"
#include "text_file.h"
#include "work_memory.h"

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

// The genre and box lists from the genres and box letters met in any
// order: the genres sorted by their capitals, the boxes without regard to
// case. It cannot tell which of two spellings (by case) of one genre or box
// comes first in title order: false when it meets one.
bool ListsFrom(const std::vector<std::string_view>& genreSpellings, const std::array<bool, 256>& boxSeen,
               std::vector<std::string>& met, std::vector<std::string>& boxes) {
    std::map<std::string, std::string> genres;  // upper case -> spelling
    for (std::string_view genre : genreSpellings)
        if (!genres.emplace(UpperAsciiLetters(std::string(genre)), std::string(genre)).second) return false;
    std::map<char, char> letters;
    for (unsigned c = 0; c < boxSeen.size(); ++c)
        if (boxSeen[c] && !letters.emplace(UpperAscii(static_cast<char>(c)), static_cast<char>(c)).second) return false;
    met.clear();
    for (const auto& [upper, genre] : genres) met.push_back(genre);
    boxes.clear();
    for (const auto& [upper, box] : letters) {
        const std::string letter(1, box);
        boxes.insert(std::upper_bound(boxes.begin(), boxes.end(), letter, LessNoCase), letter);
    }
    return true;
}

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

void Catalogue::Load(Lists lists) {
    if (!reelbook_.Active()) reelbook_.Open();
    boxes_.clear();
    genres_.clear();
    {
        // The two index builds share their working memory, which goes back
        // to the system before the word index is made: the start-up's
        // largest need is then the larger of the two, not their sum.
        xb::WorkMemoryReuse reuse;
        // The indexes are made again from the table at every load, so one
        // that a crash left half written is never read: they go to the
        // system without waiting for the disk (megabytes at a large
        // catalogue). The next change forces them onto it with itself.
        struct Unsynced {
            tz::TTzDbf& table;
            bool sync = table.SyncToDisk;
            ~Unsynced() { table.SyncToDisk = sync; }
        } unsynced{reelbook_};
        reelbook_.SyncToDisk = false;
        reelbook_.IndexesOn({{kTitleKey, kTitleIndexFile}, {kLocationKey, kLocationIndexFile}});
    }
    reelbook_.SetIndexTo(std::string(kTitleIndexFile) + " " + kLocationIndexFile);
    reelbook_.SetOrderTo(1);

    reelbook_.GoTop();
    if (lists == Lists::Skip) {
        // Neither the lists nor the word index: made at the first search.
        words_.Clear();
        wordsKept_ = false;
        if (OnRecordsRenumbered) OnRecordsRenumbered();
        return;
    }
    wordsKept_ = true;
    // One pass over the file in record order makes the word index, which
    // also gathers the genres; it reads a large catalogue many times faster
    // than the walk in title order, which is left for what the pass cannot
    // decide (and for a view that hides records marked for deletion).
    std::vector<std::string> met;
    std::array<bool, 256> boxSeen{};
    words_.Clear(static_cast<std::size_t>(std::max(0, reelbook_.RecCount())));
    const bool scanned = ScanDiscTexts([&](int32_t record, const DiscText& disc) {
        words_.Add(record, disc);
        if (disc.location.size() == 3) boxSeen[static_cast<unsigned char>(disc.location.front())] = true;
    });
    if (!scanned) words_.Clear();
    if (!scanned || reelbook_.HideDeletedRecs() || !ListsFrom(words_.GenreSpellings(), boxSeen, met, boxes_))
        WalkLists(met, !scanned);
    words_.Finish();
    wordsRecordCount_ = reelbook_.RecCount();
    genres_.clear();
    for (const std::string& genre : met) AddGenre(genres_, genre);
    reelbook_.GoTop();
    WordsChanged();
    if (OnRecordsRenumbered) OnRecordsRenumbered();
}

// The walk in title order: a genre or box spelled in several ways (by case)
// keeps the spelling met first.
void Catalogue::WalkLists(std::vector<std::string>& met, bool addWords) {
    met.clear();
    boxes_.clear();
    reelbook_.GoTop();
    std::string title, genreText, locationText;
    while (!reelbook_.dEOF()) {
        if (addWords) words_.Add(reelbook_.RecNo(), CurrentDisc(title, genreText, locationText));
        const std::string genre = fields_.genre->AsString();
        if (!genre.empty() && std::none_of(met.begin(), met.end(),
                                           [&](const std::string& g) { return SameNoCase(g, genre); }))
            met.push_back(genre);
        AddBox(boxes_, fields_.location->AsString());
        reelbook_.Skip(1);
    }
}

DiscText Catalogue::CurrentDisc(std::string& title, std::string& genre, std::string& location) {
    title = TrimRight(fields_.title->AsString());
    genre = TrimRight(fields_.genre->AsString());
    location = TrimRight(fields_.location->AsString());
    DiscText disc;
    disc.title = title;
    disc.genre = genre;
    disc.location = location;
    disc.deleted = reelbook_.ActiveDeleted();
    disc.titleWidth = fields_.title->Size();
    disc.genreWidth = fields_.genre->Size();
    disc.locationWidth = fields_.location->Size();
    return disc;
}

void Catalogue::RebuildWords() {
    const int32_t count = reelbook_.RecCount();
    words_.Clear(static_cast<std::size_t>(std::max(0, count)));
    // A file that cannot be read through leaves the index empty; the engine
    // has reported why.
    if (!ScanDiscTexts([&](int32_t record, const DiscText& disc) { words_.Add(record, disc); })) words_.Clear();
    words_.Finish();
    wordsRecordCount_ = count;
    WordsChanged();
}

const WordIndex& Catalogue::Words() {
    if (reelbook_.Active() && (!wordsKept_ || reelbook_.RecCount() != wordsRecordCount_)) {
        wordsKept_ = true;
        RebuildWords();
    }
    return words_;
}

WordMatches Catalogue::FindWords(const std::string& text, const WordFilter& filter) {
    return Words().Search(text, filter);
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
    if (wordsKept_) {
        words_.SetDeleted(reelbook_.RecNo(), reelbook_.ActiveDeleted());
        WordsChanged();
    }
    reelbook_.Post();
}

void Catalogue::Recall() {
    // Nothing stored to recall while a disc is being added.
    if (reelbook_.State() == dataset::DataSetState::Insert) return;
    // A change typed into the disc is kept, as moving to another disc would.
    if (reelbook_.State() == dataset::DataSetState::Edit) reelbook_.Post();
    reelbook_.RecallRec();
    if (wordsKept_) {
        words_.SetDeleted(reelbook_.RecNo(), reelbook_.ActiveDeleted());
        WordsChanged();
    }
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
    // Erasing renumbers the records that stay.
    if (wordsKept_) RebuildWords();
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
    // The posted record changes the index in place: an edit of a record it
    // knows, or the record just appended. Anything else means it missed a
    // change, and it is made again.
    const int32_t count = reelbook_.RecCount();
    const int32_t record = reelbook_.RecNo();
    if (!wordsKept_) {
        // No word index to keep (a load without lists).
    } else if (count == wordsRecordCount_ || (count == wordsRecordCount_ + 1 && record == count)) {
        std::string title, genre, location;
        words_.Put(record, CurrentDisc(title, genre, location));
        wordsRecordCount_ = count;
        WordsChanged();
    } else {
        RebuildWords();
    }
    if (AddGenre(genres_, fields_.genre->AsString()) && OnGenresChanged) OnGenresChanged();
    AddBox(boxes_, fields_.location->AsString());
    if (OnDiscPosted) OnDiscPosted(reelbook_.RecNo());
    if (OnPosted) OnPosted();
}

struct Catalogue::DiscFields {
    xb::WorkArea* area = nullptr;
    const xb::FieldDescriptor* title = nullptr;
    const xb::FieldDescriptor* genre = nullptr;
    const xb::FieldDescriptor* location = nullptr;

    // A field's text as the field object gives it: trailing blanks dropped,
    // ended by a NUL byte. Blanks are dropped eight at a time where they
    // can be: most titles are much shorter than their field.
    static std::string_view Text(const uint8_t* record, const xb::FieldDescriptor* f) {
        if (f == nullptr) return {};
        const char* start = reinterpret_cast<const char*>(record + f->offset);
        std::size_t length = f->length;
        uint64_t eight = 0;
        constexpr uint64_t kBlanks = 0x2020202020202020ULL;
        while (length >= 8 && (std::memcpy(&eight, start + length - 8, 8), eight == kBlanks)) length -= 8;
        while (length > 0 && start[length - 1] == ' ') --length;
        const void* nul = std::memchr(start, '\0', length);
        return {start, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : length};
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
    // Offsets and lengths come from a header checked at the open; a field
    // that does not fit the record is taken as missing.
    for (const xb::FieldDescriptor& f : fields.area->fields) {
        if (f.type != 'C' || f.offset < 1 || f.offset + f.length > fields.area->recordLength) continue;
        if (f.name == "TITLE") fields.title = &f;
        if (f.name == "GENRE") fields.genre = &f;
        if (f.name == "LOCATION") fields.location = &f;
    }
    return fields.title != nullptr && fields.location != nullptr;
}

bool Catalogue::ScanDiscTexts(const std::function<void(int32_t record, const DiscText& disc)>& visit) {
    DiscFields fields;
    if (!FindDiscFields(fields)) return false;
    DiscText disc;
    disc.titleWidth = fields.title->length;
    disc.genreWidth = fields.genre != nullptr ? fields.genre->length : 0;
    disc.locationWidth = fields.location->length;
    return xb::ScanDbfRecords(*fields.area, [&](int32_t n, const uint8_t* record) {
        disc.title = DiscFields::Text(record, fields.title);
        disc.genre = DiscFields::Text(record, fields.genre);
        disc.location = DiscFields::Text(record, fields.location);
        disc.deleted = record[0] == '*';
        visit(n, disc);
    });
}

bool Catalogue::ScanDiscs(const std::function<void(int32_t record, bool deleted, const std::string& title,
                                                   const std::string& location)>& visit) {
    std::string title, location;
    return ScanDiscTexts([&](int32_t record, const DiscText& disc) {
        title.assign(disc.title);
        location.assign(disc.location);
        visit(record, disc.deleted, title, location);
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
    title.assign(DiscFields::Text(bytes.data(), fields.title));
    location.assign(DiscFields::Text(bytes.data(), fields.location));
    return true;
}

}  // namespace shelfmate
