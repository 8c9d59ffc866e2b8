// Finding discs by words typed in any order: the matching and the in-memory
// word index it runs on. No table access here: the catalogue feeds the index
// from its records (app/commands/catalogue.h) and keeps it current.
//
// A disc matches when every typed word begins a word of its title, genre or
// location. Words are runs of letters and digits of the catalogue's code
// page (Windows-1252); everything else separates them. Case and accents
// are folded ("Amélie" reads as "amelie", "Straße" as "strasse"), so are
// ligatures ("Œ" as "oe"). Parts joined by an apostrophe, a hyphen, a
// period or a slash also count as one word ("Bug's" gives "bug", "s" and
// "bugs"; "E.T." gives "e", "t" and "et"), so both spellings find the disc.
// A leading article typed before other words ("the godfather") is not
// required. A field filled to its last byte may have lost the end of its
// last word: that word also matches typed words it begins ("magnificent"
// finds a title cut after "Magnificen").
//
// Results come in rank order: discs matched by their title alone first,
// then those that needed the genre or the location; within each group by
// title (folded, a leading article left aside), then by record number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shelfmate {

// The folded words of a text (ANSI bytes), joined parts included.
std::vector<std::string> TextWords(std::string_view text);
// The words of a typed text as they are looked for: folded, without the
// joined forms, a leading article dropped when more words follow, and
// without words that only repeat the start of another typed word.
std::vector<std::string> QueryWords(std::string_view text);
// What titles are ordered by: the folded words joined by single blanks,
// a leading article left aside when more words follow.
std::string TitleSortKey(std::string_view title);

// What a search is narrowed to besides the words.
struct WordFilter {
    std::string genre;          // empty: any; else this genre, compared without regard to ASCII case
    char box = 0;               // 0: any; else the box letter (either case) that begins the location
    bool deletedOnly = false;   // only discs marked for deletion
};

// Memory for the index's large arrays. An array of megabytes is given huge
// pages where the system offers them: the index is made at every start, and
// touching its memory page by page for the first time can cost more than
// filling it. Elements are left uninitialised when made without a value,
// as the index writes every byte it uses.
void* AllocateBulkMemory(std::size_t bytes);
void FreeBulkMemory(void* p, std::size_t bytes);

template <class T>
class BulkAllocator {
public:
    using value_type = T;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateBulkMemory(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeBulkMemory(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BulkAllocator<U>&) const {
        return true;
    }
};

template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

// One disc as fed to the index: ANSI texts without their trailing blanks,
// and the widths of their fields (a text as long as its field may be cut).
struct DiscText {
    std::string_view title;
    std::string_view genre;
    std::string_view location;
    bool deleted = false;
    int titleWidth = 50;
    int genreWidth = 30;
    int locationWidth = 12;
};

// One disc as the index holds it. The views stay valid until the index
// changes.
struct IndexedDisc {
    int32_t record = 0;
    std::string_view title;
    std::string_view genre;
    std::string_view location;
    bool deleted = false;
};

struct WordMatches {
    std::vector<uint32_t> discs;    // the discs' places in the index (for Disc), in rank order
    std::size_t titleMatches = 0;   // how many of the first ones matched on their title alone
    uint64_t generation = 0;        // the index's generation the places belong to
};

// The index keeps every disc's texts as given and its words folded, back
// to back in large arrays, and the discs' rank order. A search reads the
// folded words straight through once per typed word: building the index
// costs little more than copying the texts, which keeps the catalogue's
// start quick, and a search over 100,000 discs takes a few milliseconds.
class WordIndex {
public:
    // ---- Building: every record once, then Finish ----
    // Empties the index; about `expected` records are to be added.
    void Clear(std::size_t expected = 0);
    void Add(int32_t record, const DiscText& disc);
    void Finish();

    // ---- Keeping it current ----
    // The record's texts after a save (a new record is added).
    void Put(int32_t record, const DiscText& disc);
    void SetDeleted(int32_t record, bool deleted);

