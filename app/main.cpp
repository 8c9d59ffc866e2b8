// The program's entry point.
#include <QApplication>
#include <memory>
#include <optional>

#include "frmReelbookUnit.h"
#include "program.h"
#include "startup_options.h"

int main(int argc, char** argv) {
    if (const std::optional<int> answered = app::AnswerInformationOptions(argc, argv)) return *answered;
    int status = 0;
    {
        QApplication application(argc, argv);
        // The task bar groups and names the program by this.
        QApplication::setApplicationName(QString::fromLatin1(app::kApplicationTitle));
        // The catalogue's folder is chosen before anything opens a file.
        if (const std::optional<int> stop = app::EnterCatalogueFolder(QApplication::arguments())) return *stop;
        app::ProgramStartup();

        // The main window's creation opens the catalogue; closing it ends the
        // message loop, and destroying it closes its tables.
        auto mainWindow = std::make_unique<TfrmReelbookMain>();
        mainWindow->show();
        status = QApplication::exec();
        mainWindow.reset();
    }
    app::ProgramShutdown();
    return status;
}
