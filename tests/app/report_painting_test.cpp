// The report painter's shortcuts keep what is drawn: text widths summed
// from the advances equal Qt's shaped widths, a white background is still
// painted where it covers something, and a text wider than its element is
// still clipped. And the progress window of a long preview: it counts the
// pages and its Cancel drops the preview.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include "ansi_text.h"
#include "report_painter.h"
#include "report_preview.h"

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

// Rows that never end until the layout stops.
class EndlessRows : public report::RowSource {
public:
    bool Active() const override { return true; }
    void First() override {}
    void Next() override {}
    bool Eof() const override { return false; }
    std::string FieldText(const std::string&) const override { return "Title"; }
};

TEST(ReportPainting, ProgressWindowCountsPagesAndCancelDropsThePreview) {
    report::TQuickRep rep;
    auto& detail = rep.AddBand(report::BandType::Detail, 100);
    auto& title = detail.Add<report::TQRDBText>("QRDBText1");
    title.DataField = "TITLE";
    title.Width = 50;
    title.Height = 5;
    EndlessRows rows;
    rep.SetRows(&rows);
    // A slow layout, so that the window shows (after half a second).
    int laidOut = 0;
    rep.OnProgress = [&laidOut](int page) {
        laidOut = page;
        QThread::msleep(20);
        return page < 2000;
    };
    QString label;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(widget);
            if (progress == nullptr || !progress->isVisible() || laidOut < 30) continue;
            poll.stop();
            label = progress->labelText();
            progress->cancel();
        }
    });
    poll.start();
    EXPECT_FALSE(xbqt::Preview(rep));
    EXPECT_TRUE(label.startsWith(QStringLiteral("Page "))) << label.toStdString();
    EXPECT_GE(label.mid(5).toInt(), 30);
    EXPECT_LT(laidOut, 2000);
    // The report's own progress event is back in place.
    ASSERT_TRUE(rep.OnProgress);
}

}  // namespace
