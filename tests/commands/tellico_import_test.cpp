// The Tellico importer on files Tellico wrote, and on damaged and hostile
// ones: each refused with a message, never a crash or a huge allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "tellico_import.h"
#include "tellico_zip.h"
#include "transfer_fixture.h"

namespace {

using shelfmate::ImportLimits;
using shelfmate::TellicoImporter;
using transfer_test::Lines;

// Reads a file from the tellico fixtures folder as raw bytes.
std::string Fixture(const std::string& name) {
    return transfer_test::ReadFile(xbtest::FixturePath("tellico/" + name));
}

// "borrower|loan date|due date|note @ title" per loan.
std::vector<std::string> LoanLines(const shelfmate::ImportReading& reading) {
    std::vector<std::string> lines;
    // `loan.disc` is an index into `reading.discs`. The joined text is converted from the
    // catalogue's single-byte encoding to UTF-8 so it compares with the literals.
    for (const auto& loan : reading.loans)
        lines.push_back(xb::AnsiToUtf8(loan.borrower + "|" + loan.loanDate + "|" + loan.dueDate + "|" + loan.note +
                                       " @ " + reading.discs[loan.disc].title));
    return lines;
}

// Discs as read, before any import step: locations keep their form in the file ("A2", "c4"), and
// missing genres or locations stay empty.
const std::vector<std::string> kSmallCollection = {
    "Amélie|Comedy|A01", "Pokémon: The First Movie|Animation|A2", "Ça|Horror|A03", "Smørrebrød|Documentary|A04",
    "Crouching Tiger, Hidden Dragon|Action|A05", "Say \"Cheese\" Please|Comedy|A06",
    "Cats & Dogs <Special Edition>|Comedy|A07", "The Godfather|Crime|B10", "Solaris|Science Fiction|B01",
    "Solaris|Science Fiction|B02", "Home Movies Summer 1999||B03", "Casablanca|Drama|B04",
    "Metropolis|Science Fiction|B05", "Spirited Away|Animation|B06", "Léon|Crime|B07", "Schindler's List|Drama|B08",
    "Dr. Strangelove or: How I Learned to Stop Worrying|Comedy|B09", "The Sound of Music|Musical|C01",
    "Alien|Horror|C02", "Jaws|Thriller|C03", "Toy Story|Animation|c4", "Rear Window|Mystery|C05", "Heat|Action|C06",
    "Unlabelled Disc|Documentary|", "Wedding Video||"};

TEST(TellicoImport, ReadsTheZippedCollectionAndItsXmlAlike) {
    // The zipped .tc and the plain XML of the same collection must give the same discs, loans and
    // notes.
    for (const char* name : {"videos-small.tc", "videos-small.xml"}) {
        const auto reading = TellicoImporter().Read(Fixture(name), ImportLimits{});
        EXPECT_EQ(Lines(reading), kSmallCollection) << name;
        EXPECT_EQ(LoanLines(reading),
                  (std::vector<std::string>{"Anna Berg|2026-11-03|2026-11-17| @ Ça",
                                            "Anna Berg|2026-11-20|2027-01-08|with the kids @ Spirited Away",
                                            "Jörg Müller|2026-10-01|2026-10-15|overdue @ The Godfather"}))
            << name;
        EXPECT_EQ(reading.notes, (std::vector<std::string>{"16 entries with more than one genre: the first genre kept",
                                                           "3 other fields left out (medium, year, cover)",
                                                           "1 cover left out"}))
            << name;
        // Index 16 is the 17th entry, the long Dr. Strangelove title. It is marked as cut, and its
        // `where` counts entries from 1.
        EXPECT_TRUE(reading.discs[16].titleCut);
        EXPECT_EQ(reading.discs[16].where, "entry 17");
    }
    EXPECT_EQ(TellicoImporter().Read(Fixture("videos-small.tc"), ImportLimits{}).description,
              "Tellico video collection \"My Videos\", zipped (.tc)");
    // A collection with no entries is not an error.
    const auto empty = TellicoImporter().Read(Fixture("videos-empty.tc"), ImportLimits{});
    EXPECT_TRUE(empty.error.empty()) << empty.error;
    EXPECT_TRUE(empty.discs.empty());
}

// Wraps `collection` in a tellico root element carrying the namespace and `root`'s attributes,
// syntax version 11 by default.
std::string Xml(const std::string& collection, const std::string& root = "syntaxVersion=\"11\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tellico xmlns=\"http://periapsis.org/tellico/\" " + root +
           ">" + collection + "</tellico>\n";
}

TEST(TellicoImport, RefusesWhatIsNotAVideoCollectionOrIsDamaged) {
    const std::string tc = Fixture("videos-small.tc");
    std::string crcBroken = tc;
    crcBroken[60] = static_cast<char>(crcBroken[60] ^ 0x55);   // inside tellico.xml's deflated bytes
    // Sound deflated bytes under a wrong checksum (local header and
    // directory alike): the whole document reads, only the end of the
    // member shows the damage.
    std::string checksumWrong = tc;
    // In the zip layout, the CRC-32 sits at offset 14 of a local header and offset 16 of a
    // central-directory entry. Both are changed, so the two records agree with each other but not
    // with the data.
    checksumWrong[14] = static_cast<char>(checksumWrong[14] ^ 0x01);
    checksumWrong[checksumWrong.find(std::string("PK\x01\x02", 4)) + 16] ^= 0x01;
    // A member whose directory entries claim 100 kB (a harmless ratio)
    // while it inflates to 1 MB.
    std::string lying = shelfmate::MakeZip({{"tellico.xml", std::string(1 << 20, ' ')}});
    // Writes 100000 as four little-endian bytes at `at`. Offset 22 of the local header and offset
    // 24 of the directory entry are the uncompressed-size fields.
    auto putSize = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) lying[at + i] = static_cast<char>((100000 >> (8 * i)) & 0xFF);
    };
    putSize(22);                                     // local header
    putSize(lying.find(std::string("PK\x01\x02", 4)) + 24);   // central directory
    std::string deep = "<collection type=\"3\"><entry id=\"1\"><title>";
    // 100 nested <b> elements inside a title, more than the 64 the reader allows.
    for (int i = 0; i < 100; ++i) deep += "<b>";
    const struct {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"a book collection", Fixture("books-small.tc"),
         "This is a Tellico book collection (type 2); only video collections (type 3) can be imported into the disc "
         "catalogue."},
        {"neither zip nor XML", "Title,Genre\nHeat,Action\n",
         "This is not a Tellico file: neither its zipped collection (.tc) nor its XML."},
        {"a zip cut short", tc.substr(0, tc.size() / 2),
         "The zip archive is damaged or cut short (Not a zip archive)."},
        {"a damaged member", crcBroken,
         "\"tellico.xml\" is damaged in the zip archive (Zlib error: data error)."},
        {"a member whose checksum is wrong", checksumWrong,
         "\"tellico.xml\" is damaged in the zip archive (CRC error)."},
        {"a zip without tellico.xml", shelfmate::MakeZip({{"notes.txt", "hello"}}),
         "The zip archive holds no \"tellico.xml\": it is not a Tellico collection."},
        {"a member named outside the archive", shelfmate::MakeZip({{"tellico.xml", Xml("")}, {"../../.bashrc", "x"}}),
         "The zip archive names a member outside itself (\"../../.bashrc\"); it is not read."},
        {"a zip bomb", shelfmate::MakeZip({{"tellico.xml", std::string(20 << 20, ' ')}}),
         "\"tellico.xml\" would unpack to more than 200 times its packed size, as only a zip bomb does; it is not "
         "read."},
        {"a member that inflates past the size it declares", lying,
         "\"tellico.xml\" is damaged in the zip archive (its size is not the one recorded)."},
        {"a newer syntax", Xml("<collection type=\"3\"/>", "syntaxVersion=\"99\""),
         "The file was written by a newer Tellico (syntax version 99); this program reads versions up to 11."},
        {"another root", "<?xml version=\"1.0\"?><html><body/></html>",
         "This is not a Tellico file: its XML starts with <html>."},
        {"no collection", Xml(""), "The Tellico file holds no collection."},
        {"XML cut short", Xml("<collection type=\"3\"><entry id=\"1\"><title>Heat</title>").substr(0, 120),
         "The XML is damaged at line 2, column 81 (Premature end of document.)."},
        {"entities of its own (the billion laughs)",
         "<?xml version=\"1.0\"?><!DOCTYPE tellico [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
         "<tellico><collection type=\"3\"><entry id=\"1\"><title>&b;</title></entry></collection></tellico>",
         "The XML declares entities of its own, which a Tellico file never does; it is not read."},
        {"nesting past the limit", Xml(deep), "The XML nests elements more than 64 deep, which a Tellico file never "
                                              "does; it is not read."},
    };
    // Every refusal must also return no discs and no loans.
    for (const auto& c : cases) {
        const auto reading = TellicoImporter().Read(c.bytes, ImportLimits{});
        EXPECT_EQ(reading.error, c.error) << c.what;
        EXPECT_TRUE(reading.discs.empty() && reading.loans.empty()) << c.what;
    }
}

