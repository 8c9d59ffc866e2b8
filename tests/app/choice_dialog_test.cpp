// The choice dialog, driven with real widgets: results, sizing, icons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "tzdialog.h"

namespace {

// Runs ChoiceDialog; `act` gets the dialog once it is shown and must end it.
// A watchdog ends a dialog that `act` left open, so a fault cannot hang the test.
char RunChoice(const QString& caption, const QString& icon, const QString& message,
               const QString& buttons, const std::function<void(TDialogForm&)>& act) {
    // Set only when the poll finds the dialog, so a ChoiceDialog that returns without ever showing
    // one fails the check after the call instead of passing quietly.
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    // The poll fires inside ChoiceDialog's modal loop, which keeps serving timer events; every 5
    // ms it looks for a TDialogForm as the active modal widget and does nothing until one appears.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TDialogForm*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Stopped before act runs, so act is called once even if it spins the event loop itself
        // while ending the dialog.
        poll.stop();
        seen = true;
        act(*dialog);
    });
    poll.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A single shot after 5000 ms: if a TDialogForm is still modal then, the test fails and
    // done(0) ends the dialog, so ChoiceDialog returns and the rest of the suite still runs.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<TDialogForm*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "dialog left open";
            dialog->done(0);
        }
    });
    watchdog.start(5000);
    // Blocks until the dialog ends; both local timers can fire only while this call is running its
    // event loop.
    const char result = ChoiceDialog(caption, icon, message, buttons);
    EXPECT_TRUE(seen) << "the dialog was never shown";
    return result;
}

// Button numbers count from 1, as in the test tables: Press(2) clicks Buttons()[1]. A number past
// the last button fails the assertion and returns from the lambda without a click, leaving the
// dialog to the watchdog.
std::function<void(TDialogForm&)> Press(int number) {
    return [number](TDialogForm& dialog) {
        ASSERT_LE(number, static_cast<int>(dialog.Buttons().size()));
        dialog.Buttons()[static_cast<std::size_t>(number - 1)]->click();
    };
}

// Ends the dialog as the window's close box does, without pressing any button.
void CloseCommand(TDialogForm& dialog) { dialog.close(); }

class ChoiceDialogTest : public ::testing::Test {
protected:
    // ChoiceDialogSettings() gives settings that later tests see too, so TearDown assigns a fresh
    // TChoiceDialogSettings to undo each test's changes, such as defaultCaption or screenArea.
    void SetUp() override { ChoiceDialogSettings().beep = false; }
    void TearDown() override { ChoiceDialogSettings() = TChoiceDialogSettings(); }
};

