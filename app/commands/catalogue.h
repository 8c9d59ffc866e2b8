// The catalogue: the table "reelbook.dbf" with its two indexes, as the main
// window and shelfmate-cli hold it, and the commands on it that need no
// widget (loading, New Disk's proposal, Save, Cancel, Mark for Deletion,
// Erase Deletes, the search bar). Text is ANSI bytes throughout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dataset.h"
#include "utzfds.h"

namespace shelfmate {

inline constexpr const char* kCatalogueFile = "reelbook.dbf";
inline constexpr const char* kTitleIndexFile = "VideoTitle.ndx";
inline constexpr const char* kLocationIndexFile = "videolocation.ndx";
inline constexpr const char* kTitleKey = "UPPER(TITLE)";
inline constexpr const char* kLocationKey = "UPPER(LOCATION)";

// The search-type list's items; item index + 1 is the controlling order.
enum class SearchType { Title = 0, Location = 1 };

// Which editor buttons are enabled (Erase Deletes always is).
struct EditorButtons {
    bool save = false;
    bool newDisk = false;
    bool markForDeletion = false;
    bool cancelChanges = false;
    bool operator==(const EditorButtons&) const = default;
};
// The enabling rule: `allTextsFilled` is true when the three editor texts,
// as displayed, are all non-empty.
EditorButtons ButtonStates(dataset::DataSetState state, bool canModify, bool allTextsFilled);

// The field objects of a catalogue table.
struct CatalogueFields {
    dataset::TField* title = nullptr;
    dataset::TField* genre = nullptr;
    dataset::TField* location = nullptr;
};
// Sets `table` up as a catalogue table on `file` (not opened): its three
// fields, its code page, deleted records shown, opened exclusively.
CatalogueFields SetUpCatalogueTable(tz::TTzDbf& table, const std::string& name, const std::string& file);

// Adds `genre` to a list kept sorted without regard to case, unless the list
// holds it already (compared without regard to case) or it is empty.
// Returns whether it was added.
bool AddGenre(std::vector<std::string>& genres, const std::string& genre);

class Catalogue {
public:
    Catalogue();
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    tz::TTzDbf& Table() { return reelbook_; }
    dataset::TField& Title() const { return *fields_.title; }
    dataset::TField& Genre() const { return *fields_.genre; }
    dataset::TField& Location() const { return *fields_.location; }
    const CatalogueFields& Fields() const { return fields_; }

    // The table work of the window's creation (and of the reload button):
    // opens the table (created when missing), rebuilds both indexes, opens
    // them with the title order controlling, walks the table once in title
    // order to gather the genres and the box letters, and goes to the top.
    void Load();
    // "Last update: " and the table's last-update date, at most 23 characters.
    std::string LastUpdateCaption();
    // The genres met by the walk and added after posts, sorted without
    // regard to case.
    const std::vector<std::string>& Genres() const { return genres_; }
    // The distinct first letters of the three-character locations, sorted.
    const std::vector<std::string>& Boxes() const { return boxes_; }

    // New Disk's proposal for the slot after the highest location. Order and
    // position are restored; the views are detached meanwhile.
    std::string NextLocation();
    // New Disk without its focus moves: the proposal, a new record in insert
    // state, LOCATION set to the proposal. Returns the proposal.
    std::string NewDisk();
    void Save() { reelbook_.Post(); }
    void CancelChanges() { reelbook_.Cancel(); }
    // Marks the current record deleted (a pending change is dropped).
    void MarkForDeletion();
    // Takes the mark off the current record; a pending change of it is saved
    // first. Does nothing while a disc is being added.
    void Recall();
    // How many records are marked for deletion: what Erase Deletes removes.
    int MarkedCount();
    // Erase Deletes: when any disc is marked, the catalogue is first copied
    // to its backup (catalogue_backup.h), so that the erased discs can be
    // had back by hand; then the table's Pack.
    bool EraseDeletes();
    // Puts the complete table `newFile` (beside the catalogue, synced) in
    // the catalogue's place: the catalogue is closed, `newFile` renamed over
    // it (the folder synced) and the catalogue loaded again as at start-up.
    // When the rename fails, `newFile` is removed and the old catalogue
    // loaded again before the failure (EOutputError) goes on.
    void ReplaceTable(const std::string& newFile);

    void SetSearchType(SearchType type);
    SearchType CurrentSearchType();
    // The search box's text changed: a-z to capitals, nearest key at or
    // after it in the controlling order (the last record past the end).
    void Search(const std::string& text);

    // Called after the genre list gained an entry (the window refills its
    // combo box).
    std::function<void()> OnGenresChanged;
    // Called after every successful post, once the lists are brought up to
    // date (a new box letter is in Boxes()), for the window's lists.
    std::function<void()> OnPosted;
    // Called after the records were numbered anew or replaced: at the end
    // of Load (start, reload, import) and after Erase Deletes. What points
    // at records by number (the loans) finds them again.
    std::function<void()> OnRecordsRenumbered;
    // Called after every successful post with the posted record's number;
    // the record is the current one.
    std::function<void(int32_t record)> OnDiscPosted;

    // Visits every record straight from the file, in record order: the
    // title and location without trailing blanks, and the deletion mark.
    // The cursor, the order and the views stay; a record being edited
    // counts as last saved. False when the table is not open or a read
    // failed (reported as the engine reports it).
    bool ScanDiscs(const std::function<void(int32_t record, bool deleted, const std::string& title,
                                            const std::string& location)>& visit);
    // One record read the same way; false when the number is not in the
    // table or the read failed.
    bool ReadDisc(int32_t record, bool& deleted, std::string& title, std::string& location);

private:
    void AfterPost();
    bool ScanLists(std::vector<std::string>& met);
    void WalkLists(std::vector<std::string>& met);
    // The table's area with its TITLE and LOCATION fields, or nullptr.
    struct DiscFields;
    bool FindDiscFields(DiscFields& fields);

    bool AnyMarked();

    tz::TTzDbf reelbook_;
    CatalogueFields fields_;
    std::vector<std::string> genres_;
    std::vector<std::string> boxes_;
};

}  // namespace shelfmate
