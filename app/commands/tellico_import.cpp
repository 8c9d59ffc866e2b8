#include "tellico_import.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tellico_export.h"
#include "tellico_zip.h"
#include "transfer_formats.h"
#include "work_memory.h"

namespace shelfmate {

namespace {

const QString kTellicoNamespace = QStringLiteral("http://periapsis.org/tellico/");
constexpr int kNewestSyntax = 11;
constexpr int kVideoCollection = 3;

std::string CollectionTypeName(int type) {
    static const char* const kNames[] = {nullptr,      "custom", "book",  "video", "music",        "bibliography",
                                         "comic book", "wine",   "coin",  "stamp", "trading card", "video game",
                                         "file catalog", "board game"};
    if (type >= 1 && type < static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[type];
    return "unknown";
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool IsIsoDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// UTF-8 of a text of the document; ids and dates are nearly always ASCII,
// narrowed without a QString in between.
void AppendUtf8(std::string& out, QStringView text) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            out.resize(at);
            out += text.toString().toStdString();
            return;
        }
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
}

struct PendingLoan {
    std::string entry;   // the entry's id, UTF-8
    QString borrower;
    std::string loanDate, dueDate;
    QString note;
};

// One pass of the stream reader over the document. Every token goes
// through Next(), which keeps the depth and stops the reading on a damaged
// document, on a limit and on the cancel flag.
class TellicoXmlReader {
public:
    // `next` gives the document's next piece (valid until the next call),
    // false at its end; `total` is its size, for the progress.
    TellicoXmlReader(std::function<bool(QByteArray&)> next, std::uint64_t total, const ImportLimits& limits,
                     ImportReading& reading, const TransferProgress& progress, const std::atomic<bool>* cancel)
        : next_(std::move(next)), limits_(limits), reading_(reading), progress_(progress), cancel_(cancel),
          total_(total) {}

    void Run() {
        bool root = false;
        while (Next()) {
            if (xml_.tokenType() == QXmlStreamReader::DTD && !xml_.entityDeclarations().isEmpty()) {
                Fail("The XML declares entities of its own, which a Tellico file never does; it is not read.");
            } else if (xml_.isStartElement()) {
                if (!Ours() || xml_.name() != QLatin1String("tellico")) {
                    Fail("This is not a Tellico file: its XML starts with <" + xml_.name().toString().toStdString() +
                         ">.");
                    break;
                }
                root = true;
                const int syntax = xml_.attributes().value(QLatin1String("syntaxVersion")).toInt();
                if (syntax > kNewestSyntax) {
                    Fail("The file was written by a newer Tellico (syntax version " + std::to_string(syntax) +
                         "); this program reads versions up to " + std::to_string(kNewestSyntax) + ".");
                    break;
                }
                Children([this] {
                    if (Named("collection")) {
                        if (collections_++ == 0) return ReadCollection();
                    } else if (Named("borrowers")) {
                        return ReadBorrowers();
                    }
                    return Skip();
                });
            }
        }
        if (failed_) return;
        if (!root) {
            Fail("This is not a Tellico file: it holds no <tellico> element.");
            return;
        }
        if (collections_ == 0) {
            Fail("The Tellico file holds no collection.");
            return;
        }
        ResolveLoans();
        Notes();
    }

private:
    // The reader gets the document a piece at a time: given it whole, it
    // would turn all of it into one UTF-16 string at once, twice the size
    // of the file in memory before the first element.
    bool Feed() {
        if (!next_(piece_)) return false;
        xml_.addData(piece_);
        return true;
    }

    // The next token; false at the end of the document and after a failure.
    bool Next() {
        if (failed_ || ended_) return false;
        QXmlStreamReader::TokenType token = xml_.readNext();
        while (token == QXmlStreamReader::Invalid &&
               xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && Feed())
            token = xml_.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (cancel_ != nullptr && cancel_->load()) {
                reading_.cancelled = true;
                failed_ = true;
                return false;
            }
            Fail("The XML is damaged at line " + std::to_string(xml_.lineNumber()) + ", column " +
                 std::to_string(xml_.columnNumber()) + " (" + xml_.errorString().toStdString() + ").");
            return false;
        }
        if (token == QXmlStreamReader::StartElement && ++depth_ > limits_.xmlDepth) {
            Fail("The XML nests elements more than " + std::to_string(limits_.xmlDepth) +
                 " deep, which a Tellico file never does; it is not read.");
            return false;
        }
        if (token == QXmlStreamReader::EndElement) --depth_;
        ended_ = token == QXmlStreamReader::EndDocument;
        return !ended_;
    }

