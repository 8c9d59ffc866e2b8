// What the report and label models produce: pages of placed items in
// millimetres, measured from the top-left corner of the paper as it lies in
// the printer (after the orientation is applied). A painter draws them in
// list order; nothing here knows how.
//
// Text is kept as bytes in the ANSI code page, as everything above the
// engine sees it; the painter converts at the drawing boundary.
#pragma once

#include <string>
#include <vector>

namespace report {

enum class Alignment { Left, Center, Right };

struct Font {
    std::string family = "Arial";
    double points = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const Font&) const = default;
};

struct RectMm {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// Sides of a frame.
enum FrameSides : unsigned { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8,
                             FrameAll = 15 };

struct PlacedItem {
    enum class Kind {
        Fill,    // box filled white (an opaque element's background)
        Frame,   // lines along the chosen sides of box, lineWidth thick
        Line,    // from (box.left, box.top) to (box.right(), box.bottom())
        Text,    // one line of text in box, aligned horizontally, top of the
                 // text at the box's top; nothing drawn outside clip
    };
    Kind kind = Kind::Text;
    RectMm box;
    RectMm clip;                 // Text only: the element's box
    std::string text;            // Text only
    Font font;                   // Text only
    Alignment alignment = Alignment::Left;
    // Text only: 0, or 90 for text reading from bottom to top; for 90 the
    // line runs up the box's height and its "top" is the box's left side.
    int angle = 0;
    double textWidth = 0;        // Text only: the measured width of text
    double lineWidth = 0;        // Frame and Line: in mm
    unsigned sides = FrameAll;   // Frame only
};

struct Page {
    double width = 0;            // paper width and height in mm, as the page lies
    double height = 0;
    std::vector<PlacedItem> items;
};

// Width of text for a font, in mm, and the height of one line; the layout
// asks nothing else of the toolkit that paints it.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual double TextWidth(const std::string& text, const Font& font) const = 0;
    virtual double LineHeight(const Font& font) const = 0;
};

// Text broken into the lines that fit an element: broken at blanks (the
// blanks inside a line kept, those at a line's end dropped), a word
// wider than the element kept whole on its own line (the painter clips it),
// and only the lines that fit the element's height; the first line is always
// kept so that a short element still shows the top of its text.
std::vector<std::string> BreakText(const std::string& text, double width, double height,
                                   const Font& font, const TextMeasurer& measurer, bool wordWrap = true);

// Placed items of one text element: its white background (when opaque), the
// lines of its text and its frame.
struct TextElementStyle {
    Font font;
    Alignment alignment = Alignment::Left;
    bool transparent = false;
    bool wordWrap = true;
    unsigned frameSides = FrameNone;
    double frameWidth = 0;       // mm
    int angle = 0;               // 0 or 90
};
void PlaceTextElement(const RectMm& box, std::string text, const TextElementStyle& style,
                      const TextMeasurer& measurer, std::vector<PlacedItem>& out);

}  // namespace report
