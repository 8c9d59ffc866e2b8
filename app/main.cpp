// The program's entry point.
#include <QApplication>
#include <memory>

#include "frmReelbookUnit.h"
#include "program.h"

int main(int argc, char** argv) {
    int status = 0;
    {
        QApplication application(argc, argv);
        // The task bar groups and names the program by this.
        QApplication::setApplicationName(QString::fromLatin1(app::kApplicationTitle));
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
