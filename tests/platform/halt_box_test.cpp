// The "Program halted." box and the end of the program on a trapped failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "halt_box.h"
#include "tzcommon.h"

namespace {

struct ChildResult {
    // The value -1 stays when popen fails or the child does not end normally, for example when it
    // is killed by a signal.
    int exitStatus = -1;
    std::map<std::string, std::string> box;   // caption, icon, modal, text
    std::string output;
};

// Lines of the form key=value are split at the first '='. For example, "text=Invalid record number
// = 7 ..." gives the key "text" and keeps the rest, later '=' included, as the value. All output
// is also kept for failure messages.
ChildResult RunHaltChild(int code, int messageLength) {
    ChildResult result;
    const std::string command = std::string(HALT_CHILD) + " " + std::to_string(code) + " " +
                                std::to_string(messageLength);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        result.output += text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const auto equals = text.find('=');
        if (equals != std::string::npos) result.box[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const int status = pclose(pipe);
    // WEXITSTATUS gives only the low 8 bits of the code, and 212 and 215 both fit.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

// What the box shows: the numbered text and the message on two lines, the
// whole cut to 255 bytes.
std::string ShownText(int code, const std::string& message) {
    // The cut counts the two CR LF bytes. Only the first CR LF is then written as a literal "\n",
    // the form in which the child prints the box's line break.
    std::string text = xb::ErrorText(code) + "\r\n" + message;
    if (text.size() > 255) text.resize(255);
    const auto crlf = text.find("\r\n");
    if (crlf != std::string::npos) text.replace(crlf, 2, "\\n");
    return text;
}

TEST(HaltHook, ShowsTheBoxThenEndsTheProcessWithTheErrorCode) {
    // A length of 0 makes the child use its fixed record-number message.
    const ChildResult child = RunHaltChild(212, 0);
    EXPECT_EQ(child.exitStatus, 212) << child.output;
    // The child prints "still running" only if ReportError returns, so its absence means the
    // process ended inside the call.
    EXPECT_EQ(child.output.find("still running"), std::string::npos);
    EXPECT_EQ(child.box.at("caption"), "Program halted.");
    EXPECT_EQ(child.box.at("icon"), std::to_string(static_cast<int>(QMessageBox::Critical)));
    EXPECT_EQ(child.box.at("modal"), "1");
    EXPECT_EQ(child.box.at("text"),
              ShownText(212, "Invalid record number = 7 (REELBOOK.DBF)  [GetDbfRecord]"));
}

TEST(HaltHook, LongMessageIsCutTo255Bytes) {
    const ChildResult child = RunHaltChild(215, 400);
    EXPECT_EQ(child.exitStatus, 215) << child.output;
    EXPECT_EQ(child.box.at("text"), ShownText(215, std::string(400, 'x') + "  [Test]"));
}

// The box cuts the text itself too, whoever calls it.
TEST(HaltBox, CutsTextAndUsesTheCriticalIcon) {
    QString shown;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowHaltBox blocks in the modal box's own loop. The timer fires inside that loop, finds the
    // box and accepts it, which lets the call return.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll.stop();
        shown = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    poll.start();
    xbqt::ShowHaltBox(std::string(300, 'a') + "\x80");
    EXPECT_EQ(caption, QStringLiteral("Program halted."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The input is 300 'a' followed by one 0x80 byte. Exactly 255 'a' are shown, so the cut falls
    // before that byte.
    EXPECT_EQ(shown, QString(255, QLatin1Char('a')));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