TEST(TellicoImport, ZipLimitsAreCheckedBeforeInflating) {
    const std::string tc = Fixture("videos-small.tc");
    ImportLimits small;
    small.zipEntryBytes = 10000;
    // The member declares 15738 bytes, which is above the 10000 limit. The refusal therefore comes
    // from the declared size, before anything is inflated.
    EXPECT_EQ(TellicoImporter().Read(tc, small).error,
              "\"tellico.xml\" would unpack to 15738 bytes, more than 10000 bytes; it is not read.");
    ImportLimits few;
    // The fixture archive holds two members, so a limit of one refuses it.
    few.zipEntries = 1;
    EXPECT_EQ(TellicoImporter().Read(tc, few).error,
              "The zip archive holds 2 members, more than a collection ever has (1).");
}

TEST(TellicoImport, EntriesAndLoansOutsideTheRules) {
    // A field titled LOCATION under another name ("box") supplies the location "a5". Entry 2's
    // title contains Ł, and entry 3's title has surrounding blanks and uses the nested genres
    // form. The loans cover these cases: an unreadable date, a second loan of entry 1, a loan of
    // the refused entry, one for the absent entry 9, and a borrower whose name contains Ł.
    const std::string collection =
        "<collection type=\"3\" title=\"Mine\"><fields><field name=\"box\" title=\"LOCATION\"/></fields>"
        "<entry id=\"1\"><title>Heat</title><genre>Action</genre><box>a5</box></entry>"
        "<entry id=\"2\"><title>\xC5\x81\xC3\xB3" "d\xC5\xBA</title></entry>"
        "<entry id=\"3\"><title>  Jaws \n</title><genres><genre>Thriller</genre></genres></entry>"
        "</collection>"
        "<borrowers><borrower name=\"Anna\"><loan entryRef=\"1\" loanDate=\"yesterday\">n</loan>"
        "<loan entryRef=\"1\"/><loan entryRef=\"2\"/><loan entryRef=\"9\"/></borrower>"
        "<borrower name=\"\xC5\x81ukasz\"><loan entryRef=\"3\"/></borrower></borrowers>";
    const auto reading = TellicoImporter().Read(Xml(collection), ImportLimits{});
    // The surrounding blanks and newline of "  Jaws \n" are removed. A refused entry stays in the
    // list as a refusal line naming the first character that cannot be stored.
    EXPECT_EQ(Lines(reading), (std::vector<std::string>{"Heat|Action|a5", "Jaws|Thriller|", "refused entry 2: Ł in title"}));
    // Only Anna's first loan of entry 1 survives, and its unreadable loan date becomes empty.
    EXPECT_EQ(LoanLines(reading), std::vector<std::string>{"Anna|||n @ Heat"});
    EXPECT_EQ(reading.notes, (std::vector<std::string>{"the loan of entry 3 left out (Ł in borrower)",
                                                       "1 loan of refused entries left out",
                                                       "1 loan of entries the collection does not hold left out",
                                                       "1 second loan of one entry left out"}));
    EXPECT_EQ(reading.description, "Tellico video collection \"Mine\", XML");
}

