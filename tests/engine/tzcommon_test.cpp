// Error state, numbered texts and the three ways a failure is acted on.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "tzcommon.h"
#include "tzmsg.h"

namespace {

using xbtest::EngineTest;

class ErrorsTest : public EngineTest {};

TEST_F(ErrorsTest, NumberedTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {212, "Error # 212 (Request beyond range)"},
        {7, "Error # 7 (Undefined error)"},
        {1203, "Error # 1203 (Network Error)"},
        {1299, "Error # 1299 (Network Error)"},
        {1300, "Error # 1300 (File format not supported)"},
        {227, "Error # 227 (Insufficient disk space )"},
        {32, "Error # 32 (File sharing violation)"},
    };
    for (const Case& c : cases) EXPECT_EQ(xb::ErrorText(c.code), c.text) << c.code;
}

// With trapping off, ReportError only records the failure: the code, and a text that joins the
// numbered text and the message with CRLF; after LastErrorText is read once, both it and
// LastMessage come back empty.
TEST_F(ErrorsTest, TrappingOffRecordsAndLastMessageReadsOnce) {
    xb::ReportError(212, "Invalid record number = 7 (X.DBF)  [GetDbfRecord]");
    EXPECT_EQ(xb::ErrorCode(), 212);
    EXPECT_EQ(xb::LastErrorText(),
              "Error # 212 (Request beyond range)\r\nInvalid record number = 7 (X.DBF)  [GetDbfRecord]");
    EXPECT_EQ(xb::LastMessage(), "");
    EXPECT_EQ(xb::LastErrorText(), "");
}

// With trapping and exceptions both on, ReportError throws EVezerError carrying the same joined
// text, so control never returns to FAIL.
TEST_F(ErrorsTest, ExceptionModeRaisesTheNumberedTextAndMessage) {
    xb::SetErrorTrap(true);
    xb::SetErrorExceptions(true);
    try {
        xb::ReportError(215, "No database in use [GoTop]  WorkArea = 1");
        FAIL() << "no exception";
    } catch (const xb::EVezerError& e) {
        EXPECT_STREQ(e.what(), "Error # 215 (No database in use)\r\nNo database in use [GoTop]  WorkArea = 1");
    }
}

TEST_F(ErrorsTest, MessageModeAndFreeMem) {
    // Both calls return 2, so passing 0 does not change the value the next call reports.
    EXPECT_EQ(xb::SetMessageMode(0), 2);
    EXPECT_EQ(xb::SetMessageMode(0), 2);
    // Freeing a null pointer is not fatal here: it records error 9 with its own message.
    xb::FreeMem(nullptr);
    EXPECT_EQ(xb::ErrorCode(), 9);
    EXPECT_EQ(xb::LastMessage(), "Attempt to free NIL pointer [FreeMem()]");
}

// Trapping on without exceptions: ReportError ends the process with the error code as exit status
// and writes "Program halted." to stderr, checked in a child process.
TEST_F(ErrorsTest, TrappedErrorEndsTheProcessWithItsCode) {
    EXPECT_EXIT(
        {
            xb::SetErrorTrap(true);
            xb::ReportError(212, "boom [Test]");
        },
        ::testing::ExitedWithCode(212), "Program halted\\.");
}

TEST(ProgressWindow, BarShrinksAndStartsAgain) {
    xb::TTzProgress100 progress;
    EXPECT_EQ(progress.Caption(), "Progress");
    // After 99 steps the bar is one character long; the hundredth step refills it to 100.
    for (int i = 0; i < 99; ++i) progress.DoProgress();
    EXPECT_EQ(progress.Message(), "|");
    progress.DoProgress();
    EXPECT_EQ(progress.Remaining(), 100);
    EXPECT_EQ(progress.Message().size(), 100u);
}

}  // namespace
