// The words of a PDF with their boxes, read back with `pdftotext -bbox`
// (poppler-utils): what the painting tests compare with the placed items.
#pragma once

#include <string>
#include <vector>

namespace xbtest {

struct PdfWord {
    std::string text;
    double xMin, yMin, xMax, yMax;   // points from the page's top-left corner
};

struct PdfPage {
    double width, height;   // points
    std::vector<PdfWord> words;   // in pdftotext's reading order
};

// Every page of `pdf`; a failing pdftotext fails the test and gives none.
std::vector<PdfPage> ReadPdfWords(const std::string& pdf);

}  // namespace xbtest
