/*
 * Writes the catalogue as a video collection XML document and zips it as the archive's only
 * member. TellicoXml first maps each disc's record to its entry id (its position counted from 1)
 * and each id to one open loan. It then writes the field definitions, one entry per disc and, when
 * any loan matched a disc, the borrowers with their loans pointing back at entry ids. Catalogue
 * text is converted to UTF-8 as it is written; dates go in as given.
 */
#include "tellico_export.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>
#include <algorithm>
#include <map>

#include "ansi_unicode.h"
#include "tellico_zip.h"

namespace shelfmate {

namespace {

// Catalogue strings are in the catalogue's ANSI encoding; they pass through xb::AnsiToUtf8 before
// they become XML text.
QString Text(const std::string& ansi) { return QString::fromStdString(xb::AnsiToUtf8(ansi)); }

// One <field> definition; WriteField writes all seven members as attributes of the same names, an
// empty description too.
struct FieldDefinition {
    const char* name;
    const char* title;
    const char* category;
    const char* type;     // 1 line of text, 4 yes/no
    const char* flags;    // 7: several values allowed, grouped, completed
    const char* format;
    const char* description;
};

void WriteField(QXmlStreamWriter& xml, const FieldDefinition& field) {
    xml.writeStartElement(QStringLiteral("field"));
    xml.writeAttribute(QStringLiteral("name"), QLatin1String(field.name));
    xml.writeAttribute(QStringLiteral("title"), QLatin1String(field.title));
    xml.writeAttribute(QStringLiteral("category"), QLatin1String(field.category));
    xml.writeAttribute(QStringLiteral("type"), QLatin1String(field.type));
    xml.writeAttribute(QStringLiteral("flags"), QLatin1String(field.flags));
    xml.writeAttribute(QStringLiteral("format"), QLatin1String(field.format));
    xml.writeAttribute(QStringLiteral("description"), QLatin1String(field.description));
    xml.writeEndElement();
}

}  // namespace

std::string TellicoXml(const ExportCatalogue& catalogue) {
    // One open loan per disc; entry ids follow the discs' order.
    std::map<std::int32_t, int> entryOf;
    for (std::size_t i = 0; i < catalogue.discs.size(); ++i)
        entryOf.emplace(catalogue.discs[i].record, static_cast<int>(i) + 1);
    std::map<int, const ExportLoan*> loanOf;
    for (const ExportLoan& loan : catalogue.loans) {
        const auto entry = entryOf.find(loan.record);
        // A loan whose record is not among the discs is dropped, and emplace keeps only the first
        // loan of each entry.
        if (entry != entryOf.end()) loanOf.emplace(entry->second, &loan);
    }
    // The marked field is defined only when some disc is marked, so an export with no marked disc
    // holds no such field.
    const bool anyMarked =
        std::any_of(catalogue.discs.begin(), catalogue.discs.end(), [](const ExportDisc& d) { return d.marked; });

    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE tellico PUBLIC '-//Robby Stephenson/DTD Tellico V11.0//EN' "
                                "'http://periapsis.org/tellico/dtd/v11/tellico.dtd'>"));
    xml.writeDefaultNamespace(QStringLiteral("http://periapsis.org/tellico/"));
    xml.writeStartElement(QStringLiteral("tellico"));
    xml.writeAttribute(QStringLiteral("syntaxVersion"), QStringLiteral("11"));
    xml.writeStartElement(QStringLiteral("collection"));
    xml.writeAttribute(QStringLiteral("title"), QStringLiteral("Video Discs"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("3"));

    xml.writeStartElement(QStringLiteral("fields"));
    WriteField(xml, {"title", "Title", "General", "1", "8", "1", ""});
    WriteField(xml, {"genre", "Genre", "General", "1", "7", "0", ""});
    WriteField(xml, {"loaned", "Loaned", "Personal", "4", "0", "4", ""});
    WriteField(xml, {"location", "Location", "Personal", "1", "0", "4", "Box and slot"});
    if (anyMarked) WriteField(xml, {"marked", "Marked for Deletion", "Personal", "4", "0", "4", ""});
    xml.writeEndElement();

    for (std::size_t i = 0; i < catalogue.discs.size(); ++i) {
        const ExportDisc& disc = catalogue.discs[i];
        const int id = static_cast<int>(i) + 1;
        xml.writeStartElement(QStringLiteral("entry"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(id));
        xml.writeTextElement(QStringLiteral("title"), Text(disc.title));
        if (!disc.genre.empty()) {
            xml.writeStartElement(QStringLiteral("genres"));
            xml.writeTextElement(QStringLiteral("genre"), Text(disc.genre));
            xml.writeEndElement();
        }
        // Loaned is written only for an entry with a loan kept above; otherwise the element is
        // left out rather than written as false.
        if (loanOf.count(id)) xml.writeTextElement(QStringLiteral("loaned"), QStringLiteral("true"));
        if (!disc.location.empty()) xml.writeTextElement(QStringLiteral("location"), Text(disc.location));
        if (disc.marked) xml.writeTextElement(QStringLiteral("marked"), QStringLiteral("true"));
        xml.writeEndElement();
    }
    xml.writeEndElement();   // collection

    if (!loanOf.empty()) {
        // Tellico groups the loans by borrower.
        std::vector<std::string> borrowers;
        std::map<std::string, std::vector<std::pair<int, const ExportLoan*>>> loansOf;
        // loanOf iterates in ascending entry id, so borrowers come in the order of their first
        // loaned entry and each one's loans in entry order: loans of entries 1 (A), 2 (B) and 3
        // (A) give borrower-1 A with loan-1-1 to 1 and loan-1-2 to 3, and borrower-2 B with
        // loan-2-1 to 2.
        for (const auto& [id, loan] : loanOf) {
            auto& list = loansOf[loan->borrower];
            if (list.empty()) borrowers.push_back(loan->borrower);
            list.emplace_back(id, loan);
        }
        xml.writeStartElement(QStringLiteral("borrowers"));
        for (std::size_t b = 0; b < borrowers.size(); ++b) {
            xml.writeStartElement(QStringLiteral("borrower"));
            xml.writeAttribute(QStringLiteral("name"), Text(borrowers[b]));
            xml.writeAttribute(QStringLiteral("uid"), QStringLiteral("borrower-%1").arg(b + 1));
            const auto& list = loansOf[borrowers[b]];
            for (std::size_t l = 0; l < list.size(); ++l) {
                const ExportLoan& loan = *list[l].second;
                xml.writeStartElement(QStringLiteral("loan"));
                xml.writeAttribute(QStringLiteral("uid"), QStringLiteral("loan-%1-%2").arg(b + 1).arg(l + 1));
                xml.writeAttribute(QStringLiteral("entryRef"), QString::number(list[l].first));
                // Empty dates are left out rather than written as empty attributes; dates are not
                // converted from the catalogue encoding.
                if (!loan.loanDate.empty())
                    xml.writeAttribute(QStringLiteral("loanDate"), QString::fromStdString(loan.loanDate));
                if (!loan.dueDate.empty())
                    xml.writeAttribute(QStringLiteral("dueDate"), QString::fromStdString(loan.dueDate));
                // The note becomes the loan element's text and is written even when empty.
                xml.writeCharacters(Text(loan.note));
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();   // tellico
    xml.writeEndDocument();
    return bytes.toStdString();
}

// The options are not used; the archive holds the single member tellico.xml.
std::string TellicoExporter::Write(const ExportCatalogue& catalogue, const ExportOptions&) const {
    return MakeZip({{"tellico.xml", TellicoXml(catalogue)}});
}

}  // namespace shelfmate
