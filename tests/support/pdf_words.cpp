/*
 * Converts the PDF to pdftotext's bounding-box HTML in a file beside it and scans that text with
 * one regex. Each page tag starts a new PdfPage, and each word tag is added to the most recent
 * page.
 */
#include "pdf_words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace xbtest {

std::vector<PdfPage> ReadPdfWords(const std::string& pdf) {
    const std::string html = pdf + ".html";
    const std::string command = "pdftotext -bbox '" + pdf + "' '" + html + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(html);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<PdfPage> pages;
    static const std::regex kTag(
        R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    // Group 1 matches only on a page tag, and a word tag that comes before any page is dropped. If
    // pdftotext leaves no HTML file, the text is empty and no pages are returned.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kTag); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched) {
            pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
        } else if (!pages.empty()) {
            pages.back().words.push_back(
                {m[7].str(), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6])});
        }
    }
    return pages;
}

}  // namespace xbtest
