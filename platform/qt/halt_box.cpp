#include "halt_box.h"

#include <QApplication>
#include <QMessageBox>

#include "ansi_text.h"
#include "tzcommon.h"
#include "tzmsg_window.h"

namespace xbqt {

void ShowHaltBox(const std::string& text, const std::string& lead) {
    std::string shown = text.size() > kHaltTextLimit ? text.substr(0, kHaltTextLimit) : text;
    QString message = AnsiToQString(shown);
    // The engine joins the numbered text and the message with CR LF.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!lead.empty()) message = AnsiToQString(lead) + QStringLiteral("\n\n") + message;
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kHaltCaption), message,
                    QMessageBox::Ok, QWidget::mouseGrabber());
    box.setObjectName(QStringLiteral("ProgramHalted"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // A busy cursor set by the failing command must not hide the arrow.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

void QtHaltHook(int code, const std::string& text) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        xb::DefaultHaltHook(code, text);
        return;
    }
    ShowHaltBox(text);
}

void InstallQtEngineHooks() {
    xb::SetHaltHook(&QtHaltHook);
    InstallQtMessageWindows();
}

}  // namespace xbqt
