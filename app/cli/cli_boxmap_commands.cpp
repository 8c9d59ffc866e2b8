// shelfmate-cli commands for the box map.
//
// boxmap [BOX]: for each box named by the catalogue (or only BOX, a letter
// of either case, also when no disc names it)
//   box <L> used <n> free <n> conflicts <n> first-free <LNN|none> lent <n>
// followed by one line per slot that two or more discs claim, with their
// record numbers in increasing order,
//   conflict <LNN> <recno>,<recno>...
// and, after all the boxes, one line per location that names no slot
// (only those beginning with BOX's letter when BOX is given):
//   bad <recno> <location> <reason>
// The location is printed without its trailing blanks; a location that is
// empty or holds a blank or a double quote is printed in double quotes, an
// inner double quote doubled, so the location is always one word of the
// line. The reason (the rest of the line) says what is wrong; for a record
// marked for deletion it ends in ", marked for deletion". Records marked
// for deletion take no slot: they count neither as used nor in conflicts.
// "lent" counts the slots whose disc is lent; when "loans.dbf" cannot be
// read the map is printed with no slot lent and a warning on standard error.
#include <iostream>
#include <ostream>

#include "ansi_unicode.h"
#include "box_map.h"
#include "cli_commands.h"
#include "loans.h"

namespace shelfmate::cli {

namespace {

std::string LocationWord(const std::string& location) {
    if (!location.empty() && location.find_first_of(" \"") == std::string::npos) return location;
    std::string quoted = "\"";
    for (char c : location) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void PrintBox(const Box& box, std::ostream& out) {
    out << "box " << box.letter << " used " << box.used << " free " << box.free << " conflicts " << box.conflicts
        << " first-free " << (box.firstFree != 0 ? SlotName(box.letter, box.firstFree) : "none") << " lent "
        << box.lent << '\n';
    for (int n = 1; n <= box.slotCount; ++n) {
        const BoxSlot& slot = box.Slot(n);
        if (slot.discs.size() < 2) continue;
        out << "conflict " << SlotName(box.letter, n) << ' ';
        for (std::size_t i = 0; i < slot.discs.size(); ++i) out << (i ? "," : "") << slot.discs[i].record;
        out << '\n';
    }
}

int BoxMapCommand(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() > 1) throw UsageError("boxmap takes [BOX]");
    char only = 0;
    if (args.size() == 1) {
        const std::string& box = args[0];
        if (box.size() != 1 || !((box[0] >= 'A' && box[0] <= 'Z') || (box[0] >= 'a' && box[0] <= 'z')))
            throw UsageError("a box is one letter: " + box);
        only = Capital(box[0]);
    }
    BoxMap map = ComputeBoxMap(catalogue.Table());
    Loans loans(catalogue);
    if (loans.Open())
        MarkLentSlots(map, loans.LentDiscs());
    else
        std::cerr << "shelfmate-cli: loans unavailable, no slot shown lent: " << xb::AnsiToUtf8(loans.Problem()) << "\n";
    if (only != 0) {
        if (const Box* box = map.Find(only)) {
            PrintBox(*box, out);
        } else {
            Box empty;
            empty.letter = only;
            empty.boxSlots.resize(static_cast<std::size_t>(empty.slotCount));
            empty.free = empty.slotCount;
            empty.firstFree = 1;
            PrintBox(empty, out);
        }
    } else {
        for (const Box& box : map.boxes) PrintBox(box, out);
    }
    for (const UnreadableLocation& bad : map.unreadable) {
        if (only != 0 && (bad.location.empty() || Capital(bad.location[0]) != only)) continue;
        out << "bad " << bad.record << ' ' << xb::AnsiToUtf8(LocationWord(bad.location)) << ' ' << bad.reason
            << (bad.deleted ? ", marked for deletion" : "") << '\n';
    }
    return 0;
}

}  // namespace

const std::vector<Command>& BoxMapCommands() {
    static const std::vector<Command> commands = {
        {"boxmap", "[BOX]", BoxMapCommand},
    };
    return commands;
}

}  // namespace shelfmate::cli
