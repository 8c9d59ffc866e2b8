// shelfmate-cli search: the Find panel's matching on the command line.
//
// search [--genre G] [--box L] WORDS...
//   prints every disc that holds each word at the start of a word of its
//   title, genre or location (app/commands/word_search.h) as a `list` line,
//   in rank order: discs matched by their title alone first, then by title.
//   --genre keeps the discs of that genre (compared without regard to
//   case), --box those whose location begins with that box letter (either
//   case). The words may be left out when a filter is given.
// Exit status 0 when a disc matches, 1 when none does, so that a script can
// tell; 2 on a usage error.
#include <ostream>

#include "cli_commands.h"
#include "word_search.h"

namespace shelfmate::cli {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int SearchCommand(Catalogue& catalogue, const std::vector<std::string>& args, std::ostream& out) {
    WordFilter filter;
    bool genreGiven = false;
    std::string words;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--genre" || arg == "--box")) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--genre") {
                if (genreGiven) throw UsageError("--genre given twice");
                if (value.empty()) throw UsageError("--genre needs a genre");
                filter.genre = AnsiArgument(value);
                genreGiven = true;
            } else {
                if (filter.box != 0) throw UsageError("--box given twice");
                if (value.size() != 1 || !IsAsciiLetter(value[0])) throw UsageError("a box is one letter: " + value);
                filter.box = value[0];
            }
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.starts_with("--")) {
            throw UsageError("unknown option: " + arg);
        } else {
            words += AnsiArgument(arg) + ' ';
        }
    }
    if (QueryWords(words).empty() && !genreGiven && filter.box == 0)
        throw UsageError("search takes [--genre G] [--box L] WORDS...");

    const WordMatches matches = catalogue.FindWords(words, filter);
    const WordIndex& index = catalogue.Words();
    tz::TTzDbf& table = catalogue.Table();
    for (const uint32_t place : matches.discs) {
        table.Go(index.Disc(place).record);
        out << ListLine(catalogue) << '\n';
    }
    return matches.discs.empty() ? 1 : 0;
}

}  // namespace

const std::vector<Command>& SearchCommands() {
    static const std::vector<Command> commands = {
        {"search", "[--genre G] [--box L] WORDS...", SearchCommand},
    };
    return commands;
}

}  // namespace shelfmate::cli