    bool Fail(const std::string& message) {
        if (!failed_) reading_.error = message;
        failed_ = true;
        return false;
    }

    bool Ours() const { return xml_.namespaceUri().isEmpty() || xml_.namespaceUri() == kTellicoNamespace; }
    bool Named(const char* name) const { return Ours() && xml_.name() == QLatin1String(name); }

    // Calls `child` at the start of each child element of the current one;
    // `child` reads its element through its end. Returns at the current
    // element's end; false after a failure.
    template <typename F>
    bool Children(F child) {
        const int level = depth_;
        while (Next()) {
            if (xml_.isStartElement()) {
                if (!child()) return false;
            } else if (xml_.isEndElement() && depth_ < level) {
                return true;
            }
        }
        return false;
    }

    bool Skip() {
        return Children([this] { return Skip(); });
    }

    // The current element's text (nested elements passed over), at most the
    // field limit of it, into `text` (its room kept from value to value).
    void Text(QString& text) {
        const int level = depth_;
        text.resize(0);
        while (Next()) {
            if (xml_.isCharacters()) {
                const auto room = static_cast<qsizetype>(limits_.fieldBytes) - text.size();
                if (room > 0) text += xml_.text().left(room);
            } else if (xml_.isStartElement()) {
                if (!Skip()) break;
            } else if (xml_.isEndElement() && depth_ < level) {
                break;
            }
        }
    }

    QString Text() {
        QString text;
        Text(text);
        return text;
    }

    // Text read into catalogue bytes, as CatalogueText turns UTF-8 into
    // them; plain ASCII, nearly every value, is narrowed without going
    // through UTF-8 first.
    static bool ToCatalogue(const QString& text, std::string& ansi, std::string& offending) {
        ansi.resize(static_cast<std::size_t>(text.size()));
        const ushort* from = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (from[i] >= 0x80) return CatalogueText(text.toStdString(), ansi, offending);
            ansi[static_cast<std::size_t>(i)] = static_cast<char>(from[i]);
        }
        return true;
    }

    bool ReadCollection() {
        const int type = xml_.attributes().value(QLatin1String("type")).toInt();
        if (type != kVideoCollection) {
            const std::string name = CollectionTypeName(type);
            return Fail("This is a Tellico " + name + " collection (type " +
                        xml_.attributes().value(QLatin1String("type")).toString().toStdString() +
                        "); only video collections (type 3) can be imported into the disc catalogue.");
        }
        title_ = xml_.attributes().value(QLatin1String("title")).toString().toStdString();
        return Children([this] {
            if (Named("fields")) return ReadFields();
            if (Named("entry")) return ReadEntry();
            if (Named("images")) {
                return Children([this] {
                    if (Named("image")) ++images_;
                    return Skip();
                });
            }
            return Skip();
        });
    }

    bool ReadFields() {
        return Children([this] {
            if (Named("field")) {
                const QString name = xml_.attributes().value(QLatin1String("name")).toString();
                const QString title = xml_.attributes().value(QLatin1String("title")).toString();
                if (locationField_.isEmpty() && (name.compare(QLatin1String("location"), Qt::CaseInsensitive) == 0 ||
                                                 title.compare(QLatin1String("location"), Qt::CaseInsensitive) == 0))
                    locationField_ = name;
                // Our own export's yes/no field for discs marked for deletion.
                if (name == QLatin1String("marked")) markedField_ = name;
            }
            return Skip();
        });
    }

