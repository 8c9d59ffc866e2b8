// The engine's message and progress windows on Qt widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

#include "tzmsg.h"
#include "tzmsg_window.h"

namespace {

// Installs the Qt factories before each test and removes them afterwards, so no Qt factory is left
// for later tests.
class QtMessageWindows : public ::testing::Test {
protected:
    void SetUp() override { xbqt::InstallQtMessageWindows(); }
    void TearDown() override {
        xb::SetTzMsgFactory(nullptr);
        xb::SetTzProgressFactory(nullptr);
    }
};

TEST_F(QtMessageWindows, MessageWithoutCaptionIsABorderlessYellowPanelSizedToTheText) {
    std::unique_ptr<xb::TTzMsg> message = xb::NewTzMsg();
    // The object is a TQtTzMsg only because SetUp installed the Qt factories.
    auto* qtMessage = dynamic_cast<xbqt::TQtTzMsg*>(message.get());
    ASSERT_NE(qtMessage, nullptr);
    message->Show("Copying records");
    xbqt::TzMsgWindow* window = qtMessage->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_TRUE(window->BackPanel()->isVisible());
    EXPECT_EQ(window->BackPanel()->lineWidth(), 2);
    EXPECT_EQ(window->MessagePanel()->text(), QStringLiteral("Copying records"));
    const QFontMetrics metrics(window->font());
    // A 15-pixel border on each side: text width + 30 and text height + 30.
    EXPECT_EQ(window->size(), QSize(metrics.horizontalAdvance(QStringLiteral("Copying records")) + 30,
                                    metrics.height() + 30));

    // An empty message shows the stored one again; a longer one widens it.
    message->Hide();
    EXPECT_FALSE(window->isVisible());
    // Show without text brings back the stored message.
    message->Show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->MessagePanel()->text(), QStringLiteral("Copying records"));
    const QString longer = QStringLiteral("Copying records from the old catalogue");
    message->Show(longer.toStdString());
    EXPECT_EQ(window->width(), metrics.horizontalAdvance(longer) + 30);
}

TEST_F(QtMessageWindows, ProgressWindowHasItsCaptionAndShortensTheBar) {
    std::unique_ptr<xb::TTzProgress100> progress = xb::NewTzProgress100("Indexing VideoTitle.ndx...");
    auto* qtProgress = dynamic_cast<xbqt::TQtTzProgress100*>(progress.get());
    ASSERT_NE(qtProgress, nullptr);
    progress->Show();
    xbqt::TzMsgWindow* window = qtProgress->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Indexing VideoTitle.ndx..."));
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->BackPanel()->isVisible());
    // The bar is 100 '|' characters; each DoProgress removes one, so three calls leave 97.
    EXPECT_EQ(window->MessagePanel()->text(), QString(100, QLatin1Char('|')));
    for (int i = 0; i < 3; ++i) progress->DoProgress();
    EXPECT_EQ(window->MessagePanel()->text(), QString(97, QLatin1Char('|')));
    progress->Hide();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtMessageWindows, ProgressCaptionWiderThanTheBarWidensTheWindow) {
    const std::string caption = "Indexing " + std::string(120, 'W') + "...";
    std::unique_ptr<xb::TTzProgress100> progress = xb::NewTzProgress100(caption);
    progress->Show();
    auto* window = dynamic_cast<xbqt::TQtTzProgress100*>(progress.get())->Window();
    QFont system = window->font();
    // The window must be at least as wide as the caption drawn in a bold 11-pixel font of these
    // families.
    system.setFamilies({QStringLiteral("System"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    system.setPixelSize(11);
    system.setBold(true);
    EXPECT_GE(window->width(), QFontMetrics(system).horizontalAdvance(QString::fromStdString(caption)));
}

}  // namespace
