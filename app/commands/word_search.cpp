#include "word_search.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace shelfmate {

namespace {

// ---- Folding ---------------------------------------------------------------------

// Per byte of Windows-1252: what it reads as inside a word (one or two
// lower-case ASCII letters or a digit), nothing for a byte that separates
// words. Joiners separate words too, but the parts they join also count as
// one word.
struct FoldTable {
    std::array<std::array<char, 2>, 256> text{};
    std::array<uint8_t, 256> length{};
    std::array<bool, 256> joiner{};

    constexpr void Set(unsigned byte, const char* folded) {
        length[byte] = 0;
        while (folded[length[byte]] != '\0') {
            text[byte][length[byte]] = folded[length[byte]];
            ++length[byte];
        }
    }
    constexpr void SetRange(unsigned first, unsigned last, const char* folded) {
        for (unsigned byte = first; byte <= last; ++byte) Set(byte, folded);
    }
};

constexpr FoldTable MakeFoldTable() {
    FoldTable t;
    for (unsigned c = '0'; c <= '9'; ++c) t.text[c][0] = static_cast<char>(c), t.length[c] = 1;
    for (unsigned c = 'a'; c <= 'z'; ++c) t.text[c][0] = static_cast<char>(c), t.length[c] = 1;
    for (unsigned c = 'A'; c <= 'Z'; ++c) t.text[c][0] = static_cast<char>(c - 'A' + 'a'), t.length[c] = 1;
    t.Set(0x83, "f");                                     // ƒ
    t.Set(0x8A, "s"), t.Set(0x9A, "s");                   // Š š
    t.Set(0x8C, "oe"), t.Set(0x9C, "oe");                 // Œ œ
    t.Set(0x8E, "z"), t.Set(0x9E, "z");                   // Ž ž
    t.Set(0x9F, "y");                                     // Ÿ
    t.Set(0xAA, "a"), t.Set(0xBA, "o");                   // ª º
    t.Set(0xB2, "2"), t.Set(0xB3, "3"), t.Set(0xB9, "1"); // ² ³ ¹
    t.Set(0xB5, "m");                                     // µ
    t.SetRange(0xC0, 0xC5, "a"), t.SetRange(0xE0, 0xE5, "a");
    t.Set(0xC6, "ae"), t.Set(0xE6, "ae");
    t.Set(0xC7, "c"), t.Set(0xE7, "c");
    t.SetRange(0xC8, 0xCB, "e"), t.SetRange(0xE8, 0xEB, "e");
    t.SetRange(0xCC, 0xCF, "i"), t.SetRange(0xEC, 0xEF, "i");
    t.Set(0xD0, "d"), t.Set(0xF0, "d");
    t.Set(0xD1, "n"), t.Set(0xF1, "n");
    t.SetRange(0xD2, 0xD6, "o"), t.SetRange(0xF2, 0xF6, "o");
    t.Set(0xD8, "o"), t.Set(0xF8, "o");
    t.SetRange(0xD9, 0xDC, "u"), t.SetRange(0xF9, 0xFC, "u");
    t.Set(0xDD, "y"), t.Set(0xFD, "y"), t.Set(0xFF, "y");
    t.Set(0xDE, "th"), t.Set(0xFE, "th");
    t.Set(0xDF, "ss");
    // Apostrophes (straight, grave, curly, acute accent), hyphen, period, slash.
    for (unsigned c : {0x27u, 0x60u, 0x91u, 0x92u, 0xB4u, 0x2Du, 0x2Eu, 0x2Fu}) t.joiner[c] = true;
    return t;
}

constexpr FoldTable kFold = MakeFoldTable();

// The table's folded bytes as one number, first byte lowest, for a store of
// two bytes at once.
constexpr std::array<uint16_t, 256> MakeFoldPairs() {
    std::array<uint16_t, 256> pairs{};
    for (unsigned c = 0; c < 256; ++c)
        pairs[c] = static_cast<uint16_t>(static_cast<unsigned char>(kFold.text[c][0]) |
                                         static_cast<unsigned char>(kFold.text[c][1]) << 8);
    return pairs;
}
constexpr std::array<uint16_t, 256> kFoldPairs = MakeFoldPairs();

// ---- Folded words ------------------------------------------------------------------
//
// A field folds into its words back to back, ASCII letters and digits
// only: the first byte of each word carries kWordStart, so that a typed
// word is looked for by its first byte alone and no match runs from one
// word into the next. Parts joined by a joiner ("bug's") are separate words
// with kJoin between them, so that a typed word may also run across the
// join ("bugs"). The field ends with kEnd, or with kCutEnd when it fills
// its whole width and ends inside a word: that word may have been cut, and
// it also matches the typed words it begins.
constexpr unsigned char kWordStart = 0x80;
constexpr char kJoin = 0x01;
constexpr char kEnd = 0x02;
constexpr char kCutEnd = 0x03;

bool IsMarked(char b) { return (static_cast<unsigned char>(b) & kWordStart) != 0; }
char Unmarked(char b) { return static_cast<char>(static_cast<unsigned char>(b) & ~kWordStart); }

struct FoldedLength {
    std::size_t bytes;
    bool joined;   // holds a join
};

// Folds `text` into out (room for 2 * text.size() + 2 bytes) with its
// terminator.
FoldedLength FoldText(std::string_view text, bool mayBeCut, char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t length = 0;
    bool joinNext = false;
    bool joined = false;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned c = bytes[i];
        if (kFold.length[c] == 0) continue;
        // A word: its first byte marked, the rest copied in a tight loop.
        if (joinNext) out[length++] = kJoin, joined = true;
        const auto first = static_cast<uint16_t>(kFoldPairs[c] | kWordStart);
        std::memcpy(out + length, &first, 2);
        length += kFold.length[c];
        while (++i < size && kFold.length[c = bytes[i]] != 0) {
            std::memcpy(out + length, &kFoldPairs[c], 2);
            length += kFold.length[c];
        }
        joinNext = i + 1 < size && kFold.joiner[c] && kFold.length[bytes[i + 1]] != 0;
    }
    const bool endsInWord = size > 0 && kFold.length[bytes[size - 1]] != 0;
    out[length++] = mayBeCut && endsInWord ? kCutEnd : kEnd;
    return {length, joined};
}

