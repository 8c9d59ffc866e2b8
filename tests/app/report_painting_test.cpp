// The report painter's shortcuts keep what is drawn: text widths summed
// from the advances equal Qt's shaped widths, a white background is still
// painted where it covers something, and a text wider than its element is
// still clipped.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "ansi_text.h"
#include "report_painter.h"

namespace {

TEST(ReportPainting, MeasuredWidthsAreTheShapedWidths) {
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(1200 / 0.0254));
    device.setDotsPerMeterY(qRound(1200 / 0.0254));
    const xbqt::QtTextMeasurer measurer;
    const report::Font fonts[] = {{"Arial", 12, true}, {"Arial", 8, false}, {"Times New Roman", 10, false, true}};
    const char* texts[] = {"",
                           "Movie Title",
                           "Office affluent fjord",
                           "AVATAR To Wa Ty",
                           "Crouching Tiger, Hidden Dragon",
                           "Am\xE9lie \x93quoted\x94 \x80 5",
                           "A05 - Supplemental Disk",
                           "  two  blanks",
                           "tab\there"};
    for (const report::Font& font : fonts) {
        const QFontMetricsF metrics(xbqt::ToQFont(font), &device);
        for (const char* text : texts) {
            const double shaped = metrics.horizontalAdvance(xbqt::AnsiToQString(text)) * 25.4 / 1200;
            EXPECT_NEAR(measurer.TextWidth(text, font), shaped, 0.001) << font.family << " " << text;
        }
    }
}

TEST(ReportPainting, BackgroundsCoverWhatLiesBeneathAndWideTextsAreClipped) {
    // 10 pixels a millimetre.
    QImage image(300, 100, QImage::Format_RGB32);
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    report::Page page;
    page.width = 30;
    page.height = 10;
    report::PlacedItem line;
    line.kind = report::PlacedItem::Kind::Line;
    line.box = {0, 2, 30, 0};
    line.lineWidth = 0.5;
    report::PlacedItem fill;
    fill.kind = report::PlacedItem::Kind::Fill;
    fill.box = {10, 1, 10, 2};
    report::PlacedItem text;
    text.kind = report::PlacedItem::Kind::Text;
    text.text = "WWWWWWWWWWWW";
    text.font = {"Arial", 12, true};
    text.box = {0, 5, 5, 5};
    text.clip = text.box;
    text.textWidth = xbqt::QtTextMeasurer().TextWidth(text.text, text.font);
    ASSERT_GT(text.textWidth, 20);
    page.items = {line, fill, text};
    QPainter painter(&image);
    xbqt::PaintPage(painter, page);
    painter.end();
    auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    EXPECT_TRUE(dark(50, 20));     // the line
    EXPECT_FALSE(dark(150, 20));   // under the background
    EXPECT_TRUE(dark(250, 20));
    bool inside = false, outside = false;
    for (int x = 0; x < 300; ++x)
        for (int y = 50; y < 100; ++y) (x < 50 ? inside : outside) |= dark(x, y);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

}  // namespace
