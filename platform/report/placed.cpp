#include "placed.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// Words of one paragraph, each with the blanks before it.
struct Word {
    std::string blanks;
    std::string text;
};

std::vector<Word> Words(const std::string& paragraph) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < paragraph.size()) {
        size_t start = i;
        while (i < paragraph.size() && paragraph[i] == ' ') ++i;
        size_t wordStart = i;
        while (i < paragraph.size() && paragraph[i] != ' ') ++i;
        if (i > wordStart) words.push_back({paragraph.substr(start, wordStart - start), paragraph.substr(wordStart, i - wordStart)});
    }
    return words;
}

}  // namespace

std::vector<std::string> BreakText(const std::string& text, double width, double height, const Font& font,
                                   const TextMeasurer& measurer, bool wordWrap) {
    const double lineHeight = measurer.LineHeight(font);
    size_t maxLines = 1;
    if (lineHeight > 0 && height > lineHeight) {
        // A hair of tolerance: heights stored to 0.01 mm meet line heights
        // computed from points.
        maxLines = static_cast<size_t>(std::floor(height / lineHeight + 1e-6));
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < maxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = text.substr(start, end - start);
        paragraph.erase(std::remove(paragraph.begin(), paragraph.end(), '\r'), paragraph.end());
        // Most texts fit their element whole: one measurement instead of
        // one per word. Trailing blanks never count, as below.
        std::string whole = paragraph;
        while (!whole.empty() && whole.back() == ' ') whole.pop_back();
        if (!wordWrap) {
            lines.push_back(paragraph);
        } else if (whole.find_first_not_of(' ') != std::string::npos &&
                   measurer.TextWidth(whole, font) <= width + 1e-9) {
            lines.push_back(std::move(whole));
        } else {
            std::string line;
            bool any = false;
            // Blanks between words on one line stay as they are; a line that
            // starts after a break starts with its word.
            for (const Word& word : Words(paragraph)) {
                if (!any) {
                    line = word.blanks + word.text;
                    any = true;
                    continue;
                }
                std::string longer = line + word.blanks + word.text;
                if (measurer.TextWidth(longer, font) <= width + 1e-9) {
                    line = std::move(longer);
                } else {
                    lines.push_back(std::move(line));
                    if (lines.size() >= maxLines) break;
                    line = word.text;
                }
            }
            if (lines.size() < maxLines) lines.push_back(any ? line : std::string());
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    if (lines.size() > maxLines) lines.resize(maxLines);
    return lines;
}

void PlaceTextElement(const RectMm& box, std::string text, const TextElementStyle& style,
                      const TextMeasurer& measurer, std::vector<PlacedItem>& out) {
    if (!style.transparent) {
        PlacedItem fill;
        fill.kind = PlacedItem::Kind::Fill;
        fill.box = box;
        out.push_back(std::move(fill));
    }
    const bool rotated = style.angle == 90;
    // Along the line and across it.
    const double along = rotated ? box.height : box.width;
    const double across = rotated ? box.width : box.height;
    const double lineHeight = measurer.LineHeight(style.font);
    // Most texts are one line that fits its element: measured once here, the
    // same line and width that breaking it would give. Blanks at the end of
    // a wrapped line never count, so the text loses them first.
    std::vector<std::string> lines;
    double fittingWidth = -1;
    if (style.wordWrap && text.find('\n') == std::string::npos && text.find('\r') == std::string::npos) {
        const size_t last = text.find_last_not_of(' ');
        if (last != std::string::npos) {
            text.resize(last + 1);
            const double width = measurer.TextWidth(text, style.font);
            if (width <= along + 1e-9) {
                lines.push_back(std::move(text));
                fittingWidth = width;
            }
        }
    }
    if (lines.empty()) lines = BreakText(text, along, across, style.font, measurer, style.wordWrap);
    // Rotated text sits in the middle of the box's width.
    double offset = 0;
    if (rotated) offset = std::max(0.0, (across - lineHeight * static_cast<double>(lines.size())) / 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        PlacedItem item;
        item.kind = PlacedItem::Kind::Text;
        const double shift = offset + lineHeight * static_cast<double>(i);
        if (rotated) {
            item.box = {box.left + shift, box.top, lineHeight, box.height};
        } else {
            item.box = {box.left, box.top + shift, box.width, lineHeight};
        }
        item.clip = box;
        item.textWidth = fittingWidth >= 0 ? fittingWidth : measurer.TextWidth(lines[i], style.font);
        item.text = std::move(lines[i]);
        item.font = style.font;
        item.alignment = style.alignment;
        item.angle = rotated ? 90 : 0;
        out.push_back(std::move(item));
    }
    if (style.frameSides != FrameNone) {
        PlacedItem frame;
        frame.kind = PlacedItem::Kind::Frame;
        frame.box = box;
        frame.sides = style.frameSides;
        frame.lineWidth = style.frameWidth;
        out.push_back(std::move(frame));
    }
}

}  // namespace report