std::string Folded(std::string_view text) {
    std::string folded(2 * text.size() + 2, '\0');
    folded.resize(FoldText(text, false, folded.data()).bytes);
    return folded;
}

// Calls visit(word, joinedToPrevious) for each word of folded text, unmarked.
template <class Visit>
void ForEachWord(std::string_view folded, Visit&& visit) {
    std::string word;
    bool joined = false;
    bool nextJoined = false;
    for (char b : folded) {
        if (IsMarked(b) || b == kJoin || b == kEnd || b == kCutEnd) {
            if (!word.empty()) visit(word, joined);
            word.clear();
            if (b == kJoin) {
                nextJoined = true;
                continue;
            }
            joined = nextJoined;
            nextJoined = false;
            if (!IsMarked(b)) continue;
        }
        word.push_back(Unmarked(b));
    }
}

// Whether the word at `at` (whose marked first byte is typed[0]) begins
// with `typed` (marked), or was cut where it is the beginning of `typed`.
// The terminators keep the reading inside the field.
bool WordBegins(const char* at, const std::string& typed) {
    const char* p = at + 1;
    for (std::size_t k = 1; k < typed.size(); ++k) {
        char t = *p++;
        if (t == kJoin) t = Unmarked(*p++);
        else if (t == kCutEnd) return true;
        if (t != typed[k]) return false;   // also the next word (marked) or the end
    }
    return true;
}

// Whether a word of folded[0..size) begins with `typed` (marked).
bool HasWordStartingWith(const char* folded, std::size_t size, const std::string& typed) {
    for (std::size_t i = 0; i < size; ++i)
        if (folded[i] == typed[0] && WordBegins(folded + i, typed)) return true;
    return false;
}

// Articles that may lead a title, as folded words.
bool IsArticle(std::string_view word) {
    static constexpr std::string_view kArticles[] = {"the", "a",  "an", "der", "die", "das",
                                                     "le",  "la", "les", "el", "il"};
    return std::find(std::begin(kArticles), std::end(kArticles), word) != std::end(kArticles);
}

// Where a folded title's sort key begins: after a leading article when
// another word follows.
std::size_t KeyBegin(const char* folded) {
    if (!IsMarked(folded[0])) return 0;
    char first[4];
    std::size_t length = 0;
    first[length++] = Unmarked(folded[0]);
    while (length < 4 && !IsMarked(folded[length]) && folded[length] != kJoin && folded[length] != kEnd &&
           folded[length] != kCutEnd)
        first[length] = folded[length], ++length;
    const char next = folded[length];
    if (!(IsMarked(next) || next == kJoin) || !IsArticle(std::string_view(first, length))) return 0;
    return next == kJoin ? length + 1 : length;
}

