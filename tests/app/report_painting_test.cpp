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
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QtMath>
#include <QTimer>

#include "ansi_text.h"
#include "report_painter.h"
#include "report_preview.h"

namespace {

// A white page 30 by 10 millimetres at 10 pixels a millimetre, and what is
// dark on it once painted.
struct SmallPage {
    QImage image{300, 100, QImage::Format_RGB32};
    report::Page page;
    SmallPage() {
        image.setDotsPerMeterX(10000);
        image.setDotsPerMeterY(10000);
        image.fill(Qt::white);
        page.width = 30;
        page.height = 10;
    }
    void Paint() {
        QPainter painter(&image);
        xbqt::PaintPage(painter, page);
    }
    bool Dark(int x, int y) const { return qGray(image.pixel(x, y)) < 128; }
};

report::PlacedItem Item(report::PlacedItem::Kind kind, report::RectMm box, double lineWidth = 0) {
    report::PlacedItem item;
    item.kind = kind;
    item.box = box;
    item.lineWidth = lineWidth;
    return item;
}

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

// Into an image, texts are drawn from each font's table of glyphs instead
// of being shaped again: the pixels must be those of Qt's own drawing of
// the same texts, at the preview's scale and at one pixel a dot, the
// texts that the table cannot draw (a tab, a character from a fallback
// font) included.
TEST(ReportPainting, ImageTextsArePaintedAsQtDrawsThem) {
    std::string everyCharacter;
    for (int byte = 0x20; byte < 256; ++byte) everyCharacter += static_cast<char>(byte);
    const std::vector<std::string> texts = {"Movie Title", "Office affluent fjord", "AVATAR To Wa Ty",
                                            "Am\xE9lie \x93quoted\x94 \x80 5", "  two  blanks", "tab\there",
                                            "soft\xADhyphen", everyCharacter.substr(0, 60),
                                            everyCharacter.substr(60, 60), everyCharacter.substr(120)};
    const report::Font fonts[] = {{"Arial", 12, true}, {"Arial", 8, false}, {"Times New Roman", 10, false, true},
                                  {"Courier New", 9, false}};
    struct Scale {
        double dotsPerMm;     // the image's resolution
        double pixelsPerMm;   // what the painter scales it to
    };
    for (const Scale scale : {Scale{1200 / 25.4, 1260 / 215.9}, Scale{10, 10}}) {
        report::Page page;
        page.width = 215.9;
        page.height = 120;
        double top = 2;
        for (const report::Font& font : fonts)
            for (const std::string& text : texts) {
                report::PlacedItem item;
                item.box = item.clip = {3.3 + top / 7, top, 210, 4};
                item.text = text;
                item.font = font;
                item.textWidth = 1;   // inside its box: no clipping
                page.items.push_back(item);
                top += 2.9;
            }
        auto blank = [&] {
            QImage image(qRound(page.width * scale.pixelsPerMm), qRound(page.height * scale.pixelsPerMm),
                         QImage::Format_RGB32);
            image.setDotsPerMeterX(qRound(scale.dotsPerMm * 1000));
            image.setDotsPerMeterY(qRound(scale.dotsPerMm * 1000));
            image.fill(Qt::white);
            return image;
        };
        auto begin = [&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.scale(scale.pixelsPerMm / scale.dotsPerMm, scale.pixelsPerMm / scale.dotsPerMm);
        };
        QImage ours = blank();
        {
            QPainter painter(&ours);
            begin(painter);
            xbqt::PaintPage(painter, page);
        }
        QImage qts = blank();
        {
            QPainter painter(&qts);
            begin(painter);
            const double perMm = qts.logicalDpiX() / 25.4;
            for (const report::PlacedItem& item : page.items) {
                painter.setFont(xbqt::ToQFont(item.font));
                const double ascent = QFontMetricsF(painter.font(), &qts).ascent();
                painter.drawText(QPointF(item.box.left * perMm, item.box.top * perMm + ascent),
                                 xbqt::AnsiToQString(item.text));
            }
        }
        int differing = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) differing += ours.pixel(x, y) != qts.pixel(x, y);
        EXPECT_EQ(differing, 0) << scale.dotsPerMm << " dots a millimetre";
    }
}