// A large collection reaches the reader a piece at a time: a character,
// a value and a tag cut by the end of a piece read as if whole, and an
// entry with the same id as an earlier one keeps the first one's loan.
TEST(TellicoImport, ALargeCollectionReadsWholeAcrossThePiecesItIsReadIn) {
    std::string entries;
    int id = 0;
    // Entries are added until the text reaches 3 × 2^19 = 1572864 bytes, so the XML spans more
    // than one 1 MiB piece.
    while (entries.size() < (3u << 19)) {
        ++id;
        entries += "<entry id=\"" + std::to_string(id) + "\"><title>L\xC3\xA9on " + std::to_string(id) +
                   "</title><genre>Crime</genre></entry>\n";
    }
    // A second entry with id 1, followed by a loan on id 1. The duplicate still becomes a disc,
    // but the loan must go to the first entry with that id.
    const std::string collection = "<collection type=\"3\">" + entries +
                                   "<entry id=\"1\"><title>Again</title></entry></collection><borrowers><borrower "
                                   "name=\"Anna\"><loan entryRef=\"1\"/></borrower></borrowers>";
    // Blanks before the collection move a piece's end (at 1 MB, a multiple
    // of the piece size) onto the first byte of an "é", then onto the
    // middle of a tag.
    const std::size_t piece = 1u << 20;
    // Finds the first "é" lead byte near the end of the first piece, in the XML without extra
    // blanks.
    const std::size_t accent = Xml(collection).find('\xC3', piece - 100);
    ASSERT_LT(accent, piece);
    // The first shift moves that lead byte onto the piece's last byte, splitting the character.
    // The second moves it to piece + 2, which puts the "e" of "<title>" on the piece's last byte,
    // so the tag is split.
    for (const std::size_t shift : {piece - 1 - accent, piece - accent + 2}) {
        const std::string xml = Xml(std::string(shift, ' ') + collection);
        ASSERT_EQ(xml[piece - 1], shift == piece - 1 - accent ? '\xC3' : 'e');   // "<titl|e>"
        const auto reading = TellicoImporter().Read(xml, ImportLimits{});
        ASSERT_TRUE(reading.error.empty()) << reading.error;
        // One disc per generated id, plus the duplicate "Again".
        ASSERT_EQ(reading.discs.size(), static_cast<std::size_t>(id) + 1) << shift;
        EXPECT_EQ(xb::AnsiToUtf8(reading.discs[static_cast<std::size_t>(id) - 1].title),
                  "Léon " + std::to_string(id));
        // Every title before the last must read whole, in the single-byte encoding.
        for (std::size_t i = 0; i < reading.discs.size() - 1; ++i)
            ASSERT_EQ(reading.discs[i].title, "L\xE9on " + std::to_string(i + 1)) << shift;
        EXPECT_EQ(LoanLines(reading), std::vector<std::string>{"Anna||| @ L\xC3\xA9on 1"});
    }
}