// The letter is the upper-cased first character of the pressed button's text, or the character
// after a single "&". A blank or empty list yields one OK button, so 'O'; runs of blanks make no
// empty buttons ("  yes   no  " button 2 gives 'N'); "&&" stands for a literal "&".
TEST_F(ChoiceDialogTest, PressedButtonGivesItsLetter) {
    const struct {
        const char* buttons;
        int press;
        char letter;
    } cases[] = {
        {"OK Cancel", 1, 'O'},     {"OK Cancel", 2, 'C'},   {"ROMDex-80 80S", 1, 'R'},
        {"ROMDex-80 80S", 2, '8'}, {"E&xit", 1, 'X'},       {"&OK", 1, 'O'},
        {"", 1, 'O'},              {"   ", 1, 'O'},         {"Current All Quit", 3, 'Q'},
        {"  yes   no  ", 2, 'N'},  {"save&&go", 1, '&'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunChoice(QStringLiteral("Question"), QStringLiteral("?"), QStringLiteral("Go on?"),
                            QString::fromLatin1(c.buttons), Press(c.press)),
                  c.letter)
            << c.buttons << " button " << c.press;
}

// The list splits on runs of blanks with leading and trailing blanks dropped; buttons are named
// button1, button2, … in order.
TEST_F(ChoiceDialogTest, ButtonListBecomesNamedButtons) {
    QStringList texts;
    QStringList names;
    RunChoice(QStringLiteral("Buttons"), QString(), QStringLiteral("x"), QStringLiteral("  One   Two Three "),
              [&](TDialogForm& dialog) {
                  for (QPushButton* button : dialog.Buttons()) {
                      texts << button->text();
                      names << button->objectName();
                  }
                  Press(1)(dialog);
              });
    EXPECT_EQ(texts, (QStringList{"One", "Two", "Three"}));
    EXPECT_EQ(names, (QStringList{"button1", "button2", "button3"}));

    // An empty list still gives one button, captioned "&OK".
    RunChoice(QStringLiteral("Empty"), QString(), QStringLiteral("x"), QString(), [&](TDialogForm& dialog) {
        ASSERT_EQ(dialog.Buttons().size(), 1u);
        EXPECT_EQ(dialog.Buttons()[0]->text(), QStringLiteral("&OK"));
        Press(1)(dialog);
    });
}

// Closing answers with the second button's letter when there are two or more buttons, and with a
// blank when there is only one.
TEST_F(ChoiceDialogTest, CloseCommandGivesTheSecondButtonOrABlank) {
    EXPECT_EQ(RunChoice(QStringLiteral("Delete Record"), QStringLiteral("?"), QStringLiteral("Really Delete X"),
                        QStringLiteral("OK Cancel"), CloseCommand),
              'C');
    EXPECT_EQ(RunChoice(QStringLiteral("Type of index card"), QStringLiteral("?"),
                        QStringLiteral("Choose which organizer"), QStringLiteral("ROMDex-80 80S"), CloseCommand),
              '8');
    EXPECT_EQ(RunChoice(QStringLiteral("How to Output To iPhone"), QStringLiteral("!"), QStringLiteral("Steps"),
                        QStringLiteral("OK"), CloseCommand),
              ' ');
}

// Unlike closing, Escape takes neither the second button nor the first: only a button lettered C
// or Q answers it, wherever it stands ("&Cancel Go" gives 'C'), and a list with neither gives a
// blank.
TEST_F(ChoiceDialogTest, EscapeAnswersCancelOrQuitElseNoButton) {
    const struct {
        const char* buttons;
        char letter;
    } cases[] = {
        {"OK Cancel", 'C'}, {"Current All Quit", 'Q'}, {"&Cancel Go", 'C'}, {"ROMDex-80 80S", ' '}, {"OK", ' '},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunChoice(QStringLiteral("Question"), QStringLiteral("?"), QStringLiteral("Go on?"),
                            QString::fromLatin1(c.buttons),
                            [](TDialogForm& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }),
                  c.letter)
            << c.buttons;
}

// Semicolons and each of "\r\n", "\n\r", "\n" and "\r" make one line break, and the CENTERTEXT
// marker, in any case, goes with the blank before it. The label is exactly lines × the font's line
// height tall: two lines for the first case.
TEST_F(ChoiceDialogTest, MessageLinesAndCentreTextMarker) {
    const struct {
        const char* message;
        const char* shown;
        int lines;
    } cases[] = {
        {"Really Delete;Casablanca CENTERTEXT", "Really Delete\nCasablanca", 2},
        {"one CenterText line", "one line", 1},
        {"a\r\nb\n\rc\nd\re", "a\nb\nc\nd\ne", 5},
        {"just one", "just one", 1},
    };
    for (const auto& c : cases) {
        QString text;
        int height = 0;
        int lineHeight = 0;
        RunChoice(QStringLiteral("Lines"), QString(), QString::fromLatin1(c.message), QStringLiteral("OK"),
                  [&](TDialogForm& dialog) {
                      auto* label = dialog.findChild<QLabel*>(QStringLiteral("Message"));
                      ASSERT_NE(label, nullptr);
                      text = label->text();
                      height = label->height();
                      lineHeight = QFontMetrics(dialog.font()).height();
                      Press(1)(dialog);
                  });
        EXPECT_EQ(text, QString::fromLatin1(c.shown)) << c.message;
        EXPECT_EQ(height, c.lines * lineHeight) << c.message;
    }
}

// Geometry copied while the dialog is still open, since it is gone once RunChoice returns.
struct ButtonPlaces {
    std::vector<QRect> buttons;
    int clientWidth = 0;
    int clientHeight = 0;
    QFont font;
};

ButtonPlaces PlacesFor(const QString& list) {
    ButtonPlaces places;
    RunChoice(QStringLiteral("Widths"), QString(), QStringLiteral("Pick one"), list, [&](TDialogForm& dialog) {
        for (QPushButton* button : dialog.Buttons()) places.buttons.push_back(button->geometry());
        places.clientWidth = dialog.width();
        places.clientHeight = dialog.height();
        places.font = dialog.font();
        Press(1)(dialog);
    });
    return places;
}

// Each button is its label's advance with a "W" on each side, font height plus 10 tall, 10 px
// above the client's bottom, with 10 px gaps. right() is left + width − 1, hence the + 1. rowWidth
// adds the widths and the gaps, and the first left must be (clientWidth − rowWidth) / 2, a centred
// row.
TEST_F(ChoiceDialogTest, LongLabelsGetTheirOwnWidths) {
    const QStringList labels{"Alphabetical", "Chronological", "Geographical", "Miscellaneous", "Unsorted", "Everything"};
    const ButtonPlaces places = PlacesFor(labels.join(QLatin1Char(' ')));
    ASSERT_EQ(places.buttons.size(), 6u);
    const QFontMetrics metrics(places.font);
    int rowWidth = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const QRect& button = places.buttons[i];
        EXPECT_EQ(button.width(), metrics.horizontalAdvance("W" + labels[static_cast<qsizetype>(i)] + "W"));
        EXPECT_EQ(button.height(), metrics.height() + 10);
        EXPECT_EQ(button.top(), places.clientHeight - button.height() - 10);
        if (i > 0) {
            EXPECT_EQ(button.left(), places.buttons[i - 1].right() + 1 + 10);
        }
        rowWidth += button.width() + (i > 0 ? 10 : 0);
    }
    // Alphabetical and Miscellaneous differ in width, which shows each button keeps its own width
    // rather than one shared width.
    EXPECT_NE(places.buttons[0].width(), places.buttons[3].width());
    EXPECT_EQ(places.buttons[0].left(), (places.clientWidth - rowWidth) / 2);
}