// Titles are ordered by their words compared as folded bytes, that is by
// their sort keys (TitleSortKey, the words joined by blanks). Read with
// the mark flipped, a marked byte (a word starting where the other one goes
// on) ranks before every letter and digit, as the blank would; joins are
// left out.
unsigned KeyByte(char b) { return static_cast<unsigned char>(b) ^ kWordStart; }

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Capital(a[i]) != Capital(b[i])) return false;
    return true;
}

uint64_t HashBytes(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

// Longer fields are indexed by their first bytes only; no catalogue field
// comes near.
constexpr std::size_t kMaxFieldBytes = 4096;

}  // namespace

std::vector<std::string> TextWords(std::string_view text) {
    std::vector<std::string> words;
    std::vector<std::string> joined;
    std::string chain;
    int parts = 0;
    auto endChain = [&] {
        if (parts >= 2) joined.push_back(chain);
        chain.clear();
        parts = 0;
    };
    ForEachWord(Folded(text), [&](const std::string& word, bool joinedToPrevious) {
        words.push_back(word);
        if (!joinedToPrevious) endChain();
        chain += word;
        ++parts;
    });
    endChain();
    words.insert(words.end(), joined.begin(), joined.end());
    return words;
}

std::vector<std::string> QueryWords(std::string_view text) {
    std::vector<std::string> words;
    ForEachWord(Folded(text), [&](const std::string& word, bool) { words.push_back(word); });
    if (words.size() > 1 && IsArticle(words.front())) words.erase(words.begin());
    // A word that begins another typed word is found wherever that one is.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (i + 1 == words.size() || !std::string_view(words[i + 1]).starts_with(words[i]))
            kept.push_back(std::move(words[i]));
    return kept;
}

std::string TitleSortKey(std::string_view title) {
    const std::string folded = Folded(title);
    std::string key;
    ForEachWord(std::string_view(folded).substr(KeyBegin(folded.data())), [&](const std::string& word, bool) {
        if (!key.empty()) key += ' ';
        key += word;
    });
    return key;
}

// ---- Memory ------------------------------------------------------------------------

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* AllocateBulkMemory(std::size_t bytes) {
    if (bytes < kHugePage) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);   // a hint: without huge pages it works all the same
#endif
    return p;
}

void FreeBulkMemory(void* p, std::size_t bytes) {
    if (bytes < kHugePage)
        ::operator delete(p);
    else
        std::free(p);
}

// ---- Building ----------------------------------------------------------------------

void WordIndex::Clear(std::size_t expected) {
    entries_.clear();
    spans_.clear();
    genreOf_.clear();
    order_.clear();
    entryOfRecord_.clear();
    texts_.clear();
    foldedUsed_ = 0;
    genres_.clear();
    genreTexts_.clear();
    genreFolded_.clear();
    genreSlots_.clear();
    lastGenre_ = 0;
    finished_ = false;
    ++generation_;
    // Room for a catalogue of the expected size with titles of about 30
    // bytes: growing the arrays would copy them several times over.
    entries_.reserve(expected);
    spans_.reserve(expected);
    genreOf_.reserve(expected);
    entryOfRecord_.reserve(expected + 1);
    texts_.reserve(expected * 40);
    if (folded_.size() < expected * 40) folded_.resize(expected * 40);
}

bool WordIndex::FoldField(std::string_view text, int width) {
    const std::size_t room = foldedUsed_ + 2 * text.size() + 2;
    if (folded_.size() < room) folded_.resize(std::max(2 * folded_.size(), room + 4096));
    const bool mayBeCut = width > 0 && text.size() >= static_cast<std::size_t>(width);
    const FoldedLength folded = FoldText(text, mayBeCut, folded_.data() + foldedUsed_);
    foldedUsed_ += folded.bytes;
    return folded.joined;
}

std::string_view WordIndex::GenreText(uint32_t genre) const {
    return std::string_view(genreTexts_).substr(genres_[genre].text, genres_[genre].length);
}