// A zipped collection is inflated as the reader goes: it reads as its XML
// does, the progress runs up to the XML's size, and a cancel stops it.
TEST(TellicoImport, AZippedCollectionReadsAsItIsInflatedAndStopsOnCancel) {
    std::string entries;
    for (int id = 1; entries.size() < (1u << 20); ++id)
        entries += "<entry id=\"" + std::to_string(id) + "\"><title>Disc " + std::to_string(id) +
                   "</title><genre>Drama</genre></entry>\n";
    const std::string xml = Xml("<collection type=\"3\">" + entries + "</collection>");
    const std::string tc = shelfmate::MakeZip({{"tellico.xml", xml}});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    // The callback records each (done, total) pair reported while the member is inflated.
    const auto zipped = TellicoImporter().Read(tc, ImportLimits{}, [&](std::uint64_t done, std::uint64_t total) {
        steps.emplace_back(done, total);
    });
    ASSERT_TRUE(zipped.error.empty()) << zipped.error;
    EXPECT_EQ(Lines(zipped), Lines(TellicoImporter().Read(xml, ImportLimits{})));
    ASSERT_GT(steps.size(), 2u);
    // Progress never goes backwards, and it ends with done and total both equal to the XML's byte
    // size.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1].first, steps[i].first);
    EXPECT_EQ(steps.back(), std::make_pair(std::uint64_t{xml.size()}, std::uint64_t{xml.size()}));

    std::atomic<bool> cancel{false};
    // The first progress report sets the flag. The read then stops, reporting cancelled with no
    // error and no discs.
    const auto cancelled =
        TellicoImporter().Read(tc, ImportLimits{}, [&](std::uint64_t, std::uint64_t) { cancel = true; }, &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.error.empty() && cancelled.discs.empty());
}

