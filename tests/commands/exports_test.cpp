// The phone list and the HTML list, compared byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "catalogue_backup.h"
#include "catalogue_fixture.h"
#include "fault_points.h"
#include "html_list_export.h"
#include "phone_list_export.h"
#include "text_file.h"
#include "durable_files.h"
#include "xbase.h"

namespace {

using shelfmate_test::CatalogueTest;
using shelfmate_test::Disc;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExportsTest : public CatalogueTest {};

TEST_F(ExportsTest, PhoneListOfAnEmptyCatalogueIsTheHeadingLine) {
    Load();
    const std::string path = shelfmate::ExportPhoneList(catalogue_->Table());
    EXPECT_EQ(path, (std::filesystem::current_path() / "Documents" / "videos.txt").string());
    EXPECT_EQ(FileText(path), "TITLE\tGENRE\tLOCATION\r\n");
}

TEST_F(ExportsTest, PhoneListLinesInTheCurrentOrderWithTheOrderAndPositionKept) {
    Load({{"Zorro  the  Fox", "Western", "A02"},
          {"", "Drama", "A03"},
          {"Alien", "", "B01", true},
          {"Jaws", "Thriller", ""}});
    tz::TTzDbf& table = catalogue_->Table();
    // An old file in an existing folder is replaced.
    std::filesystem::create_directory("Documents");
    std::ofstream("Documents/videos.txt") << "old and longer than the new file will be ......................";
    table.Last();
    const int32_t record = table.RecNo();
    const std::string path = shelfmate::ExportPhoneList(table);
    EXPECT_EQ(FileText(path),
              "TITLE\tGENRE\tLOCATION\r\n"
              " \tDrama\tA03\r\n"
              "Alien\t\tB01\r\n"
              "Jaws\tThriller\t\r\n"
              "Zorro  the  Fox\tWestern\tA02\r\n");
    EXPECT_EQ(table.RecNo(), record);
    EXPECT_EQ(table.CurrentOrder(), 1);
    EXPECT_FALSE(table.ControlsDisabled());

    catalogue_->SetSearchType(shelfmate::SearchType::Location);
    table.First();
    shelfmate::ExportPhoneList(table);
    EXPECT_EQ(FileText(path),
              "TITLE\tGENRE\tLOCATION\r\n"
              "Jaws\tThriller\t\r\n"
              "Zorro  the  Fox\tWestern\tA02\r\n"
              " \tDrama\tA03\r\n"
              "Alien\t\tB01\r\n");
    EXPECT_EQ(table.CurrentOrder(), 2);
    EXPECT_EQ(CurrentTitle(), "Jaws");
}

TEST_F(ExportsTest, PhoneListLeavesMemoFieldsOut) {
    tz::TTzDbf table;
    table.Name = "notes";
    table.SetDbfFileName("notes.dbf");
    table.DbfFields = {"title, C, 10, 0", "note, M, 10, 0", "year, N, 4, 0"};
    table.SetExclusive(true);
    table.Open();
    table.Append();
    table.FieldByName("TITLE").SetAsString("Up");
    table.FieldByName("YEAR").SetAsInteger(2009);
    table.Post();
    EXPECT_EQ(shelfmate::OutputDelimitedString(table, "", 1, true), "TITLE\tYEAR");
    EXPECT_EQ(shelfmate::OutputDelimitedString(table, "", 1, false), "Up\t2009");
    EXPECT_EQ(shelfmate::OutputDelimitedString(table, "", 3, true), "YEAR");
    EXPECT_EQ(shelfmate::OutputDelimitedString(table, "start", 4, true), "start");
    table.Close();
}

TEST_F(ExportsTest, PhoneListFailsWhenTheFolderCannotBeMade) {
    Load({{"Jaws", "Thriller", "A01"}});
    std::ofstream("Documents") << "a file where the folder should be";
    EXPECT_THROW(shelfmate::ExportPhoneList(catalogue_->Table()), shelfmate::EOutputError);
    EXPECT_EQ(catalogue_->Table().CurrentOrder(), 1);
    EXPECT_FALSE(catalogue_->Table().ControlsDisabled());
}

TEST_F(ExportsTest, HtmlListOfTheWholeCatalogue) {
    Load({{"Tom & Jerry <\"Cat\">", "Animation", "A01"}, {"Alien", "", "B01", true}, {"Jaws", "Thriller", "A02"}});
    tz::TTzDbf& table = catalogue_->Table();
    catalogue_->SetSearchType(shelfmate::SearchType::Location);
    dataset::TDataSetTableProducer producer;
    shelfmate::SetUpHtmlProducer(producer, table);
    xb::SetDateFormat(0);
    std::string text;
    for (const std::string& line :
         shelfmate::HtmlListLines(producer, table, xb::LongDate(xb::DateFrom(2026, 12, 14))))
        text += line + "\r\n";
    EXPECT_EQ(text,
              "December 14, 2026.<P>\r\n"
              "Total Videos: 3\r\n"
              "<Table Width=\"100%\" Align=\"left\" Border=1><Caption >Pellham Family Video List</Caption>\r\n"
              "<TR><TH>TITLE</TH><TH>GENRE</TH><TH>LOCATION</TH></TR>\r\n"
              "<TR><TD>Tom &amp; Jerry &lt;&quot;Cat&quot;&gt;</TD><TD>Animation</TD><TD>A01</TD></TR>\r\n"
              "<TR><TD>Jaws</TD><TD>Thriller</TD><TD>A02</TD></TR>\r\n"
              "<TR><TD>Alien</TD><TD></TD><TD>B01</TD></TR>\r\n"
              "</Table>\r\n");
    // The walk leaves the table on the last record of the order.
    EXPECT_EQ(CurrentTitle(), "Alien");
}

TEST_F(ExportsTest, HtmlListFileOfAnEmptyCatalogueAndTheDateOfEachFormat) {
    Load();
    for (int format : {0, 1}) {
        xb::SetDateFormat(format);
        shelfmate::ExportHtmlList(catalogue_->Table(), "list.html");
        EXPECT_EQ(FileText("list.html"),
                  xb::LongDate(xb::Today()) + ".<P>\r\n"
                  "Total Videos: 0\r\n"
                  "<Table Width=\"100%\" Align=\"left\" Border=1><Caption >Pellham Family Video List</Caption>\r\n"
                  "<TR><TH>TITLE</TH><TH>GENRE</TH><TH>LOCATION</TH></TR>\r\n"
                  "</Table>\r\n");
    }
    xb::SetDateFormat(1);
    EXPECT_NE(xb::LongDate(xb::DateFrom(2026, 12, 14)), "December 14, 2026");
}

// The file holds the page's lines, each ended by CR LF, as the lines read.
TEST_F(ExportsTest, HtmlListFileIsItsLinesEachEndedByCrLf) {
    Load({{"Tom & Jerry", "Animation", "A01"}, {"Alien", "", "B01", true}, {"Jaws", "Thriller", "A02"}});
    xb::SetDateFormat(0);
    shelfmate::ExportHtmlList(catalogue_->Table(), "list.html");
    dataset::TDataSetTableProducer producer;
    shelfmate::SetUpHtmlProducer(producer, catalogue_->Table());
    std::string lines;
    for (const std::string& line : shelfmate::HtmlListLines(producer, catalogue_->Table(), xb::LongDate(xb::Today())))
        lines += line + "\r\n";
    EXPECT_EQ(FileText("list.html"), lines);
}

TEST(TextFile, CrLfLinesIsTheSplitLinesJoined) {
    for (const std::string& text : std::vector<std::string>{"", "a", "a\r\nb\r\n", "a\nb", "a\rb\r", "\r\n\r\n", "\n\r", "a\r\r\nb",
                                                            "x\n\n", "\r", std::string("a\0b\n", 4)}) {
        std::string joined;
        for (const std::string& line : shelfmate::SplitLines(text)) joined += line + "\r\n";
        EXPECT_EQ(shelfmate::CrLfLines(text), joined) << testing::PrintToString(text);
    }
}

// The catalogue's files, another name of one of them, and a file the
// program holds open are refused as targets; the catalogue is untouched.
TEST_F(ExportsTest, AnExportNeverReplacesTheCatalogueOrAFileTheProgramHasOpen) {
    Load({{"Jaws", "Thriller", "A01", true}});
    catalogue_->EraseDeletes();   // makes the backup
    tz::TTzDbf& table = catalogue_->Table();
    std::filesystem::create_hard_link(shelfmate::kCatalogueFile, "other-name.dbf");
    std::filesystem::create_symlink(shelfmate::kTitleIndexFile, "title-link");
    std::ofstream("held.txt") << "held";
    const int held = ::open("held.txt", O_RDONLY);
    std::vector<std::string> before;
    for (const std::string& file : shelfmate::CatalogueFiles(shelfmate::kCatalogueFile)) {
        before.push_back(FileText(file));
        EXPECT_FALSE(before.back().empty()) << file;
    }
    for (const char* target : {"reelbook.dbf", "./VideoTitle.ndx", "videolocation.ndx", "reelbook.bak",
                               "other-name.dbf", "title-link", "held.txt"}) {
        try {
            shelfmate::ExportHtmlList(table, target);
            ADD_FAILURE() << target << " was written";
        } catch (const shelfmate::EOutputError& e) {
            EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
        }
    }
    std::filesystem::create_directory("Documents");
    std::filesystem::create_symlink("../reelbook.dbf", "Documents/videos.txt");
    EXPECT_THROW(shelfmate::ExportPhoneList(table), shelfmate::EOutputError);
    std::vector<std::string> after;
    for (const std::string& file : shelfmate::CatalogueFiles(shelfmate::kCatalogueFile)) after.push_back(FileText(file));
    EXPECT_EQ(after, before);
    EXPECT_EQ(FileText("held.txt"), "held");
    ::close(held);
    // A new file, or one that is nobody's, is written.
    shelfmate::ExportHtmlList(table, "new.html");
    shelfmate::ExportHtmlList(table, "held.txt");
    EXPECT_EQ(FileText("held.txt"), FileText("new.html"));
}

// Both exports with every file change made to fail in turn, or the process
// stopped there: the list is the old one or the new one, whole, and no
// temporary stays after the next run (nor after a failed run that could
// remove it).
TEST_F(ExportsTest, AFailureOrAStopAnywhereLeavesTheOldListOrTheNew) {
    shelfmate_test::MemoryFolder memory;
    ASSERT_EQ(chdir(memory.Path().c_str()), 0);
    Load({{"Jaws", "Thriller", "A01"}, {"Alien", "Sci-Fi", "B01"}});
    tz::TTzDbf& table = catalogue_->Table();
    std::filesystem::create_directory("Documents");
    const struct {
        const char* file;
        std::function<void()> run;
    } exports[] = {
        {"Documents/videos.txt", [&] { shelfmate::ExportPhoneList(table); }},
        {"list.html", [&] { shelfmate::ExportHtmlList(table, "list.html"); }},
    };
    for (const auto& e : exports) {
        e.run();
        const std::string fresh = FileText(e.file);
        const std::string folder = xb::FolderOf(e.file);
        // What a killed run left: removed by the next one (its removal may
        // fail without failing the export).
        const std::string stale = "." + std::filesystem::path(e.file).filename().string() + ".Ab12Cd";
        auto restore = [&] {
            std::ofstream(e.file, std::ios::binary) << "old list";
            std::ofstream(folder + "/" + stale) << "stale";
        };
        auto temporaries = [&] {
            int count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                count += entry.path().filename().string()[0] == '.';
            return count;
        };
        auto check = [&](const std::string& point, bool failed) {
            const std::string now = FileText(e.file);
            EXPECT_TRUE(now == fresh || (failed && now == "old list")) << e.file << " " << point << ": " << now;
            if (temporaries() != 0) e.run();
            EXPECT_EQ(temporaries(), 0) << e.file << " " << point;
        };
        int points = 0;
        for (const shelfmate_test::FailureMode& mode : {shelfmate_test::FailureMode{EIO, false},
                                                         shelfmate_test::FailureMode{ENOSPC, true}})
            points += shelfmate_test::EachFailurePoint(mode, restore, e.run, check, stale);
        points += shelfmate_test::EachStopPoint(restore, e.run, check);
        std::cout << e.file << ": " << points << " points\n";
        EXPECT_GT(points, 10) << e.file;
    }
    catalogue_.reset();
    ASSERT_EQ(chdir("/"), 0);
}

TEST(TextFile, AFailedWriteLeavesTheOldFileAsItWas) {
    xbtest::TempDir dir;
    const std::string path = dir.File("videos.txt");
    shelfmate::WriteLines(path, {"old"});
    // A child whose files may not grow past 16 bytes fails half way.
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            shelfmate::WriteLines(path, {std::string(100, 'x')});
        } catch (const shelfmate::EOutputError&) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(FileText(path), "old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace
