#include "ansi_text.h"

#include "ansi_unicode.h"

namespace xbqt {

QString AnsiToQString(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char c : bytes) text.append(QChar(static_cast<char16_t>(xb::AnsiToUnicode(static_cast<unsigned char>(c)))));
    return text;
}

std::string QStringToAnsi(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar qc : text) {
        const int byte = xb::UnicodeToAnsi(qc.unicode());
        bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace xbqt
