// The catalogue's start and editing commands under the fault harness: New
// Disk and Save, Save of an edit, Mark for Deletion and zap, each failed,
// killed and cut off from power at every call it makes. Erase Deletes runs
// with its backup copy in app_safety_test.
#include <gtest/gtest.h>

#include "catalogue_harness.h"

namespace {

using safety::Operation;
using safety::Promise;
using safety::SampleDiscs;

// The start: the table opened, both indexes rebuilt.
TEST(CatalogueSafety, StartUp) {
    Operation op;
    op.name = "start-up";
    op.fixture = SampleDiscs(24, 5);
    op.promise = Promise::Whole;
    op.run = [](shelfmate::Catalogue& c) {
        c.Load();
        return true;
    };
    safety::CheckEveryPoint(op);
}

TEST(CatalogueSafety, NewDiskAndSave) {
    Operation op;
    op.name = "add";
    op.fixture = SampleDiscs(24);
    op.run = [](shelfmate::Catalogue& c) {
        c.NewDisk();
        c.Title().SetAsString("Added Western B05");
        c.Genre().SetAsString("Western");
        c.Save();
        return true;
    };
    safety::CheckEveryPoint(op);
}

TEST(CatalogueSafety, SaveOfAnEdit) {
    Operation op;
    op.name = "save-edit";
    op.fixture = SampleDiscs(24);
    op.run = [](shelfmate::Catalogue& c) {
        c.Table().Go(5);
        c.Table().Edit();
        c.Title().SetAsString("Disc 005 Edited A05");
        c.Genre().SetAsString("Edited");
        c.Save();
        return true;
    };
    safety::CheckEveryPoint(op);
}

TEST(CatalogueSafety, MarkForDeletion) {
    Operation op;
    op.name = "mark";
    op.fixture = SampleDiscs(24);
    op.run = [](shelfmate::Catalogue& c) {
        c.Table().Go(7);
        c.MarkForDeletion();
        return true;
    };
    safety::CheckEveryPoint(op);
}

TEST(CatalogueSafety, Zap) {
    Operation op;
    op.name = "zap";
    op.fixture = SampleDiscs(24);
    op.promise = Promise::Whole;
    op.run = [](shelfmate::Catalogue& c) { return c.Table().Zap(); };
    safety::CheckEveryPoint(op);
}

}  // namespace
