// shelfmate_screenshot <folder>: opens the main window and the choice dialog
// of each of the program's four questions and saves a PNG of each, for
// developers and reviewers. Runs under any Qt platform (xvfb-run, offscreen).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "frmReelbookUnit.h"
#include "program.h"
#include "tzdialog.h"

namespace {

void WaitForExposure(QWidget& widget) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000 &&
           (widget.windowHandle() == nullptr || !widget.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

bool Save(QWidget& widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(path), widget.width(),
                widget.height());
    return saved;
}

struct Question {
    const char* file;
    QString caption, icon, message, buttons;
};

// Shows one question, saves it once it is on screen and presses its first button.
bool Shoot(const Question& question, const QDir& folder) {
    bool saved = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDialogForm*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll.stop();
        WaitForExposure(*dialog);
        saved = Save(*dialog, folder, QString::fromLatin1(question.file));
        dialog->Buttons().front()->click();
    });
    poll.start();
    const char letter = ChoiceDialog(question.caption, question.icon, question.message, question.buttons);
    std::printf("  %s -> '%c'\n", question.file, letter);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(app::kApplicationTitle));
    if (argc != 2) {
        std::fprintf(stderr, "usage: shelfmate_screenshot <folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    app::ProgramStartup();
    ChoiceDialogSettings().beep = false;

    TfrmReelbookMain mainWindow;
    mainWindow.show();
    WaitForExposure(mainWindow);
    bool ok = Save(mainWindow, folder, QStringLiteral("main-window.png"));

    const QString phoneInstructions = QStringList{
        QStringLiteral("1) Connect your iPhone, iTunes should start, if not start it"),
        QStringLiteral("2) in iTunes Click iPhone button then click Apps."),
        QStringLiteral("At right find scrollbar and scroll down and click ShelfMate to show"),
        QStringLiteral("ShelfMate Documents"),
        QStringLiteral("3) Click OK (below) to show an Open Files dialog box"),
        QStringLiteral("4) Select videos.txt and drag to ShelfMate Documents in iTunes"),
        QStringLiteral("5) Click Cancel or Open to close the dialog"),
    }.join(QLatin1Char('\r'));
    const Question questions[] = {
        {"choice-delete-record.png", QStringLiteral("Delete Record"), QStringLiteral("?"),
         QStringLiteral("Really Delete Casablanca"), QStringLiteral("OK Cancel")},
        {"choice-index-card.png", QStringLiteral("Type of index card"), QStringLiteral("?"),
         QStringLiteral("Choose which organizer"), QStringLiteral("ROMDex-80 80S")},
        {"choice-phone-output.png", QStringLiteral("How to Output To iPhone"), QStringLiteral("!"),
         phoneInstructions, QStringLiteral("OK")},
        {"choice-print-document.png", QStringLiteral("Print Document"), QStringLiteral("?"),
         QStringLiteral("Print Current page or All?"), QStringLiteral("Current All Quit")},
    };
    for (const Question& question : questions) ok = Shoot(question, folder) && ok;

    mainWindow.close();
    app::ProgramShutdown();
    return ok ? 0 : 1;
}