    bool ReadEntry() {
        if (reading_.discs.size() + reading_.refused.size() >= limits_.rows)
            return Fail("The collection holds more than " + std::to_string(limits_.rows) + " entries.");
        // How the messages name the entry, and how the loans find it.
        std::string where = "entry ";
        {
            const QXmlStreamAttributes attributes = xml_.attributes();
            AppendUtf8(where, attributes.value(QLatin1String("id")));
        }
        QString& title = entryTitle_;
        QString& genre = entryGenre_;
        QString& location = entryLocation_;
        title.resize(0);
        genre.resize(0);
        location.resize(0);
        bool marked = false;
        std::size_t genres = 0;
        auto readGenre = [&] {
            Text(genres++ == 0 ? genre : scratch_);
            return !failed_;
        };
        const bool read = Children([&] {
            // Valid until the next token: read before the element's text.
            const QStringView name = xml_.name();
            if (!Ours()) return Skip();
            if (name == QLatin1String("title")) {
                Text(title);
            } else if (name == QLatin1String("genres")) {
                return Children([&] { return Named("genre") ? readGenre() : Skip(); });
            } else if (name == QLatin1String("genre")) {
                return readGenre();
            } else if (!locationField_.isEmpty() && name == locationField_) {
                Text(location);
            } else if (!markedField_.isEmpty() && name == markedField_) {
                Text(scratch_);
                marked = scratch_ == QLatin1String("true");
            } else {
                if (name == QLatin1String("cover")) ++covers_;
                // Tellico's own bookkeeping is no loss: the ids, the dates
                // of change, and "loaned", which the loans carry.
                static const std::set<QString> kBookkeeping = {QStringLiteral("id"), QStringLiteral("cdate"),
                                                               QStringLiteral("mdate"), QStringLiteral("loaned")};
                const QString field = name.toString();
                if (!kBookkeeping.count(field) && otherFields_.insert(field.toStdString()).second)
                    otherFieldOrder_.push_back(field.toStdString());
                return Skip();
            }
            return !failed_;
        });
        if (!read) return false;
        if (genres > 1) ++entriesWithMoreGenres_;

        std::string& ansiTitle = ansiTitle_;
        std::string& ansiGenre = ansiGenre_;
        std::string& ansiLocation = ansiLocation_;
        std::string offending;
        std::string reason;
        if (!ToCatalogue(title, ansiTitle, offending)) reason = offending + " in title";
        else if (!ToCatalogue(genre, ansiGenre, offending)) reason = offending + " in genre";
        else if (!ToCatalogue(location, ansiLocation, offending)) reason = offending + " in location";
        if (!reason.empty()) {
            reading_.refused.push_back({std::move(where), reason});
        } else {
            ImportedDisc disc;
            PutTitleAndGenre(disc, ansiTitle, ansiGenre);
            disc.location = CleanValue(ansiLocation);
            disc.marked = marked;
            disc.where = std::move(where);
            reading_.discs.push_back(std::move(disc));
        }
        if (++entryCount_ % 256 == 0) {
            if (cancel_ != nullptr && cancel_->load()) {
                reading_.cancelled = true;
                failed_ = true;
                return false;
            }
            if (progress_) progress_(static_cast<std::uint64_t>(xml_.characterOffset()), total_);
        }
        return true;
    }

    bool ReadBorrowers() {
        return Children([this] {
            if (!Named("borrower")) return Skip();
            const QString borrower = xml_.attributes().value(QLatin1String("name")).toString();
            return Children([&] {
                if (!Named("loan")) return Skip();
                if (loans_.size() >= limits_.rows) return Fail("The collection holds more loans than entries.");
                PendingLoan loan;
                AppendUtf8(loan.entry, xml_.attributes().value(QLatin1String("entryRef")));
                loan.borrower = borrower;
                loan.loanDate = xml_.attributes().value(QLatin1String("loanDate")).toString().toStdString();
                loan.dueDate = xml_.attributes().value(QLatin1String("dueDate")).toString().toStdString();
                loan.note = Text();
                loans_.push_back(std::move(loan));
                return !failed_;
            });
        });
    }