    // ---- Looking up ----
    // The ranked matches of the typed `text` (ANSI). A text without a word
    // matches every disc the filter lets through.
    WordMatches Search(std::string_view text, const WordFilter& filter = {}) const;
    // The discs indexed.
    std::size_t Size() const { return order_.size(); }
    // Every genre of the discs added, each spelling once (by bytes), in the
    // order first met; without the empty one.
    std::vector<std::string_view> GenreSpellings() const;
    // The disc at a place of Search's result (nothing for a place past the end).
    IndexedDisc Disc(uint32_t place) const;
    // The place of a record's disc, -1 when the index does not hold it.
    int64_t PlaceOf(int32_t record) const;
    // Changes with every change of the index: a result of another
    // generation may name discs that have changed since.
    uint64_t Generation() const { return generation_; }

private:
    // One disc. Its folded title, then its folded location, each ended by
    // its terminator, lie in folded_ where the previous entry's end, and
    // ends where its span says (spans_ and genreOf_ run beside entries_,
    // entry for entry). Kept small: the index holds one per disc.
    struct Entry {
        int32_t record;
        uint32_t text;         // title and location back to back in texts_
        uint16_t titleLength, locationLength;
        uint8_t keyBegin;      // where the sort key starts (after a leading article)
        char box;              // the location's first letter in capitals, or 0
        uint8_t flags;         // kDeleted, kReplaced, kJoined
    };
    static constexpr uint8_t kDeleted = 1;
    static constexpr uint8_t kReplaced = 2;   // a newer entry holds the record
    static constexpr uint8_t kJoined = 4;     // the title holds joined words
    // A catalogue holds few genres, shared by many discs: each spelling is
    // kept and folded once.
    struct Genre {
        uint32_t text;         // in genreTexts_
        uint32_t folded;       // in genreFolded_, with its terminator
        uint16_t length;
        uint16_t foldedLength;
    };
    struct KeyItem {
        std::array<uint64_t, 3> key;   // sort key bytes, eight to a number (only key[0] deeper down)
        uint32_t entry;
    };

    // The entry of a disc whose folded words start at foldedUsed_; its
    // texts, its folded words and its genre are stored as it is made.
    Entry MakeEntry(int32_t record, const DiscText& disc, uint32_t& genre);
    uint32_t FoldedBegin(std::size_t entry) const { return entry == 0 ? 0 : spans_[entry - 1].end; }

    // Folds a field onto folded_ with its terminator; true when it holds
    // joined words.
    bool FoldField(std::string_view text, int width);
    uint32_t GenreId(std::string_view genre, int width);
    std::string_view GenreText(uint32_t genre) const;
    uint64_t KeyChunk(uint32_t entry, std::size_t offset) const;
    void SortRun(KeyItem* first, KeyItem* last, std::size_t offset) const;
    bool RanksBefore(uint32_t a, uint32_t b) const;

    BulkVector<Entry> entries_;            // in the order of their folded words
    // What a search reads of every entry, kept apart from the rest so that
    // it reads little: where its title's and all its folded words end in
    // folded_, and its genre.
    struct Span {
        uint32_t titleEnd;
        uint32_t end;
    };
    BulkVector<Span> spans_;
    BulkVector<uint32_t> genreOf_;
    BulkVector<uint32_t> order_;           // the current entries in rank order
    BulkVector<uint32_t> entryOfRecord_;   // record number -> entry + 1, 0 for none
    BulkVector<char> texts_;
    BulkVector<char> folded_;
    std::size_t foldedUsed_ = 0;            // folded_ grows ahead of its use
    std::vector<Genre> genres_;
    std::string genreTexts_;
    std::string genreFolded_;
    std::vector<uint32_t> genreSlots_;      // open hash of genre ids + 1 by spelling, 0 when free
    uint32_t lastGenre_ = 0;
    bool finished_ = false;
    uint64_t generation_ = 0;
    // Scratch of Search: per entry the typed words found in its title and
    // in its location, per genre those found in it, and per entry whether
    // it still matches.
    mutable BulkVector<uint64_t> inTitle_;
    mutable BulkVector<uint64_t> inOther_;
    mutable std::vector<uint64_t> inGenre_;
    mutable BulkVector<uint8_t> verdict_;
};

}  // namespace shelfmate
