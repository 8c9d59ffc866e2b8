// How the companion starts: --help and --version, the usage text, and the
// text commands running without the windowing libraries, which only the
// printed pages (run by the printing helper) load.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "shelfmate_config.h"

namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (already quoted for the shell) in `dir`,
// with `environment` ("NAME=value ..." or empty) added.
ProgramRun RunProgram(const xbtest::TempDir& dir, const std::string& program, const std::string& arguments,
               const std::string& environment = "") {
    const std::string out = dir.File(".out"), err = dir.File(".err");
    const std::string command = "cd '" + dir.Path() + "' && env " + environment + " '" + program + "' " + arguments +
                                " >'" + out + "' 2>'" + err + "' </dev/null";
    ProgramRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto outBytes = xbtest::ReadBytes(out), errBytes = xbtest::ReadBytes(err);
    run.out.assign(outBytes.begin(), outBytes.end());
    run.err.assign(errBytes.begin(), errBytes.end());
    return run;
}

const std::string kCompanion = SHELFMATE_CLI;
const std::string kHelper = std::string(XB_BIN_DIR) + "/" + SHELFMATE_HELPER_FROM_BIN + "/shelfmate-cli-print";

// The libraries of `wanted` among those the dynamic loader reported
// starting (LD_DEBUG=libs), one a line.
std::string LoadedLibraries(const std::string& loaderLog, const std::vector<const char*>& wanted) {
    std::string found;
    std::size_t at = 0;
    while ((at = loaderLog.find("calling init: ", at)) != std::string::npos) {
        const std::size_t end = loaderLog.find('\n', at);
        const std::string line = loaderLog.substr(at, end - at);
        for (const char* library : wanted)
            if (line.find(library) != std::string::npos) found += line + "\n";
        at = end;
    }
    return found;
}

std::string WindowingLibraries(const std::string& loaderLog) {
    return LoadedLibraries(loaderLog, {"/libQt6Gui", "/libQt6Widgets", "/libQt6PrintSupport", "/libGL", "/libEGL",
                                       "/libxcb"});
}

// Qt Core and what it brings (ICU, glib), and the zip library: the text
// commands start without any of them.
std::string QtLibraries(const std::string& loaderLog) {
    return LoadedLibraries(loaderLog, {"/libQt6", "/libicu", "/libglib", "/libzip", "/libcrypto"});
}

TEST(CompanionStart, TextCommandsLoadNoQtLibraries) {
    xbtest::TempDir dir;
    const char* commands[] = {"list", "add 'Am\xC3\xA9lie' Comedy", "find am", "next-location", "boxmap",
                              "export-txt", "export-csv out.csv", "import-csv out.csv", "--help", "--version"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const ProgramRun run = RunProgram(dir, kCompanion, command, "LD_DEBUG=libs");
        EXPECT_EQ(run.status, 0) << run.err;
        // A build without the helper runs the Tellico commands in the
        // companion itself, where it has them: Qt Core is then loaded.
        EXPECT_EQ(access(kHelper.c_str(), X_OK) == 0 ? QtLibraries(run.err) : WindowingLibraries(run.err), "");
    }
}

TEST(CompanionStart, TellicoFilesRunInTheHelper) {
    if (access(kHelper.c_str(), X_OK) != 0) GTEST_SKIP() << "a build without Qt runs them itself, when it has them";
    xbtest::TempDir dir;
    RunProgram(dir, kCompanion, "add Jaws Thriller A01");
    const ProgramRun out = RunProgram(dir, kCompanion, "export-tellico discs.tc", "LD_DEBUG=libs");
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(QtLibraries(out.err).find("libQt6Core"), std::string::npos);
    const ProgramRun in = RunProgram(dir, kCompanion, "--dir . import-tellico discs.tc");
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out.rfind("0 added, 1 already there", 0), 0u) << in.out;
}

TEST(CompanionStart, PrintedPagesRunInTheHelperWithQt) {
    if (access(kHelper.c_str(), X_OK) != 0) GTEST_SKIP() << "a build without Qt has no printed pages";
    xbtest::TempDir dir;
    RunProgram(dir, kCompanion, "add Jaws Thriller");
    const ProgramRun run = RunProgram(dir, kCompanion, "report alpha --pdf list.pdf", "LD_DEBUG=libs");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(WindowingLibraries(run.err).find("libQt6Gui"), std::string::npos);
    EXPECT_FALSE(xbtest::ReadBytes(dir.File("list.pdf")).empty());
    // Both programs give the same usage text, the printed pages listed.
    const ProgramRun companion = RunProgram(dir, kCompanion, "");
    const ProgramRun helper = RunProgram(dir, kHelper, "");
    EXPECT_EQ(companion.status, 2);
    EXPECT_EQ(companion.err, helper.err);
    EXPECT_NE(companion.err.find("\n  labels BOX [--romdex100] [--from N] --pdf FILE\n"), std::string::npos);
}

TEST(CompanionStart, HelpAndVersionAnswerOnStandardOutput) {
    xbtest::TempDir dir;
    const ProgramRun usage = RunProgram(dir, kCompanion, "");
    const ProgramRun help = RunProgram(dir, kCompanion, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The help begins with the usage text that a usage error prints.
    EXPECT_EQ(help.out.substr(0, usage.err.size()), usage.err);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    const ProgramRun version = RunProgram(dir, kCompanion, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("shelfmate-cli ") + SHELFMATE_VERSION + "\n");
    // Nothing of the catalogue is touched by either.
    EXPECT_TRUE(xbtest::ReadBytes(dir.File("reelbook.dbf")).empty());
    const ProgramRun unknown = RunProgram(dir, kCompanion, "--helpme");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "shelfmate-cli: unknown command: --helpme\n" + usage.err);
}

}  // namespace