uint32_t WordIndex::GenreId(std::string_view genre, int width) {
    // Neighbouring records often share their genre.
    if (lastGenre_ < genres_.size() && GenreText(lastGenre_) == genre) return lastGenre_;
    const auto count = static_cast<uint32_t>(genres_.size());
    // Kept at most half full, so that a probe ends soon.
    if (genreSlots_.size() < 2 * (count + 1)) {
        genreSlots_.assign(std::max<std::size_t>(64, 4 * (count + 1)), 0);
        for (uint32_t id = 0; id < count; ++id) {
            std::size_t i = HashBytes(GenreText(id)) & (genreSlots_.size() - 1);
            while (genreSlots_[i] != 0) i = (i + 1) & (genreSlots_.size() - 1);
            genreSlots_[i] = id + 1;
        }
    }
    std::size_t i = HashBytes(genre) & (genreSlots_.size() - 1);
    for (; genreSlots_[i] != 0; i = (i + 1) & (genreSlots_.size() - 1))
        if (GenreText(genreSlots_[i] - 1) == genre) return lastGenre_ = genreSlots_[i] - 1;
    Genre g{};
    g.text = static_cast<uint32_t>(genreTexts_.size());
    g.length = static_cast<uint16_t>(genre.size());
    genreTexts_.append(genre);
    g.folded = static_cast<uint32_t>(genreFolded_.size());
    genreFolded_.resize(g.folded + 2 * genre.size() + 2);
    const bool mayBeCut = width > 0 && genre.size() >= static_cast<std::size_t>(width);
    g.foldedLength = static_cast<uint16_t>(FoldText(genre, mayBeCut, genreFolded_.data() + g.folded).bytes);
    genreFolded_.resize(g.folded + g.foldedLength);
    genres_.push_back(g);
    genreSlots_[i] = count + 1;
    return lastGenre_ = count;
}

std::vector<std::string_view> WordIndex::GenreSpellings() const {
    std::vector<std::string_view> spellings;
    for (uint32_t g = 0; g < genres_.size(); ++g)
        if (genres_[g].length > 0) spellings.push_back(GenreText(g));
    return spellings;
}

WordIndex::Entry WordIndex::MakeEntry(int32_t record, const DiscText& disc, uint32_t& genre) {
    const std::string_view title = disc.title.substr(0, kMaxFieldBytes);
    const std::string_view location = disc.location.substr(0, kMaxFieldBytes);
    Entry e{};
    e.record = record;
    e.flags = disc.deleted ? kDeleted : 0;
    e.text = static_cast<uint32_t>(texts_.size());
    texts_.resize(texts_.size() + title.size() + location.size());
    // An empty text may have no bytes at all to copy from.
    if (!title.empty()) std::memcpy(texts_.data() + e.text, title.data(), title.size());
    if (!location.empty()) std::memcpy(texts_.data() + e.text + title.size(), location.data(), location.size());
    e.titleLength = static_cast<uint16_t>(title.size());
    e.locationLength = static_cast<uint16_t>(location.size());
    genre = GenreId(disc.genre.substr(0, kMaxFieldBytes), disc.genreWidth);
    const char first = location.empty() ? '\0' : Capital(location.front());
    e.box = first >= 'A' && first <= 'Z' ? first : '\0';
    const std::size_t folded = foldedUsed_;
    if (FoldField(title, disc.titleWidth)) e.flags |= kJoined;
    e.keyBegin = static_cast<uint8_t>(KeyBegin(folded_.data() + folded));
    return e;
}

void WordIndex::Add(int32_t record, const DiscText& disc) {
    if (record < 0) return;
    const auto index = static_cast<uint32_t>(entries_.size());
    uint32_t genre = 0;
    entries_.push_back(MakeEntry(record, disc, genre));
    const auto titleEnd = static_cast<uint32_t>(foldedUsed_);
    FoldField(disc.location.substr(0, kMaxFieldBytes), disc.locationWidth);
    spans_.push_back({titleEnd, static_cast<uint32_t>(foldedUsed_)});
    genreOf_.push_back(genre);
    const auto at = static_cast<std::size_t>(record);
    if (entryOfRecord_.size() <= at) entryOfRecord_.resize(at + 1, 0);
    if (const uint32_t old = entryOfRecord_[at]; old != 0) entries_[old - 1].flags |= kReplaced;
    entryOfRecord_[at] = index + 1;
}

// Eight bytes of the sort key from `offset` on (joins left out), as a
// number that orders like them; a key that ends sorts first.
uint64_t WordIndex::KeyChunk(uint32_t entry, std::size_t offset) const {
    const Entry& e = entries_[entry];
    const char* at = folded_.data() + FoldedBegin(entry) + e.keyBegin;
    const char* end = folded_.data() + spans_[entry].titleEnd - 1;   // the terminator
    uint64_t chunk = 0;
    int taken = 0;
    if (!(e.flags & kJoined)) {
        // Most titles: the key is the folded bytes themselves.
        for (at += std::min<std::size_t>(offset, static_cast<std::size_t>(end - at)); at < end && taken < 8; ++at, ++taken)
            chunk = chunk << 8 | KeyByte(*at);
    } else {
        for (std::size_t skipped = 0; at < end && taken < 8; ++at) {
            if (*at == kJoin) continue;
            if (skipped < offset) {
                ++skipped;
                continue;
            }
            chunk = chunk << 8 | KeyByte(*at);
            ++taken;
        }
    }
    return taken == 0 ? 0 : chunk << (8 * (8 - taken));
}