    // Loans point at entries by id; the collection comes first in the file,
    // but nothing is lost should a writer put the borrowers before it.
    void ResolveLoans() {
        if (loans_.empty()) return;
        // The entries by id (the first of an id), from the names the
        // reading gives them: "entry " and the id.
        constexpr std::size_t kPrefix = sizeof "entry " - 1;
        std::unordered_map<std::string_view, std::size_t> entries;
        entries.reserve(reading_.discs.size());
        for (std::size_t i = 0; i < reading_.discs.size(); ++i)
            entries.emplace(std::string_view(reading_.discs[i].where).substr(kPrefix), i);
        std::unordered_set<std::string_view> refusedEntries;
        for (const RefusedRow& row : reading_.refused) refusedEntries.insert(std::string_view(row.where).substr(kPrefix));
        std::set<std::size_t> lent;
        std::size_t ofRefused = 0, ofMissing = 0, twice = 0;
        for (const PendingLoan& pending : loans_) {
            const auto found = entries.find(pending.entry);
            if (found == entries.end()) {
                ++(refusedEntries.count(pending.entry) ? ofRefused : ofMissing);
                continue;
            }
            if (!lent.insert(found->second).second) {
                ++twice;
                continue;
            }
            ImportedLoan loan;
            loan.disc = found->second;
            std::string offending;
            std::string what;
            if (!CatalogueText(pending.borrower.toStdString(), loan.borrower, offending)) what = "borrower";
            else if (!CatalogueText(pending.note.toStdString(), loan.note, offending)) what = "note";
            if (!what.empty()) {
                reading_.notes.push_back("the loan of entry " + pending.entry + " left out (" +
                                           offending + " in " + what + ")");
                continue;
            }
            loan.borrower = CleanValue(loan.borrower);
            loan.note = CleanValue(loan.note);
            loan.loanDate = IsIsoDate(pending.loanDate) ? pending.loanDate : std::string();
            loan.dueDate = IsIsoDate(pending.dueDate) ? pending.dueDate : std::string();
            reading_.loans.push_back(std::move(loan));
        }
        if (ofRefused > 0) reading_.notes.push_back(Counted(ofRefused, "loan", "loans") + " of refused entries left out");
        if (ofMissing > 0)
            reading_.notes.push_back(Counted(ofMissing, "loan", "loans") + " of entries the collection does not hold left out");
        if (twice > 0) reading_.notes.push_back(Counted(twice, "second loan", "second loans") + " of one entry left out");
    }

    void Notes() {
        std::vector<std::string>& notes = reading_.notes;
        if (entriesWithMoreGenres_ > 0)
            notes.push_back(Counted(entriesWithMoreGenres_, "entry", "entries") +
                            " with more than one genre: the first genre kept");
        if (locationField_.isEmpty())
            notes.push_back("no Location field in the collection: every disc gets a free slot");
        if (!otherFieldOrder_.empty()) {
            std::string names;
            for (std::size_t i = 0; i < otherFieldOrder_.size() && i < 6; ++i)
                names += (i ? ", " : "") + otherFieldOrder_[i];
            if (otherFieldOrder_.size() > 6) names += ", ...";
            notes.push_back(Counted(otherFieldOrder_.size(), "other field", "other fields") + " left out (" + names + ")");
        }
        if (covers_ > 0) notes.push_back(Counted(covers_, "cover", "covers") + " left out");
        if (collections_ > 1) notes.push_back(Counted(collections_ - 1, "further collection", "further collections") + " left out");
        if (progress_) progress_(total_, total_);
    }

    std::function<bool(QByteArray&)> next_;
    QByteArray piece_;
    QXmlStreamReader xml_;
    const ImportLimits& limits_;
    ImportReading& reading_;
    const TransferProgress& progress_;
    const std::atomic<bool>* cancel_;
    std::uint64_t total_;
    int depth_ = 0;
    bool failed_ = false;
    bool ended_ = false;

    std::size_t collections_ = 0;
    std::string title_;
    QString locationField_;
    QString markedField_;
    std::vector<PendingLoan> loans_;
    std::size_t entryCount_ = 0;
    std::size_t entriesWithMoreGenres_ = 0;
    std::size_t covers_ = 0;
    std::size_t images_ = 0;
    std::set<std::string> otherFields_;
    std::vector<std::string> otherFieldOrder_;
    // One entry's values, kept from entry to entry for their room.
    QString entryTitle_, entryGenre_, entryLocation_, scratch_;
    std::string ansiTitle_, ansiGenre_, ansiLocation_;

public:
    const std::string& CollectionTitle() const { return title_; }
};