TEST(ReportPainting, BackgroundsCoverWhatLiesBeneathAndWideTextsAreClipped) {
    SmallPage small;
    report::PlacedItem text = Item(report::PlacedItem::Kind::Text, {0, 5, 5, 5});
    text.text = "WWWWWWWWWWWW";
    text.font = {"Arial", 12, true};
    text.clip = text.box;
    text.textWidth = xbqt::QtTextMeasurer().TextWidth(text.text, text.font);
    ASSERT_GT(text.textWidth, 20);
    small.page.items = {Item(report::PlacedItem::Kind::Line, {0, 2, 30, 0}, 0.5),
                        Item(report::PlacedItem::Kind::Fill, {10, 1, 10, 2}), text};
    small.Paint();
    EXPECT_TRUE(small.Dark(50, 20));     // the line
    EXPECT_FALSE(small.Dark(150, 20));   // under the background
    EXPECT_TRUE(small.Dark(250, 20));
    bool inside = false, outside = false;
    for (int x = 0; x < 300; ++x)
        for (int y = 50; y < 100; ++y) (x < 50 ? inside : outside) |= small.Dark(x, y);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

// A background covers what was drawn before it also where other boxes,
// lower on the page, were drawn in between.
TEST(ReportPainting, BackgroundsCoverWhatWasDrawnBeforeTheBoxesBelow) {
    SmallPage small;
    const report::PlacedItem frame = Item(report::PlacedItem::Kind::Frame, {2, 6, 26, 3}, 0.3);
    small.page.items = {Item(report::PlacedItem::Kind::Line, {0, 2, 30, 0}, 0.5), frame, frame,
                        Item(report::PlacedItem::Kind::Fill, {10, 1, 10, 2})};
    small.Paint();
    EXPECT_TRUE(small.Dark(50, 20));
    EXPECT_FALSE(small.Dark(150, 20));   // under the background
    EXPECT_TRUE(small.Dark(150, 60));    // the frame's top
}

// On screen a text takes the room it was measured to take: fonts sized
// for a few pixels a millimetre come out several percent wider, and a long
// title of an index card ran into the next column.
TEST(ReportPainting, PreviewTextKeepsItsMeasuredWidth) {
    report::TQuickRep card;
    card.Page.TopMargin = card.Page.LeftMargin = 10;
    auto& band = card.AddBand(report::BandType::Detail, 20);
    auto& slot = band.Add<report::TQRLabel>("QRLabelA32");
    slot.Caption = "A29 - Harry Potter and the Chamber";
    slot.ParentFont = false;
    slot.Font = {"Arial", 8, false};
    slot.Left = 1.54, slot.Top = 5, slot.Width = 46.30, slot.Height = 3.97;
    const double measured = xbqt::QtTextMeasurer().TextWidth(slot.Caption, slot.Font);
    ASSERT_GT(measured, 44.0);
    ASSERT_LT(measured, slot.Width);
    xbqt::ReportPreview preview(card);
    ASSERT_TRUE(preview.Open());
    // Page heights at which an 8 point font sized in whole pixels comes out
    // 4 and 2 percent wider than measured, and one where it comes out
    // narrower.
    for (const int height : {950, 1453, 940}) {
        const QImage page = preview.RenderPage(0, 2000, height);
        const double perMm = page.height() / 279.4;
        const int textEnd = qCeil((10 + 1.54 + measured) * perMm) + 1;
        const int top = qFloor((10 + 5) * perMm), bottom = qCeil((10 + 5 + 3.97) * perMm);
        int inkBefore = 0, inkAfter = 0;
        for (int x = qFloor(11.54 * perMm); x < page.width(); ++x)
            for (int y = top; y <= bottom; ++y)
                if (qGray(page.pixel(x, y)) < 160) ++(x < textEnd ? inkBefore : inkAfter);
        EXPECT_GT(inkBefore, 50) << height;
        EXPECT_EQ(inkAfter, 0) << "text beyond its measured width at " << height << " pixels";
    }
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

TEST(ReportPainting, PreviewShowsTheFirstPageWhileTheRestIsCounted) {
    report::TQuickRep rep;
    auto& detail = rep.AddBand(report::BandType::Detail, 100);
    auto& title = detail.Add<report::TQRDBText>("QRDBText1");
    title.DataField = "TITLE";
    title.Width = 50;
    title.Height = 5;
    EndlessRows rows;
    rep.SetRows(&rows);
    // A slow count, which only the report's own event or the user ends.
    int counted = 0;
    rep.OnProgress = [&counted](int page) {
        counted = page;
        QThread::msleep(1);
        return page < 5000;
    };
    // Another window, which takes no input while the rows are counted.
    QWidget other;
    other.show();
    int otherClicks = 0;
    struct ClickCounter : QObject {
        int& clicks;
        explicit ClickCounter(int& c) : clicks(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++clicks;
            return false;
        }
    } counter(otherClicks);
    other.installEventFilter(&counter);

    QString label;
    QImage firstPage;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<xbqt::ReportPreview*>(widget);
            if (preview == nullptr || !preview->isVisible() || counted < 30) continue;
            poll.stop();
            for (QLabel* l : preview->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("Page "))) label = l->text();
            firstPage = preview->RenderPage(0, 200, 200);
            QTest::mouseClick(&other, Qt::LeftButton);
            preview->close();
        }
    });
    poll.start();
    EXPECT_TRUE(xbqt::Preview(rep)) << "closed by the user";
    EXPECT_TRUE(label.startsWith(QStringLiteral("Page 1 of "))) << label.toStdString();
    EXPECT_TRUE(label.endsWith(QChar(0x2026))) << "still counting: " << label.toStdString();
    EXPECT_FALSE(firstPage.isNull());
    EXPECT_EQ(otherClicks, 0);
    EXPECT_LT(counted, 5000) << "closing stopped the count";
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1) << "the other window takes input again";

    // The report stops its count after the window shows: the window goes.
    rep.OnProgress = [](int page) { return page < 40; };
    EXPECT_FALSE(xbqt::Preview(rep));
}

}  // namespace
