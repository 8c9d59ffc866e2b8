// The main window's frame: class, caption and client size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "frmReelbookUnit.h"

namespace {

TEST(MainWindow, CaptionSizeAndPlace) {
    TfrmReelbookMain window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ShelfMate Helper"));
    EXPECT_STREQ(window.metaObject()->className(), "TfrmReelbookMain");
    EXPECT_EQ(window.size(), QSize(871, 527));
    EXPECT_FALSE(window.boolExportAll);
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.pos(), QPoint(desktop.left() + (desktop.width() - 871) / 2,
                                   desktop.top() + (desktop.height() - 527) / 2));
    window.show();
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
