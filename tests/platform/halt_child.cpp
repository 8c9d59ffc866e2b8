// Ends itself by a trapped engine failure: halt_child <code> <message length>.
//
// Installs the program's halt hook, reports the failure with trapping on and
// exception mode off, and describes the "Program halted." box on standard
// output (caption, icon, modality, text) before pressing its button, so the
// parent can check both the box and the exit status.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "halt_box.h"
#include "tzcommon.h"

// The process ends by std::exit with the application object still alive, so
// the font library's caches are never released; that is not our leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

int main(int argc, char** argv) {
    if (argc != 3) return 100;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    xbqt::InstallQtEngineHooks();
    const int code = std::atoi(argv[1]);
    const int length = std::atoi(argv[2]);

    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll.stop();
        QString text = box->text();
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("caption=%s\nicon=%d\nmodal=%d\ntext=%s\n", qPrintable(box->windowTitle()),
                    static_cast<int>(box->icon()), box->isModal() ? 1 : 0, qPrintable(text));
        std::fflush(stdout);
        box->accept();
    });
    poll.start();

    std::string message = "Invalid record number = 7 (REELBOOK.DBF)  [GetDbfRecord]";
    if (length > 0) message = std::string(static_cast<std::size_t>(length), 'x') + "  [Test]";
    xb::SetErrorTrap(true);
    xb::SetErrorExceptions(false);
    xb::ReportError(code, message);
    std::printf("still running\n");
    return 99;
}
