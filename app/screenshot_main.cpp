// shelfmate_screenshot <folder> [catalogue.dbf]: saves PNGs of the main
// window on a first start in an empty folder and, given a catalogue, on a
// copy of it (each visible page of commands, a disc being edited, a new disc
// being added, a disc marked for deletion, the questions before an erase and
// at a close with a change being typed, the window grown), then of the
// choice dialog of each of the program's four questions, for developers and
// reviewers. Runs under any Qt platform
// (xvfb-run, offscreen). The catalogues live in temporary folders.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <functional>

#include "db_edit.h"
#include "frmReelbookUnit.h"
#include "program.h"
#include "screenshot_shots.h"
#include "tzdialog.h"

namespace screenshot {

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

}  // namespace screenshot

namespace {

using screenshot::Save;
using screenshot::WaitForExposure;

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

// Types into a widget key by key, as the user would.
void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
    QCoreApplication::processEvents();
}

// Runs `action`, saves the first modal window it opens as `name` once it
// is on screen, and closes it with `answer`.
bool ShootModal(const std::function<void()>& action, const QDir& folder, const QString& name,
                const std::function<void(QWidget&)>& answer) {
    bool saved = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        poll.stop();
        WaitForExposure(*modal);
        saved = Save(*modal, folder, name);
        answer(*modal);
    });
    poll.start();
    action();
    if (!saved) std::printf("FAILED no window for %s\n", qPrintable(name));
    return saved;
}

// The main window's own states and questions: a disc marked for deletion
// (its button reads "Recall Disc"), the question before an erase, the
// question when the window closes on a change being typed, and the window
// grown (the list takes the room).
bool ShootWindowStates(TfrmReelbookMain& window, const QDir& folder) {
    bool ok = true;
    window.reelbook.First();
    while (!window.reelbook.Eof() && !window.reelbook.ActiveDeleted()) window.reelbook.Next();
    QCoreApplication::processEvents();
    ok = Save(window, folder, QStringLiteral("main-window-recall.png")) && ok;
    window.reelbook.First();
    ok = ShootModal([&] { window.btPack->click(); }, folder, QStringLiteral("choice-erase-deletes.png"),
                    [](QWidget& question) {
                        static_cast<TDialogForm&>(question).Buttons().back()->click();   // Cancel
                    }) &&
         ok;
    window.DBEdit1->setFocus(Qt::TabFocusReason);
    window.DBEdit1->end(false);
    Type(window.DBEdit1, QStringLiteral(" II"));
    ok = ShootModal([&] { window.close(); }, folder, QStringLiteral("question-close-pending-change.png"),
                    [](QWidget& question) {
                        static_cast<QMessageBox&>(question).button(QMessageBox::Cancel)->click();
                    }) &&
         ok;
    window.btCancel->click();
    window.resize(1200, 760);
    QCoreApplication::processEvents();
    ok = Save(window, folder, QStringLiteral("main-window-grown.png")) && ok;
    window.resize(TfrmReelbookMain::kClientWidth, TfrmReelbookMain::kClientHeight);
    QCoreApplication::processEvents();
    return ok;
}

// The main window in the current folder (its catalogue is the folder's).
bool ShootMainWindow(const QDir& folder, bool sample) {
    TfrmReelbookMain window;
    window.show();
    WaitForExposure(window);
    if (!sample) return Save(window, folder, QStringLiteral("main-window-empty.png"));
    bool ok = true;
    const char* pages[] = {"main-window-reports.png", "main-window-labels.png", "main-window-exports.png"};
    for (int page = 0; page < 3; ++page) {
        window.PageControl1->setCurrentIndex(page);
        QCoreApplication::processEvents();
        ok = Save(window, folder, QString::fromLatin1(pages[page])) && ok;
    }
    window.PageControl1->setCurrentIndex(0);
    // A disc found by the search bar, its title being changed; a disc
    // marked for deletion (red) a few rows below.
    window.edSearch->setText(QStringLiteral("run"));
    window.activateWindow();
    window.DBEdit1->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    window.DBEdit1->end(false);
    Type(window.DBEdit1, QStringLiteral(" (1998)"));
    ok = Save(window, folder, QStringLiteral("main-window-editing.png")) && ok;
    window.btCancel->click();
    // A new disc with its proposed location.
    window.btNew->click();
    QCoreApplication::processEvents();
    Type(window.DBEdit1, QStringLiteral("The Third Man"));
    ok = Save(window, folder, QStringLiteral("main-window-new-disk.png")) && ok;
    window.btCancel->click();
    QCoreApplication::processEvents();
    ok = ShootWindowStates(window, folder) && ok;
    ok = screenshot::ShootReports(window, folder) && ok;
    ok = screenshot::ShootLabels(window, folder) && ok;
    ok = screenshot::ShootBoxMap(window, folder) && ok;
    ok = screenshot::ShootFind(window, folder) && ok;
    ok = screenshot::ShootTransfer(window, folder) && ok;
    ok = screenshot::ShootLoans(window, folder) && ok;
    return ok;
}

// Runs the main window in a fresh temporary folder, with a copy of
// `catalogue` as its "reelbook.dbf" when one is given.
bool ShootInFolder(const QDir& folder, const QString& catalogue) {
    QTemporaryDir work;
    if (!work.isValid()) return false;
    if (!catalogue.isEmpty()) {
        const QString copy = QDir(work.path()).filePath(QStringLiteral("reelbook.dbf"));
        if (!QFile::copy(catalogue, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(catalogue));
            return false;
        }
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString back = QDir::currentPath();
    if (!QDir::setCurrent(work.path())) return false;
    const bool ok = ShootMainWindow(folder, !catalogue.isEmpty());
    QDir::setCurrent(back);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(app::kApplicationTitle));
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: shelfmate_screenshot <folder> [catalogue.dbf]\n");
        return 2;
    }
    QDir folder(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    app::ProgramStartup();
    ChoiceDialogSettings().beep = false;
    // The windows as drawn: no place or widths kept from the user's runs,
    // and none written back.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    bool ok = ShootInFolder(folder, QString());
    if (argc == 3) ok = ShootInFolder(folder, QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()) && ok;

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

    app::ProgramShutdown();
    return ok ? 0 : 1;
}
