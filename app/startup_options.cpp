/*
 * Decides from the command line which folder the catalogue is read from, and makes it the current
 * folder before the program goes on. AnswerInformationOptions handles --help and --version first.
 * EnterCatalogueFolder parses the folder options; for --user-catalogue it finds the data folder,
 * creates it and, on a first start, offers to copy the sample catalogue in. Both return an exit
 * code when the program should stop and nullopt when it should go on: 2 for a wrong command line,
 * 1 for a problem shown in a box, 0 after information was printed.
 */
#include "startup_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "catalogue.h"
#include "durable_files.h"
#include "shelfmate_config.h"
#include "tzdialog.h"

namespace app {

namespace {

const char* const kUsage = "usage: shelfmate [--user-catalogue | --dir FOLDER]\n";

int UsageError(const QString& problem) {
    std::cerr << "shelfmate: " << problem.toStdString() << "\n" << kUsage;
    return 2;
}

void ShowProblem(const QString& message) {
    ChoiceDialog(QStringLiteral("Shelf Mate"), QStringLiteral("H"), message, QStringLiteral("OK"));
}

FirstCatalogue AskForFirstCatalogue(const QString& folder) {
    const char answer = ChoiceDialog(
        QStringLiteral("Your catalogue"), QStringLiteral("?"),
        QStringLiteral("There is no catalogue in %1 yet.\nStart with the sample catalogue (about 300 discs to look "
                       "around in) or with an empty one?")
            .arg(QDir::toNativeSeparators(folder)),
        QStringLiteral("&Sample &Empty"));
    // Any answer letter other than 'S' gives an empty catalogue.
    return answer == 'S' ? FirstCatalogue::Sample : FirstCatalogue::Empty;
}

}  // namespace

std::optional<int> AnswerInformationOptions(int argc, char** argv) {
    // The first --help or --version wins and the rest of the line is not checked, so "--bogus
    // --help" still prints the help and returns 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsage
                      << "The catalogue of video discs, in the current folder unless one of these says otherwise:\n"
                         "  --user-catalogue  the catalogue in your data folder (the menu entry starts it so);\n"
                         "                    the first start there offers the sample catalogue\n"
                         "  --dir FOLDER      the catalogue in FOLDER\n"
                         "  --help            this text\n"
                         "  --version         the program's version\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "shelfmate " << SHELFMATE_VERSION << "\n";
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<CatalogueFolderOption> ParseCatalogueOptions(const QStringList& arguments, QString* problem) {
    CatalogueFolderOption option;
    // Index 0 is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Once one folder option is seen, any further one fails, including the same one repeated:
        // "--dir a --dir b" and "--user-catalogue --user-catalogue" are both refused.
        if (option.kind != CatalogueFolderOption::Current &&
            (argument == QLatin1String("--user-catalogue") || argument == QLatin1String("--dir"))) {
            *problem = QStringLiteral("--user-catalogue and --dir name one folder between them");
            return std::nullopt;
        }
        if (argument == QLatin1String("--user-catalogue")) {
            option.kind = CatalogueFolderOption::User;
        } else if (argument == QLatin1String("--dir")) {
            // The argument after --dir is taken as the folder whatever it holds; only a missing or
            // empty one is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                *problem = QStringLiteral("--dir needs a folder");
                return std::nullopt;
            }
            option.kind = CatalogueFolderOption::Given;
            option.folder = arguments[++i];
        } else {
            *problem = QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        }
    }
    return option;
}

QString UserCatalogueFolder() {
    // Named apart from the application name, which is the title the task
    // bar shows ("Shelf Mate"), so that the folder has no blank in it.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Empty when the platform has no writable data location; the caller treats that as a problem.
    return data.isEmpty() ? QString() : data + QStringLiteral("/ShelfMate");
}

QString SampleCatalogue() {
    // Beside the program as installed (or unpacked, or built), else in the
    // system's data folders.
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/" SHELFMATE_DATA_FROM_BIN "/") +
                                           QString::fromLatin1(shelfmate::kCatalogueFile));
    if (QFileInfo(beside).isFile()) return beside;
    // Empty when neither place has the file, since QStandardPaths::locate returns an empty string
    // then.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("shelfmate/") + QString::fromLatin1(shelfmate::kCatalogueFile));
}

bool PrepareUserCatalogue(const QString& folder, const QString& sample, const std::function<FirstCatalogue()>& ask,
                          QString* error) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Cannot make the folder %1 for your catalogue.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString catalogue = QDir(folder).filePath(QString::fromLatin1(shelfmate::kCatalogueFile));
    // An existing catalogue is never replaced, and when no sample was found nobody is asked.
    // Because of the short-circuit order, ask runs only when a copy is possible. An Empty answer
    // also returns true, leaving the folder without a catalogue.
    if (QFileInfo::exists(catalogue) || sample.isEmpty() || ask() != FirstCatalogue::Sample) return true;
    // Written whole beside its place, synced and renamed into place, so
    // that a failed copy leaves no half catalogue to open next time.
    QFile in(sample);
    QByteArray bytes;
    if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
    QString reason = in.errorString();
    // A failed open leaves bytes empty and sets the error. Comparing sizes also catches a read
    // that stopped short, for example 4096 bytes read of a 9000-byte file.
    bool copied = in.error() == QFileDevice::NoError && bytes.size() == in.size();
    if (copied && xb::WriteFileAtomically(QFile::encodeName(catalogue).toStdString(), bytes.constData(),
                                          static_cast<std::size_t>(bytes.size())) != 0) {
        // A failed write replaces Qt's read message with the errno text.
        reason = QString::fromLocal8Bit(std::strerror(errno));
        copied = false;
    }
    if (!copied) {
        *error = QStringLiteral("Cannot copy the sample catalogue %1 to %2: %3")
                     .arg(QDir::toNativeSeparators(sample), QDir::toNativeSeparators(catalogue), reason);
        return false;
    }
    return true;
}

std::optional<int> EnterCatalogueFolder(const QStringList& arguments) {
    QString problem;
    const std::optional<CatalogueFolderOption> option = ParseCatalogueOptions(arguments, &problem);
    if (!option) return UsageError(problem);
    QString folder;
    switch (option->kind) {
        case CatalogueFolderOption::Current:
            // No option: the program stays in the folder it was started in.
            return std::nullopt;
        case CatalogueFolderOption::Given:
            folder = option->folder;
            break;
        case CatalogueFolderOption::User:
            folder = UserCatalogueFolder();
            if (folder.isEmpty()) {
                ShowProblem(QStringLiteral("There is no data folder for your catalogue."));
                return 1;
            }
            if (!PrepareUserCatalogue(folder, SampleCatalogue(), [&] { return AskForFirstCatalogue(folder); },
                                      &problem)) {
                ShowProblem(problem);
                return 1;
            }
            break;
    }
    if (!QDir::setCurrent(folder)) {
        const QString message = QStringLiteral("Cannot use the folder %1.").arg(QDir::toNativeSeparators(folder));
        // A typed folder that cannot be entered is a command-line error (exit 2) on the terminal;
        // the same failure for the data folder is shown in a box instead.
        if (option->kind == CatalogueFolderOption::Given) return UsageError(message);
        ShowProblem(message);
        return 1;
    }
    return std::nullopt;
}

}  // namespace app
