// The phone list and the HTML list, compared byte for byte.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalogue_fixture.h"
#include "html_list_export.h"
#include "phone_list_export.h"
#include "text_file.h"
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
