// Saves discs into the catalogue through the table component, both
// catalogue indexes open, and prints "saved <n>" after each save has
// returned. The kill-safety test kills it at random moments.
//
//   disc_saver <folder> <first number> <count>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine_init.h"
#include "tzcommon.h"
#include "utzfds.h"
#include "xbase.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string folder = argv[1];
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    xb::InitEngine();
    tz::TTzDbf table;
    table.Name = "reelbook";
    table.SetDbfFileName(folder + "/reelbook.dbf");
    table.DbfFields = {"title, C, 50, 0", "genre, C, 30, 0", "location, C, 12, 0"};
    table.SetExclusive(true);
    table.SyncToDisk = std::getenv("DISC_SAVER_NOSYNC") == nullptr;
    table.Open();
    // The catalogue rebuilds both indexes at every start.
    table.IndexOn("UPPER(LOCATION)", folder + "/videolocation.ndx");
    table.IndexOn("UPPER(TITLE)", folder + "/VideoTitle.ndx");
    table.SetIndexTo(folder + "/VideoTitle.ndx " + folder + "/videolocation.ndx");
    std::printf("ready\n");
    std::fflush(stdout);
    for (int n = first; n < first + count; ++n) {
        char title[64], location[16];
        std::snprintf(title, sizeof title, "Disc %06d", n);
        std::snprintf(location, sizeof location, "%c%02d", 'A' + (n / 80) % 26, n % 80 + 1);
        table.Append();
        table.FieldByName("TITLE").SetAsString(title);
        table.FieldByName("GENRE").SetAsString(n % 2 ? "Drama" : "Comedy");
        table.FieldByName("LOCATION").SetAsString(location);
        table.Post();
        // Every tenth disc is edited again, so that rewrites are killed too.
        if (n % 10 == 0) {
            table.Edit();
            table.FieldByName("GENRE").SetAsString("Edited");
            table.Post();
        }
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
    return 0;
}
