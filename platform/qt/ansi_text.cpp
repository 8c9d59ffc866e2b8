#include "ansi_text.h"

#include "ansi_unicode.h"

namespace xbqt {

QString AnsiToQString(const std::string& bytes) {
    // Filled in place: a report converts every text it paints, and appending
    // character by character cost more than the rest of its handling.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(static_cast<char16_t>(byte < 0x80 ? byte : xb::AnsiToUnicode(byte)));
    }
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
