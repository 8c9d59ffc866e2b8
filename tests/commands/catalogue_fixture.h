// A catalogue in a temporary folder that is the current directory for the
// test, with the engine raising its errors as exceptions.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "engine_fixture.h"
#include "tzcommon.h"

namespace shelfmate_test {

struct Disc {
    const char* title;
    const char* genre;
    const char* location;
    bool deleted = false;
};

class CatalogueTest : public xbtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        xb::SetErrorExceptions(true);
        xb::SetErrorTrap(true);
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    }
    void TearDown() override {
        catalogue_.reset();
        ASSERT_EQ(chdir("/"), 0);
        EngineTest::TearDown();
    }

    // The catalogue holding `discs`, loaded again as at the next start.
    shelfmate::Catalogue& Load(const std::vector<Disc>& discs = {}) {
        catalogue_ = std::make_unique<shelfmate::Catalogue>();
        catalogue_->Load();
        if (discs.empty()) return *catalogue_;
        for (const Disc& d : discs) {
            tz::TTzDbf& t = catalogue_->Table();
            t.Append();
            catalogue_->Title().SetAsString(d.title);
            catalogue_->Genre().SetAsString(d.genre);
            catalogue_->Location().SetAsString(d.location);
            t.Post();
            if (d.deleted) t.DeleteRec();
        }
        catalogue_.reset();
        catalogue_ = std::make_unique<shelfmate::Catalogue>();
        catalogue_->Load();
        return *catalogue_;
    }

    std::string CurrentTitle() { return catalogue_->Title().AsString(); }

    std::unique_ptr<shelfmate::Catalogue> catalogue_;
};

}  // namespace shelfmate_test
