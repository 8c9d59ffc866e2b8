// The desktop program's command line: --help and --version, and the folder
// of the catalogue. Started with neither --user-catalogue nor --dir, the
// program keeps its catalogue in the current folder, as it always has; the
// menu entry starts it with --user-catalogue. Every file the catalogue
// writes beside itself (indexes, exports, labels) follows it, since the
// program works in the catalogue's folder.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace app {

// --help (usage on standard output) and --version, answered before anything
// needs a display: the exit status when one of them was asked.
std::optional<int> AnswerInformationOptions(int argc, char** argv);

// Where the catalogue lives, as the arguments ask.
struct CatalogueFolderOption {
    enum Kind { Current, User, Given } kind = Current;
    QString folder;   // the folder given with --dir
};

// Reads --user-catalogue and --dir FOLDER from the arguments Qt left over
// (the first is the program); nothing and `problem` on a usage error.
std::optional<CatalogueFolderOption> ParseCatalogueOptions(const QStringList& arguments, QString* problem);

// "ShelfMate" in the user's data location (~/.local/share/ShelfMate).
QString UserCatalogueFolder();

// The sample catalogue installed with the program, or empty when there is
// none.
QString SampleCatalogue();

enum class FirstCatalogue { Sample, Empty };

// Makes `folder` when it is missing. When it holds no catalogue yet, asks
// (`ask`, only when there is a sample to offer) and copies the sample there
// when chosen; an empty catalogue is made by the main window as in any
// folder. False with `error` when the folder cannot be made or the sample
// not copied.
bool PrepareUserCatalogue(const QString& folder, const QString& sample, const std::function<FirstCatalogue()>& ask,
                          QString* error);

// All of the above for the program's start: enters the catalogue's folder
// as the arguments ask. The exit status when the program must stop.
std::optional<int> EnterCatalogueFolder(const QStringList& arguments);

}  // namespace app
