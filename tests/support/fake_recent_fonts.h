// A recent-fonts list for tests: table indexes kept in ascending order, answered by the documents
// services' RecentListAdd and RecentListGet once installed into a record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "docfile/docsvc.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/test_fonts.h"

namespace fakefonts {

inline std::vector<int> recent;
inline RecentFontEntry recentEntry;

// Empties the list and points the record's two recent-font services at it.
inline void InstallRecentList(DocServices& record) {
    recent.clear();
    record.RecentListAdd = [](const FontTableEntry*, int sortValue, int) {
        if (std::find(recent.begin(), recent.end(), sortValue) == recent.end()) {
            recent.push_back(sortValue);
            std::sort(recent.begin(), recent.end());
        }
        return int(recent.size());
    };
    record.RecentListGet = [](int rank) -> const RecentFontEntry* {
        if (rank < 0 || size_t(rank) >= recent.size()) return nullptr;
        recentEntry = {};
        recentEntry.sortValue = recentEntry.key = recent[size_t(rank)];
        return &recentEntry;
    };
}

// The test fonts and the program's font table built from them, with the recent list above
// answering the documents services.
class RecentFontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        ASSERT_TRUE(plattest::BuildTestFontTable());
        InstallRecentList(docs_.record());
    }
    void TearDown() override {
        plattest::FreeTestFontTable();
        fonts_.reset();
    }

    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    DocServicesGuard docs_{*DocServicesDefault()};
};

}  // namespace fakefonts