// When a row of one shared width fits within 200 px, every button takes the widest label's width.
// "WCancelW" for both, and (u + 10) × 2 − 10 is that row's width. The assertion guards that this
// font really gives such a row.
TEST_F(ChoiceDialogTest, ShortRowKeepsOneWidth) {
    const ButtonPlaces places = PlacesFor(QStringLiteral("OK Cancel"));
    ASSERT_EQ(places.buttons.size(), 2u);
    const QFontMetrics metrics(places.font);
    const int u = metrics.horizontalAdvance(QStringLiteral("WCancelW"));
    ASSERT_LE((u + 10) * 2 - 10, 200);
    EXPECT_EQ(places.buttons[0].width(), u);
    EXPECT_EQ(places.buttons[1].width(), u);
    EXPECT_EQ(places.buttons[1].left(), places.buttons[0].left() + u + 10);
}

// Rendered at 32×32, the size of the dialog's Icon label, so the images can be compared pixel for
// pixel.
QImage IconImage(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which).pixmap(32, 32).toImage();
}

TEST_F(ChoiceDialogTest, IconLetterChoosesTheSystemIcon) {
    ASSERT_FALSE(IconImage(QStyle::SP_MessageBoxInformation).isNull());
    // If the style gave no icon or the same image for both kinds, the image checks below would
    // prove nothing.
    ASSERT_NE(IconImage(QStyle::SP_MessageBoxInformation), IconImage(QStyle::SP_MessageBoxQuestion));
    const struct {
        const char* letter;
        // The letter's case is ignored and only its first character counts ("Hand" acts like "h").
        // An unknown or empty letter gives no Icon label at all.
        std::optional<QStyle::StandardPixmap> icon;
    } cases[] = {
        {"i", QStyle::SP_MessageBoxInformation}, {"I", QStyle::SP_MessageBoxInformation},
        {"?", QStyle::SP_MessageBoxQuestion},    {"!", QStyle::SP_MessageBoxWarning},
        {"h", QStyle::SP_MessageBoxCritical},    {"Hand", QStyle::SP_MessageBoxCritical},
        {"x", std::nullopt},                     {"", std::nullopt},
    };
    for (const auto& c : cases) {
        QImage shown;
        bool hasIcon = false;
        int messageLeft = 0;
        RunChoice(QStringLiteral("Icons"), QString::fromLatin1(c.letter), QStringLiteral("A message"),
                  QStringLiteral("OK"), [&](TDialogForm& dialog) {
                      if (auto* icon = dialog.findChild<QLabel*>(QStringLiteral("Icon"))) {
                          hasIcon = true;
                          shown = icon->pixmap().toImage();
                          EXPECT_EQ(icon->geometry(), QRect(10, 10, 32, 32));
                      }
                      messageLeft = dialog.findChild<QLabel*>(QStringLiteral("Message"))->x();
                      Press(1)(dialog);
                  });
        EXPECT_EQ(hasIcon, c.icon.has_value()) << c.letter;
        if (c.icon) {
            EXPECT_EQ(shown, IconImage(*c.icon)) << c.letter;
            // With an icon at x 10 and 32 wide, the message starts at least 20 px right of where
            // the icon begins, and at least 20 px from the left without one.
            EXPECT_GE(messageLeft, 32 + 20) << c.letter;
        } else {
            EXPECT_GE(messageLeft, 20) << c.letter;
        }
    }
}

