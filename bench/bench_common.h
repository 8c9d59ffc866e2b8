// Shared pieces of the side-by-side benchmarks: a clock, the catalogue-like
// data set and the result line "<name> ours <s> sqlite <s> ratio <r>".
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "dbf4.h"
#include "tzcommon.h"
#include "workarea.h"

namespace bench {

struct Disc {
    std::string title;      // 20 to 50 characters
    std::string genre;
    std::string location;   // box letter + slot, "A01".."Z80"
};

// The same records every run (a fixed linear congruential generator).
inline std::vector<Disc> MakeDiscs(std::size_t count) {
    static const char* const kWords[] = {
        "the", "night", "of", "return", "star", "last", "city", "dream", "blue", "river",
        "king", "secret", "summer", "winter", "ghost", "house", "road", "island", "love",
        "war", "green", "silent", "dark", "golden", "shadow", "storm", "journey", "wild"};
    static const char* const kGenres[] = {"Drama", "Comedy", "Action", "Family", "Documentary",
                                          "Horror", "Science Fiction", "Western", "Music"};
    std::vector<Disc> discs;
    discs.reserve(count);
    unsigned long long seed = 0x5DEECE66DULL;
    auto next = [&seed]() {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(seed >> 33);
    };
    for (std::size_t i = 0; i < count; ++i) {
        Disc d;
        std::size_t target = 20 + next() % 31;
        while (d.title.size() < target) {
            std::string w = kWords[next() % (sizeof kWords / sizeof kWords[0])];
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
            if (!d.title.empty()) d.title += ' ';
            d.title += w;
        }
        d.title.resize(target, ' ');
        while (!d.title.empty() && d.title.back() == ' ') d.title.back() = 'x';
        d.genre = kGenres[next() % (sizeof kGenres / sizeof kGenres[0])];
        char loc[8];
        std::snprintf(loc, sizeof loc, "%c%02u", static_cast<char>('A' + (i / 80) % 26),
                      static_cast<unsigned>(i % 80 + 1));
        d.location = loc;
        discs.push_back(std::move(d));
    }
    return discs;
}

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Best of a few runs, to keep noise out of the ratio.
template <typename F>
double BestOf(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        double s = f();
        if (s < best) best = s;
    }
    return best;
}

inline void PrintLine(const char* name, double ours, double sqlite) {
    std::printf("%s ours %.4f sqlite %.4f ratio %.2f\n", name, ours, sqlite,
                sqlite > 0 ? ours / sqlite : 0.0);
    std::fflush(stdout);
}

// ---- Shared by the benchmark programs ----------------------------------------

inline xb::FieldDescriptor CharField(const char* name, int length) {
    xb::FieldDescriptor f;
    f.name = name;
    f.type = 'C';
    f.length = static_cast<uint8_t>(length);
    return f;
}

// A benchmark that hits an engine error stops: its figures would mean nothing.
inline void Check(const char* what) {
    if (xb::ErrorCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", what, xb::LastMessage().c_str());
        std::exit(1);
    }
}

inline void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "");
        std::exit(1);
    }
}

// Inserts the discs into `table` (title, genre, location) in one transaction.
inline void InsertDiscs(sqlite3* db, const std::string& table, const std::vector<Disc>& discs) {
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES(?,?,?)").c_str(), -1, &insert, nullptr);
    for (const Disc& d : discs) {
        sqlite3_bind_text(insert, 1, d.title.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, d.genre.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, d.location.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
}

// Writes the discs as the catalogue table `path` (TITLE C 50, GENRE C 30,
// LOCATION C 12) through the engine, replacing any file of that name, and
// closes it again.
inline void MakeCatalogueTable(const std::string& path, const std::vector<Disc>& discs) {
    std::remove(path.c_str());
    xb::CreateDbf(path, {CharField("TITLE", 50), CharField("GENRE", 30), CharField("LOCATION", 12)});
    Check("CreateDbf");
    xb::USE(path + " EXCLUSIVE");
    Check("USE");
    for (const Disc& d : discs) {
        xb::SetFieldText(1, d.title);
        xb::SetFieldText(2, d.genre);
        xb::SetFieldText(3, d.location);
        xb::Append();
    }
    Check("making the catalogue");
    xb::CloseAll();
}

}  // namespace bench
