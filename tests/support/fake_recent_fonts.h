// A recent-fonts list for tests: table indexes kept in ascending order, answered by the documents
// services' RecentListAdd and RecentListGet once installed into a record.
#pragma once

#include <algorithm>
#include <vector>

#include "docfile/docsvc.h"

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

}  // namespace fakefonts
