// The desktop program's command line and the folder of the user's own
// catalogue: the options, the first start there, and the program answering
// --help and --version without a display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>

#include "engine_fixture.h"
#include "shelfmate_config.h"
#include "startup_options.h"

namespace {

using app::CatalogueFolderOption;
using app::FirstCatalogue;

// Each case lists only the arguments after the program's name, and a non-empty problem means the
// parser must hand back no option at all. A lone "--dir" and "--dir ''" give the same message, and
// naming a folder twice, by either option or by both, is one rule and one message.
TEST(StartupOptions, CatalogueFolderOptions) {
    struct Case {
        QStringList arguments;
        CatalogueFolderOption::Kind kind;
        QString folder;
        QString problem;
    };
    const Case cases[] = {
        {{}, CatalogueFolderOption::Current, {}, {}},
        {{"--user-catalogue"}, CatalogueFolderOption::User, {}, {}},
        {{"--dir", "/some/where"}, CatalogueFolderOption::Given, "/some/where", {}},
        {{"--dir"}, CatalogueFolderOption::Current, {}, "--dir needs a folder"},
        {{"--dir", ""}, CatalogueFolderOption::Current, {}, "--dir needs a folder"},
        {{"--dir", "a", "--user-catalogue"}, CatalogueFolderOption::Current, {}, "--user-catalogue and --dir name one folder between them"},
        {{"--user-catalogue", "--user-catalogue"}, CatalogueFolderOption::Current, {}, "--user-catalogue and --dir name one folder between them"},
        {{"reelbook.dbf"}, CatalogueFolderOption::Current, {}, "unknown argument: reelbook.dbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString problem;
        // The list starts with the program's name, as argv does, so the parser is expected to skip
        // the first entry.
        const auto option = app::ParseCatalogueOptions(QStringList{"shelfmate"} + c.arguments, &problem);
        EXPECT_EQ(problem, c.problem);
        // This is an assertion, not an expectation, so kind and folder are never read from an
        // empty optional.
        ASSERT_EQ(option.has_value(), c.problem.isEmpty());
        if (!option) continue;
        EXPECT_EQ(option->kind, c.kind);
        EXPECT_EQ(option->folder, c.folder);
    }
}

// The user folder follows XDG_DATA_HOME, so the variable is pointed at a temporary folder and then
// set back for the tests that run later.
TEST(StartupOptions, UserCatalogueFolderIsInTheUsersDataLocation) {
    xbtest::TempDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.Path()));
    // With the data home at /tmp/x, the expected folder is /tmp/x/ShelfMate.
    EXPECT_EQ(app::UserCatalogueFolder(), QString::fromStdString(dir.Path()) + "/ShelfMate");
    qputenv("XDG_DATA_HOME", saved);
    // The build tree has the sample where an installed program has it.
    EXPECT_EQ(QFileInfo(app::SampleCatalogue()).canonicalFilePath(),
              QFileInfo(QString(XB_BIN_DIR "/" SHELFMATE_DATA_FROM_BIN "/reelbook.dbf")).canonicalFilePath());
}