bool WordIndex::RanksBefore(uint32_t a, uint32_t b) const {
    for (std::size_t offset = 0;; offset += 8) {
        const uint64_t p = KeyChunk(a, offset), q = KeyChunk(b, offset);
        if (p != q) return p < q;
        if (p == 0) return entries_[a].record < entries_[b].record;   // both keys have ended
    }
}

// Sorts items whose keys agree before `offset`: by the next eight bytes,
// then each run that agrees on those too by the bytes after them; items
// whose keys have ended alike by record number.
void WordIndex::SortRun(KeyItem* first, KeyItem* last, std::size_t offset) const {
    bool ended = true;
    for (KeyItem* item = first; item != last; ++item) {
        item->key[0] = KeyChunk(item->entry, offset);
        ended = ended && item->key[0] == 0;
    }
    if (ended) {
        std::sort(first, last, [this](const KeyItem& a, const KeyItem& b) {
            return entries_[a.entry].record < entries_[b.entry].record;
        });
        return;
    }
    std::sort(first, last, [](const KeyItem& a, const KeyItem& b) { return a.key[0] < b.key[0]; });
    for (KeyItem* run = first; run != last;) {
        KeyItem* next = run + 1;
        while (next != last && next->key[0] == run->key[0]) ++next;
        if (next - run > 1) SortRun(run, next, offset + 8);
        run = next;
    }
}

void WordIndex::Finish() {
    // Rank order: by the first 24 key bytes, read in one pass over the
    // folded titles in the order they lie, which settles nearly all of it
    // without reaching into the titles again; then each run of equal first
    // bytes by the bytes after them.
    BulkVector<KeyItem> items;
    items.reserve(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i)
        if (!(entries_[i].flags & kReplaced))
            items.push_back({{KeyChunk(i, 0), KeyChunk(i, 8), KeyChunk(i, 16)}, i});
    // The first eight bytes by a radix sort (a pass per byte that differs),
    // then each run that shares them by the next sixteen.
    BulkVector<KeyItem> spare(items.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (const KeyItem& item : items) ++start[((item.key[0] >> shift) & 0xFF) + 1];
        if (std::find(start.begin(), start.end(), items.size()) != start.end()) continue;
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (const KeyItem& item : items) spare[start[(item.key[0] >> shift) & 0xFF]++] = item;
        items.swap(spare);
    }
    auto runs = [&](auto&& same, auto&& sortRun) {
        for (std::size_t run = 0; run < items.size();) {
            std::size_t next = run + 1;
            while (next < items.size() && same(items[next], items[run])) ++next;
            if (next - run > 1) sortRun(items.data() + run, items.data() + next);
            run = next;
        }
    };
    runs([](const KeyItem& a, const KeyItem& b) { return a.key[0] == b.key[0]; },
         [](KeyItem* first, KeyItem* last) {
             std::sort(first, last, [](const KeyItem& a, const KeyItem& b) {
                 return a.key[1] != b.key[1] ? a.key[1] < b.key[1] : a.key[2] < b.key[2];
             });
         });
    runs([](const KeyItem& a, const KeyItem& b) { return a.key == b.key; },
         [this](KeyItem* first, KeyItem* last) { SortRun(first, last, 24); });
    order_.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order_[i] = items[i].entry;
    finished_ = true;
    ++generation_;
}

int64_t WordIndex::PlaceOf(int32_t record) const {
    if (record < 0 || static_cast<std::size_t>(record) >= entryOfRecord_.size()) return -1;
    return static_cast<int64_t>(entryOfRecord_[static_cast<std::size_t>(record)]) - 1;
}

// ---- Keeping it current ----------------------------------------------------------