// Only leading blanks are dropped; the trailing blank stays, in the title and in lastCaption.
TEST_F(ChoiceDialogTest, CaptionLosesLeadingBlanksAndFallsBackToTheDefault) {
    QString title;
    RunChoice(QStringLiteral("   Delete Record "), QString(), QStringLiteral("m"), QStringLiteral("OK"),
              [&](TDialogForm& dialog) {
                  title = dialog.windowTitle();
                  Press(1)(dialog);
              });
    EXPECT_EQ(title, QStringLiteral("Delete Record "));
    EXPECT_EQ(ChoiceDialogSettings().lastCaption, QStringLiteral("Delete Record "));

    // A blank caption falls back to defaultCaption; with that cleared too, the dialog has neither
    // a title bar nor a close button.
    ChoiceDialogSettings().defaultCaption = QStringLiteral("Shelf Mate");
    bool hasTitleBar = false;
    RunChoice(QStringLiteral("   "), QString(), QStringLiteral("m"), QStringLiteral("OK"), [&](TDialogForm& dialog) {
        title = dialog.windowTitle();
        hasTitleBar = dialog.windowFlags() & Qt::WindowTitleHint;
        Press(1)(dialog);
    });
    EXPECT_EQ(title, QStringLiteral("Shelf Mate"));
    EXPECT_TRUE(hasTitleBar);

    ChoiceDialogSettings().defaultCaption.clear();
    RunChoice(QString(), QString(), QStringLiteral("m"), QStringLiteral("OK"), [&](TDialogForm& dialog) {
        hasTitleBar = dialog.windowFlags() & Qt::WindowTitleHint;
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        Press(1)(dialog);
    });
    EXPECT_FALSE(hasTitleBar);
}

TEST_F(ChoiceDialogTest, DialogIsCentredOnTheScreenAreaAndFitsIt) {
    // A message of 120 "W"s is wider than this 400 px area, so the dialog narrows to fill it:
    // client width plus 6 px of frame equals 400, and its left edge sits at the area's left, 100.
    ChoiceDialogSettings().screenArea = QRect(100, 50, 400, 300);
    QRect frame;
    QSize client;
    RunChoice(QStringLiteral("Narrow"), QStringLiteral("!"), QString(120, QLatin1Char('W')), QStringLiteral("OK"),
              [&](TDialogForm& dialog) {
                  frame = QRect(dialog.pos(), dialog.size());
                  client = dialog.size();
                  Press(1)(dialog);
              });
    // The frame is 3 pixels on each side.
    EXPECT_EQ(client.width() + 6, 400);
    EXPECT_EQ(frame.left(), 100);
}

TEST_F(ChoiceDialogTest, SilverWindowWithBoldElevenPixelFont) {
    QColor background;
    QFont font;
    RunChoice(QStringLiteral("Colours"), QString(), QStringLiteral("m"), QStringLiteral("OK"),
              [&](TDialogForm& dialog) {
                  // Pixel (2, 2) lies on the window's own background, clear of the labels and
                  // buttons.
                  background = dialog.grab().toImage().pixelColor(2, 2);
                  font = dialog.findChild<QLabel*>(QStringLiteral("Message"))->font();
                  Press(1)(dialog);
              });
    EXPECT_EQ(background, QColor(192, 192, 192));
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), 11);
}

TEST_F(ChoiceDialogTest, CursorIsAnArrowWhileShownAndRestoredAfterwards) {
    // The dialog puts an arrow over the wait cursor while shown and removes only its own cursor
    // afterwards, so the wait cursor is back on top, and one restore empties the stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Qt::CursorShape during = Qt::BlankCursor;
    RunChoice(QStringLiteral("Cursor"), QString(), QStringLiteral("m"), QStringLiteral("OK"),
              [&](TDialogForm& dialog) {
                  during = QApplication::overrideCursor()->shape();
                  Press(1)(dialog);
              });
    EXPECT_EQ(during, Qt::ArrowCursor);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Checked straight on ResultLetter, with no dialog shown: a lone "&" at the end gives a blank, and
// a non-ASCII letter is upper-cased and returned as one byte.
TEST(ChoiceDialogLetters, AmpersandRules) {
    EXPECT_EQ(ResultLetter(QStringLiteral("E&xit")), 'X');
    EXPECT_EQ(ResultLetter(QStringLiteral("quit")), 'Q');
    EXPECT_EQ(ResultLetter(QStringLiteral("Ok&")), ' ');   // nothing after the "&"
    EXPECT_EQ(ResultLetter(QString::fromUtf8("\xc3\xa9t\xc3\xa9")), '\xC9');   // É in Windows-1252
}

}  // namespace