// Each case starts in a fresh folder and counts how often the question is asked. The catalogue
// must then hold the sample's bytes, the existing catalogue's bytes, or nothing.
TEST(StartupOptions, FirstStartInTheUserFolderOffersTheSample) {
    xbtest::TempDir dir;
    const QString sample = QString::fromStdString(dir.File("sample.dbf"));
    // The sample and an existing catalogue differ in their bytes, so a copy can be told from a
    // kept file.
    xbtest::WriteBytes(sample.toStdString(), {0x03, 'S', 'A', 'M', 'P', 'L', 'E'});
    const std::vector<uint8_t> own{0x03, 'O', 'W', 'N'};
    struct Case {
        const char* what;
        bool catalogueThere;
        QString sample;
        FirstCatalogue answer;
        int questions;
        std::vector<uint8_t> catalogue;   // empty: no file (the window makes an empty one)
    };
    // An empty sample path stands for no installed sample, so no question is asked even though the
    // answer would be Sample. An existing catalogue is never asked about or overwritten.
    const Case cases[] = {
        {"sample chosen", false, sample, FirstCatalogue::Sample, 1, {0x03, 'S', 'A', 'M', 'P', 'L', 'E'}},
        {"empty chosen", false, sample, FirstCatalogue::Empty, 1, {}},
        {"no sample installed", false, QString(), FirstCatalogue::Sample, 0, {}},
        {"later starts", true, sample, FirstCatalogue::Sample, 0, own},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders data1, data2 and so on keep the cases apart. Only the later-starts case makes
        // its folder beforehand.
        const QString folder = QString::fromStdString(dir.File("data" + std::to_string(++n) + "/ShelfMate"));
        const QString catalogue = folder + "/reelbook.dbf";
        if (c.catalogueThere) {
            QDir().mkpath(folder);
            xbtest::WriteBytes(catalogue.toStdString(), own);
        }
        int questions = 0;
        QString error;
        // The question is a callback that counts its calls and returns the case's answer. The
        // error text is printed only when preparing fails.
        EXPECT_TRUE(app::PrepareUserCatalogue(folder, c.sample, [&] { ++questions; return c.answer; }, &error))
            << error.toStdString();
        // The folder is made in every case, even when no catalogue file is written.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(QFileInfo::exists(catalogue), !c.catalogue.empty());
        if (!c.catalogue.empty()) {
            EXPECT_EQ(xbtest::ReadBytes(catalogue.toStdString()), c.catalogue);
        }
        // Hidden entries are counted as well, so a leftover temporary copy would raise the count
        // above zero or one.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), c.catalogue.empty() ? 0 : 1)
            << "no temporary file stays";
    }
    // A folder that cannot be made (below a file) is told, not ignored.
    QString error;
    // The sample is a plain file, so no folder can be made below it.
    EXPECT_FALSE(app::PrepareUserCatalogue(sample + "/ShelfMate", sample, [] { return FirstCatalogue::Sample; },
                                           &error));
    EXPECT_TRUE(error.startsWith("Cannot make the folder")) << error.toStdString();
    // A sample that cannot be read leaves no catalogue behind.
    const QString folder = QString::fromStdString(dir.File("unreadable/ShelfMate"));
    // The ".gone" suffix names a sample that does not exist, so the copy has to fail.
    EXPECT_FALSE(app::PrepareUserCatalogue(folder, sample + ".gone", [] { return FirstCatalogue::Sample; }, &error));
    EXPECT_TRUE(error.startsWith("Cannot copy the sample catalogue")) << error.toStdString();
    // The folder may have been made, but it must hold no file, not even a partial one.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The program itself: --help and --version need no display and open no
// catalogue; a wrong argument or folder is a usage error.
TEST(StartupOptions, ProgramAnswersItsOptions) {
    // Runs the built program through the shell, in a temporary folder as its current directory,
    // and checks its exit status and output.
    xbtest::TempDir dir;
    struct Case {
        const char* arguments;
        int status;
        const char* out;   // the start of standard output
        const char* err;   // on standard error (Qt may warn before it)
    };
    // The expected version line is built from the same configured version the program prints.
    const std::string version = std::string("shelfmate ") + SHELFMATE_VERSION + "\n";
    // Usage errors exit with 2 and name the problem before the usage line. --help and --version
    // exit with 0.
    const Case cases[] = {
        {"--help", 0, "usage: shelfmate [--user-catalogue | --dir FOLDER]\n", ""},
        {"--version", 0, version.c_str(), ""},
        {"--dir", 2, "", "shelfmate: --dir needs a folder\nusage: shelfmate"},
        {"--dir no-such-folder", 2, "", "shelfmate: Cannot use the folder no-such-folder.\nusage: shelfmate"},
        {"--frobnicate", 2, "", "shelfmate: unknown argument: --frobnicate\nusage: shelfmate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The same two output files are overwritten by each case's redirections.
        const std::string out = dir.File("out"), err = dir.File("err");
        // No display at all for the first two; offscreen for the rest.
        const std::string command = "cd '" + dir.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=" +
                                    (c.status == 0 ? "xcb" : "offscreen") + " '" XB_BIN_DIR "/shelfmate' " +
                                    c.arguments + " >'" + out + "' 2>'" + err + "' </dev/null";
        // Both display variables are removed, and the xcb platform is asked for in the two
        // successful cases. The program could not start a display there, so an exit status of 0
        // shows it answered without one. std::system returns a wait status, and a run ended by a
        // signal yields -1, which matches no case.
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
        const auto outBytes = xbtest::ReadBytes(out), errBytes = xbtest::ReadBytes(err);
        // Only a prefix of standard output is compared, so an empty expectation accepts any
        // output.
        EXPECT_EQ(std::string(outBytes.begin(), outBytes.end()).substr(0, std::strlen(c.out)), c.out);
        const std::string errText(errBytes.begin(), errBytes.end());
        // The expected error text may sit after Qt's own warnings, so it is searched for rather
        // than compared at the start. An empty expectation is found at position 0 and always
        // passes.
        EXPECT_NE(errText.find(c.err), std::string::npos) << errText;
    }
    // No case, not even one naming a folder, creates a catalogue in the current directory.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.File("reelbook.dbf"))));
}

}  // namespace
