// The recently used fonts: six slots ordered by font index, the least recently used replaced,
// listeners told of new entries only, and their records freed on cancel and at shut-down.
#include "docfile/recentfonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/fonttable.h"

namespace {

std::u16string faceOf(int index) {
    return u"Font" + std::u16string(1, char16_t(u'A' + index));
}

struct Heard {
    std::vector<int> events;
    int released = 0;
    static void callback(void* subject, void* user, int event) {
        auto* h = static_cast<Heard*>(user);
        if (subject)
            h->events.push_back(event);
        else
            ++h->released;
    }
};

class RecentFonts : public ::testing::Test {
  protected:
    void SetUp() override { RecentListResetForTest(); }
    void TearDown() override {
        RecentListReleaseListeners();
        RecentListResetForTest();
    }
    static int add(int index) { return RecentListAddFace(faceOf(index).c_str(), index, index); }
    static std::vector<int> keys() {
        std::vector<int> out;
        for (int rank = 0; const RecentFontEntry* e = RecentListGetRank(rank); ++rank)
            out.push_back(e->key);
        return out;
    }
    // What a test's listener heard: the fixture's, so that it outlives the release of the
    // listeners at the end of the test.
    Heard heard_;
};

TEST_F(RecentFonts, SevenFontsKeepTheLastSix) {
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(add(i), i < 6 ? i : 6);
    EXPECT_EQ(keys(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // The replaced slot holds the new face.
    const RecentFontEntry* last = RecentListGetRank(5);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::u16string(last->face), faceOf(7));
}

TEST_F(RecentFonts, ReusingAListedFontNeitherReordersNorNotifiesButProtectsIt) {
    Heard& heard = heard_;
    ListenerNode* node = RecentListAddListener(&Heard::callback, &heard);
    ASSERT_NE(node, nullptr);
    for (int i = 1; i <= 6; ++i) add(i);
    ASSERT_EQ(heard.events, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const std::vector<int> before = keys();
    EXPECT_EQ(add(1), 6);
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(heard.events.size(), 6u);
    // Font 1 was used last, so font 2 is the one replaced, not font 1.
    add(8);
    EXPECT_EQ(keys(), (std::vector<int>{1, 3, 4, 5, 6, 8}));
    EXPECT_EQ(heard.events.back(), 8);
}

TEST_F(RecentFonts, RanksFollowTheFontIndexAndEndAtTheCount) {
    add(9);
    add(3);
    add(5);
    EXPECT_EQ(keys(), (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(RecentListGetRank(-1), nullptr);
    EXPECT_EQ(RecentListGetRank(3), nullptr);
    // The sorted view follows a later change.
    add(1);
    EXPECT_EQ(keys(), (std::vector<int>{1, 3, 5, 9}));
}

TEST_F(RecentFonts, EqualSortValuesKeepSlotOrder) {
    RecentListAddFace(u"b", 4, 20);
    RecentListAddFace(u"a", 2, 30);
    RecentListAddFace(u"c", 4, 10);
    EXPECT_EQ(keys(), (std::vector<int>{30, 20, 10}));
}

TEST_F(RecentFonts, LongFaceNamesAreCutWithoutSplittingAPair) {
    struct Case {
        std::u16string face;
        size_t kept;
    } const cases[] = {
        {std::u16string(300, u'x'), 255},
        {std::u16string(255, u'x'), 255},
        // A pair straddling the cut goes whole.
        {std::u16string(254, u'x') + u"\U0001F600" + u"yy", 254},
        {std::u16string(253, u'x') + u"\U0001F600" + u"yy", 255},
    };
    int key = 0;
    for (const Case& c : cases) {
        RecentListAddFace(c.face.c_str(), key, key);
        const RecentFontEntry* e = RecentListGetRank(key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::u16string(e->face), c.face.substr(0, c.kept)) << key;
        ++key;
    }
}

TEST_F(RecentFonts, TheServicesRecordAddsTableFontsByTheirFaceAndReadsRanks) {
    FontTableEntry entry{};
    std::u16string face = u"Serifa";
    face.copy(entry.face, face.size());
    EXPECT_EQ(RecentListAdd(&entry, 12, 12), 1);
    const RecentFontEntry* e = RecentListGet(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::u16string(e->face), face);
    EXPECT_EQ(e->sortValue, 12);
    EXPECT_EQ(RecentListGet(1), nullptr);
}

TEST_F(RecentFonts, ACancelledListenerHearsNothingMoreAndShutDownReleasesTheRest) {
    Heard cancelled, kept;
    ListenerNode* gone = RecentListAddListener(&Heard::callback, &cancelled);
    ListenerNode* stays = RecentListAddListener(&Heard::callback, &kept);
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(stays, nullptr);
    NotifyRemove(gone);
    EXPECT_EQ(cancelled.released, 1);
    // The next notification frees the cancelled record (LeakSanitizer would report it else).
    add(4);
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_EQ(kept.events, std::vector<int>{4});
    RecentListReleaseListeners();
    EXPECT_EQ(kept.released, 1);
    EXPECT_EQ(cancelled.released, 1);
    // Nobody is told of later fonts.
    add(5);
    EXPECT_EQ(kept.events, std::vector<int>{4});
}

}  // namespace