// A member inflated a piece at a time gives its bytes whole, or its
// damage after the pieces it could give.
TEST(TellicoZip, AMemberStreamGivesItsBytesOrItsDamage) {
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i * 7919) + ",";
    const std::string archive = shelfmate::MakeZip({{"tellico.xml", bytes}});
    // Reads are tested with pieces both smaller and larger than the whole member; the result must
    // be identical.
    for (const std::size_t pieceBytes : {std::size_t{1000}, std::size_t{1} << 20}) {
        shelfmate::ZipMemberStream member;
        std::string error;
        ASSERT_TRUE(member.Open(archive, {"tellico.xml"}, ImportLimits{}, error)) << error;
        EXPECT_EQ(member.Size(), bytes.size());
        std::string whole;
        std::vector<char> piece(pieceBytes);
        // Read returns the number of bytes given, 0 at the end, and −1 with `error` set on damage.
        for (std::int64_t got; (got = member.Read(piece.data(), piece.size(), error)) > 0;)
            whole.append(piece.data(), static_cast<std::size_t>(got));
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(whole, bytes) << pieceBytes;
        EXPECT_EQ(member.Read(piece.data(), piece.size(), error), 0) << "the end stays the end";
    }
    // A member that inflates past the size it declares.
    std::string lying = shelfmate::MakeZip({{"tellico.xml", std::string(1 << 20, ' ')}});
    auto putSize = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) lying[at + i] = static_cast<char>((100000 >> (8 * i)) & 0xFF);
    };
    putSize(22);
    putSize(lying.find(std::string("PK\x01\x02", 4)) + 24);
    shelfmate::ZipMemberStream member;
    std::string error;
    ASSERT_TRUE(member.Open(lying, {"tellico.xml"}, ImportLimits{}, error)) << error;
    std::vector<char> piece(4096);
    std::size_t total = 0;
    std::int64_t got = 0;
    while ((got = member.Read(piece.data(), piece.size(), error)) > 0) total += static_cast<std::size_t>(got);
    EXPECT_EQ(got, -1);
    // The stream never gives more bytes than the size recorded for the member.
    EXPECT_LE(total, 100000u);
    EXPECT_EQ(error, "\"tellico.xml\" is damaged in the zip archive (its size is not the one recorded).");
    // After damage has been reported, every further Read returns −1.
    EXPECT_EQ(member.Read(piece.data(), piece.size(), error), -1) << "damaged stays damaged";
}

}  // namespace