// The pieces the reader is fed: small enough that the reader's own
// buffers (the piece and its UTF-16 text) stay in the heap's reused memory
// rather than fresh pages, large enough that feeding costs nothing.
constexpr std::size_t kPieceBytes = 32 << 10;

}  // namespace

ImportReading TellicoImporter::Read(const std::string& bytes, const ImportLimits& limits,
                                    const TransferProgress& progress, const std::atomic<bool>* cancel) const {
    ImportReading reading;
    const bool zipped = bytes.rfind("PK\x03\x04", 0) == 0 || bytes.rfind("PK\x05\x06", 0) == 0;
    ZipMemberStream member;
    std::string zipError;
    std::vector<char> inflated;
    std::function<bool(QByteArray&)> next;
    std::uint64_t total = bytes.size();
    if (zipped) {
        // Inflated as the reader asks for it: the collection never stands
        // unpacked whole in memory.
        if (!member.Open(bytes, {"tellico.xml", "bookcase.xml"}, limits, reading.error)) return reading;
        total = member.Size();
        inflated.resize(kPieceBytes);
        next = [&](QByteArray& piece) {
            const std::int64_t got = member.Read(inflated.data(), inflated.size(), zipError);
            if (got <= 0) return false;
            // A copy of its own: the buffer is filled again for the next piece.
            piece = QByteArray(inflated.data(), static_cast<qsizetype>(got));
            return true;
        };
    } else {
        std::size_t first = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
        while (first < bytes.size() && (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\r' ||
                                         bytes[first] == '\n'))
            ++first;
        if (first >= bytes.size() || bytes[first] != '<') {
            reading.error = "This is not a Tellico file: neither its zipped collection (.tc) nor its XML.";
            return reading;
        }
        std::size_t fed = 0;
        next = [&bytes, fed](QByteArray& piece) mutable {
            if (fed >= bytes.size()) return false;
            const std::size_t size = std::min(kPieceBytes, bytes.size() - fed);
            piece = QByteArray::fromRawData(bytes.data() + fed, static_cast<qsizetype>(size));
            fed += size;
            return true;
        };
    }
    // Room for the entries the size suggests (our own export writes about
    // 160 bytes an entry, Tellico more), so that the list of a large
    // collection is not copied to fresh memory as it grows; pages never
    // filled cost nothing. A huge file gets no more than half a million
    // ahead of its entries.
    constexpr std::uint64_t kEntriesAhead = 1 << 19;
    reading.discs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({total / 160, limits.rows, kEntriesAhead})));
    xb::AdviseLargePages(reading.discs.data(), reading.discs.capacity() * sizeof(ImportedDisc));
    TellicoXmlReader reader(std::move(next), total, limits, reading, progress, cancel);
    reader.Run();
    if (zipped && !reading.cancelled) {
        // The rest of the member too, whatever the XML did: a damaged
        // archive is reported as such, not as the XML it cut short, and
        // what follows the document is checked as before.
        while (member.Read(inflated.data(), inflated.size(), zipError) > 0) {
        }
        if (!zipError.empty()) reading.error = zipError;
    }
    if (!reading.error.empty() || reading.cancelled) {
        ImportReading refused = RefusedReading(reading.error);
        refused.cancelled = reading.cancelled;
        return refused;
    }
    reading.description = std::string("Tellico video collection") +
                          (reader.CollectionTitle().empty() ? "" : " \"" + reader.CollectionTitle() + "\"") +
                          (zipped ? ", zipped (.tc)" : ", XML");
    return reading;
}

void RegisterTellicoFormats() {
    RegisterTransferFormat({"tellico", "Tellico", "Tellico collections (*.tc *.xml)", ".tc",
                            [] { return std::unique_ptr<Importer>(new TellicoImporter); },
                            [] { return std::unique_ptr<Exporter>(new TellicoExporter); }});
}

}  // namespace shelfmate
