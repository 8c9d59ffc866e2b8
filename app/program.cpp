/*
 * Starts and stops the engine and turns its failures into Qt boxes: ProgramStartup makes
 * ShowProgramHalted the halt hook, and RunCommand puts a plain sentence ahead of engine and output
 * error texts, then shows the warnings gathered meanwhile in one box. Without a QApplication,
 * halts go to the engine's default hook.
 */
#include "program.h"

#include <QApplication>
#include <QMessageBox>

#include "ansi_text.h"
#include "data_control_errors.h"
#include "engine_init.h"
#include "halt_box.h"
#include "handheld_import.h"
#include "plain_messages.h"
#include "text_file.h"
#include "tzcommon.h"

namespace app {

namespace {

// An empty plain sentence leaves the text as it is; otherwise a blank line parts the two, as in
// "Disk full.", a blank line, then "E12".
std::string PlainFirst(const std::string& plain, const std::string& text) {
    return plain.empty() ? text : plain + "\n\n" + text;
}

// One box for all the warnings collected since the last one.
void ShowOpenWarnings() {
    const std::vector<std::string> warnings = xb::TakeOpenWarnings();
    if (warnings.empty() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    std::string text;
    for (const std::string& warning : warnings) text += (text.empty() ? "" : "\n") + warning;
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), xbqt::AnsiToQString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("OpenWarnings"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void ProgramStartup() {
    xb::InitEngine();
    xbqt::InstallQtEngineHooks();
    xb::SetHaltHook(&ShowProgramHalted);
}

void ProgramShutdown() {
    xb::EngineShutdown();
}

void ShowProgramHalted(int code, const std::string& text) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        xb::DefaultHaltHook(code, text);
        return;
    }
    xbqt::ShowHaltBox(text, shelfmate::PlainEngineText(text));
}

bool RunCommand(const std::function<void()>& work) {
    const bool done = xbqt::RunDataAction([&] {
        try {
            work();
        } catch (const xb::EVezerError& error) {
            // Rethrown as the same type, so whatever handles that type still sees it, only with
            // the plain sentence ahead; other exceptions pass through unchanged.
            throw xb::EVezerError(PlainFirst(shelfmate::PlainEngineText(error.what()), error.what()));
        } catch (const shelfmate::EOutputError& error) {
            throw shelfmate::EOutputError(PlainFirst(error.Plain(), error.what()));
        }
    });
    // Runs whether the work failed or not.
    ShowOpenWarnings();
    return done;
}

}  // namespace app