void WordIndex::Put(int32_t record, const DiscText& disc) {
    ++generation_;
    if (!finished_ || record < 0) {
        Add(record, disc);
        return;
    }
    // The record's old entry stays where its words are, out of the order.
    if (const int64_t old = PlaceOf(record); old >= 0) {
        const auto at = std::find(order_.begin(), order_.end(), static_cast<uint32_t>(old));
        if (at != order_.end()) order_.erase(at);
    }
    Add(record, disc);
    const auto entry = static_cast<uint32_t>(entries_.size() - 1);
    order_.insert(std::partition_point(order_.begin(), order_.end(),
                                       [&](uint32_t other) { return RanksBefore(other, entry); }),
                  entry);
}

void WordIndex::SetDeleted(int32_t record, bool deleted) {
    const int64_t entry = PlaceOf(record);
    if (entry < 0) return;
    uint8_t& flags = entries_[static_cast<std::size_t>(entry)].flags;
    flags = static_cast<uint8_t>(deleted ? (flags | kDeleted) : (flags & ~kDeleted));
    ++generation_;
}

// ---- Looking up ------------------------------------------------------------------

IndexedDisc WordIndex::Disc(uint32_t place) const {
    if (place >= entries_.size()) return {};
    const Entry& e = entries_[place];
    const char* text = texts_.data() + e.text;
    return {e.record, {text, e.titleLength}, GenreText(genreOf_[place]), {text + e.titleLength, e.locationLength},
            (e.flags & kDeleted) != 0};
}

WordMatches WordIndex::Search(std::string_view text, const WordFilter& filter) const {
    WordMatches result;
    result.generation = generation_;
    const std::vector<std::string> query = QueryWords(text);
    const std::size_t count = entries_.size();
    // Per entry: 0 no match, 1 a match needing the genre or the location,
    // 3 a match by the title alone.
    verdict_.assign(count, 3);
    // Up to 64 typed words at a time, one bit each.
    for (std::size_t first = 0; first < query.size(); first += 64) {
        const std::size_t words = std::min<std::size_t>(64, query.size() - first);
        const uint64_t all = words == 64 ? ~uint64_t{0} : (uint64_t{1} << words) - 1;
        inTitle_.assign(count, 0);
        inOther_.assign(count, 0);
        inGenre_.assign(genres_.size(), 0);
        for (std::size_t w = 0; w < words; ++w) {
            const uint64_t bit = uint64_t{1} << w;
            std::string typed = query[first + w];
            typed[0] = static_cast<char>(typed[0] | kWordStart);
            // Every word that begins with the typed word; the entries are in
            // the order of their folded words, so one pass finds each one's
            // entry.
            const char* base = folded_.data();
            const char* end = base + foldedUsed_;
            std::size_t entry = 0;
            for (const char* at = base; at < end; ++at) {
                at = static_cast<const char*>(std::memchr(at, typed[0], static_cast<std::size_t>(end - at)));
                if (at == nullptr) break;
                if (!WordBegins(at, typed)) continue;
                const auto offset = static_cast<uint32_t>(at - base);
                while (spans_[entry].end <= offset) ++entry;
                (offset < spans_[entry].titleEnd ? inTitle_ : inOther_)[entry] |= bit;
            }
            for (std::size_t g = 0; g < genres_.size(); ++g)
                if (HasWordStartingWith(genreFolded_.data() + genres_[g].folded, genres_[g].foldedLength, typed))
                    inGenre_[g] |= bit;
        }
        for (std::size_t e = 0; e < count; ++e) {
            if (inTitle_[e] == all) continue;
            verdict_[e] &= (inTitle_[e] | inOther_[e] | inGenre_[genreOf_[e]]) == all ? 1 : 0;
        }
    }

    const char box = Capital(filter.box);
    std::vector<uint8_t> genreAllowed(genres_.size(), 1);
    if (!filter.genre.empty())
        for (uint32_t g = 0; g < genres_.size(); ++g) genreAllowed[g] = SameNoCase(GenreText(g), filter.genre);
    const bool filtered = filter.deletedOnly || box != '\0' || !filter.genre.empty();
    std::vector<uint32_t> others;
    for (const uint32_t entry : order_) {
        const uint8_t verdict = verdict_[entry];
        if (verdict == 0) continue;
        if (filtered) {
            const Entry& e = entries_[entry];
            if (filter.deletedOnly && !(e.flags & kDeleted)) continue;
            if (box != '\0' && e.box != box) continue;
            if (!genreAllowed[genreOf_[entry]]) continue;
        }
        (verdict == 3 ? result.discs : others).push_back(entry);
    }
    result.titleMatches = result.discs.size();
    result.discs.insert(result.discs.end(), others.begin(), others.end());
    return result;
}

}  // namespace shelfmate
