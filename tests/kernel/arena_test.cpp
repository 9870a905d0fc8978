/*
 * Checks the list arena through its calls and through the raw words behind them. A handle is the
 * byte offset of a block from the arena's base; offset 0 of the arena holds the first free block
 * and offset 4 the size in bytes, while a free block starts with the next free offset and its
 * length L. The fixture gives its tests an arena each and checks the structure in TearDown. Tests
 * of failing memory first use up or outsize the free space, so that a call must ask the allocator.
 */
#include "kernel/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "tests/support/arena_probe.h"
#include "tests/support/failing_allocator.h"

namespace {

using Items = std::vector<uint32_t>;

// Asked anew on each call, since growing can move the arena and leave an older address stale.
const uint8_t* base() {
    return static_cast<const uint8_t*>(ArenaBase());
}
uint32_t arenaSize() {
    return LoadU32(base() + 4);
}
uint32_t firstFree() {
    return LoadU32(base());
}
// L leaves out the block's first word, so a block covers 4 * (L + 1) bytes: L = 1023 is 4096
// bytes.
uint32_t freeLength(uint32_t off) {
    return LoadU32(base() + off + 4);
}
int capacityOf(ArenaList h) {
    int count;
    return ArenaCountAndCapacity(h, &count);
}

// A list holding exactly the items, with the capacity it got from ArenaAlloc.
ArenaList makeList(const Items& items, uint32_t capacity = 0) {
    ArenaList h;
    // An empty list still gets a block, as ArenaAlloc raises 0 to 2, so it is not the same as
    // handle 0.
    EXPECT_EQ(ArenaAlloc(capacity ? capacity : uint32_t(items.size()), &h, 0), 1);
    if (!items.empty()) std::memcpy(ArenaItems(h), items.data(), 4 * items.size());
    ArenaSetCount(h, uint32_t(items.size()));
    return h;
}

// Fills every free block with a full list, so that the next allocation must grow the arena.
void fillArena() {
    // Each pass asks for exactly the head block's L and so takes it whole; the loop ends when the
    // head is 0. With the count equal to the capacity, these lists have no spare words that
    // trimming could win back.
    while (uint32_t f = firstFree()) {
        ArenaList h;
        ASSERT_EQ(ArenaAllocCount(freeLength(f), &h, freeLength(f)), 1);
    }
}

class ArenaLists : public testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(ArenaCheckInvariants(), ""); }
    ScopedArena arena;
};

TEST_F(ArenaLists, FreshArenaLayout) {
    // 8 bytes of arena header and one free block of 1024 words make 4104 bytes.
    EXPECT_EQ(arenaSize(), 4104u);
    EXPECT_EQ(firstFree(), 8u);
    EXPECT_EQ(LoadU32(base() + 8), 0u);
    EXPECT_EQ(freeLength(8), 1023u);
    EXPECT_EQ(ArenaUsedWords(), 3u);
}

TEST_F(ArenaLists, FirstFitSplitsOrTakesTheWholeBlock) {
    // Three words is the least a free block can cover. Asking 2 uses 12 bytes from offset 8, so
    // the rest starts at 20 with L = 1023 - 3 = 1020. Asking 1020 ends at 8 + 4 * 1021 = 4092 and
    // leaves L = 2; asking 1021 would leave 8 bytes, so the block goes whole and the capacity
    // becomes 1023.
    const struct {
        uint32_t ask;
        int capacity;       // capacity granted
        uint32_t freeHead;  // first free block afterwards, 0 for none
        uint32_t freeLen;   // its L
    } cases[] = {
        {0, 2, 20, 1020},  // raised to 2, the rest stays free
        {1, 2, 20, 1020},      {2, 2, 20, 1020},
        {1020, 1020, 4092, 2},  // three words left over: split
        {1021, 1023, 0, 0},     // two words would be left: the whole block
        {1022, 1023, 0, 0},    {1023, 1023, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ask);
        ScopedArena fresh;
        ArenaList h;
        ASSERT_EQ(ArenaAlloc(c.ask, &h, 0), 1);
        EXPECT_EQ(h, 8u);
        EXPECT_EQ(capacityOf(h), c.capacity);
        EXPECT_EQ(ArenaCountOf(h), 0);
        EXPECT_EQ(firstFree(), c.freeHead);
        if (c.freeHead) {
            EXPECT_EQ(freeLength(c.freeHead), c.freeLen);
        }
        EXPECT_EQ(arenaSize(), 4104u);
        EXPECT_EQ(ArenaCheckInvariants(), "");
    }
}

TEST_F(ArenaLists, GrowthKeepsEveryHandleNamingItsItems) {
    std::vector<ArenaList> lists;
    std::vector<Items> expect;
    for (uint32_t i = 0; i < 20; ++i) {
        Items items;
        for (uint32_t k = 0; k <= i; ++k) items.push_back(i * 1000 + k);
        lists.push_back(makeList(items));
        expect.push_back(items);
    }
    // 5000 words do not fit in 4104 bytes: the arena must grow by three 8192-byte steps.
    ArenaList big;
    // The twenty lists cover 231 words, which leaves 793 of 1024. The request covers 5001, and 793
    // + 2 * 2048 = 4889 falls short, so a third step is needed.
    ASSERT_EQ(ArenaAlloc(5000, &big, 0), 1);
    EXPECT_EQ(arenaSize(), 4104u + 3 * 8192u);
    EXPECT_EQ(capacityOf(big), 5000);
    for (size_t i = 0; i < lists.size(); ++i) EXPECT_EQ(ArenaListItems(lists[i]), expect[i]);
    // The growth's new space merged with the old free tail into one block behind the big list.
    EXPECT_EQ(ArenaCheckInvariants(), "");
}

TEST_F(ArenaLists, FailedGrowthLeavesArenaUntouched) {
    ArenaList a = makeList({1, 2, 3});
    ArenaList b = makeList({4, 5});
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // The copy covers the whole arena, free chain included, so a half-done growth would show even
    // where the lists still read correctly.
    const std::vector<uint8_t> before(base(), base() + arenaSize());
    const void* oldBase = base();
    fake.FailAlways();
    ArenaList h = 77;
    EXPECT_EQ(ArenaAlloc(2000, &h, 0), 0);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(ArenaGrow(), 0);
    ASSERT_EQ(base(), oldBase);
    EXPECT_EQ(std::vector<uint8_t>(base(), base() + arenaSize()), before);
    EXPECT_EQ(ArenaListItems(a), (Items{1, 2, 3}));
    EXPECT_EQ(ArenaListItems(b), (Items{4, 5}));
    fake.SucceedAlways();
    EXPECT_EQ(ArenaAlloc(2000, &h, 0), 1);  // a later call succeeds
    EXPECT_EQ(ArenaListItems(a), (Items{1, 2, 3}));
}

TEST_F(ArenaLists, FreeingNeighboursInAnyOrderMergesThem) {
    // These are all six orders of three blocks. Freeing the middle one last has to join free space
    // on both sides in one call.
    const int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : orders) {
        ScopedArena fresh;
        ArenaList h[3];
        for (ArenaList& x : h) ASSERT_EQ(ArenaAlloc(2, &x, 0), 1);
        for (int i : order) {
            ArenaFree(&h[i]);
            EXPECT_EQ(h[i], 0u);
            EXPECT_EQ(ArenaCheckInvariants(), "");
        }
        // One free block again, merged also with the free tail behind the three lists.
        EXPECT_EQ(firstFree(), 8u);
        EXPECT_EQ(freeLength(8), 1023u);
        EXPECT_EQ(LoadU32(base() + 8), 0u);
    }
}

TEST_F(ArenaLists, FreeMergesOnlyWithTouchingBlocks) {
    // Each block covers 5 words, so the handles are 8, 28, 48, 68 and 88. Freeing the one at 48
    // joins 28 up to 88, 15 words or L = 14; the list at 88 stays in use and keeps this block
    // apart from the tail.
    ArenaList h[5];
    for (ArenaList& x : h) ASSERT_EQ(ArenaAlloc(4, &x, 0), 1);
    ArenaFree(&h[1]);
    ArenaFree(&h[3]);
    // Two separate free blocks of L = 4 ahead of the tail, in address order.
    EXPECT_EQ(firstFree(), 28u);
    EXPECT_EQ(freeLength(28), 4u);
    EXPECT_EQ(LoadU32(base() + 28), 68u);
    EXPECT_EQ(freeLength(68), 4u);
    ArenaFree(&h[2]);
    EXPECT_EQ(firstFree(), 28u);
    EXPECT_EQ(freeLength(28), 14u);
}

TEST_F(ArenaLists, AppendGrowthSteps) {
    // In these rows the capacity doubles up to 30, rises by 32 from 31 on, and stops at 65535: 31
    // gives 63, and 65510 gives 65535 instead of 65542.
    const struct {
        uint32_t capacity;
        int grown;
    } cases[] = {{2, 4}, {15, 30}, {30, 60}, {31, 63}, {100, 132}, {65503, 65535}, {65510, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        ScopedArena fresh;
        ArenaList h;
        ASSERT_EQ(ArenaAllocCount(c.capacity, &h, c.capacity), 1);
        ASSERT_EQ(capacityOf(h), int(c.capacity));
        // Marks the last old item, which a copy one item short would lose.
        ArenaItems(h)[c.capacity - 1] = 99;
        ASSERT_EQ(ArenaAppend(&h, 7), 1);
        EXPECT_EQ(capacityOf(h), c.grown);
        EXPECT_EQ(ArenaCountOf(h), int(c.capacity) + 1);
        EXPECT_EQ(ArenaItemAt(h, int(c.capacity) - 1), 99u);
        EXPECT_EQ(ArenaItemAt(h, int(c.capacity)), 7u);
        EXPECT_EQ(ArenaCheckInvariants(), "");
    }
}

TEST_F(ArenaLists, FailedAppendKeepsTheOldList) {
    ArenaList h = makeList({1, 2});
    ASSERT_EQ(capacityOf(h), 2);
    // h is full and no free block remains, so an append needs a new block that only growth can
    // give.
    fillArena();
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    const ArenaList old = h;
    EXPECT_EQ(ArenaAppend(&h, 3), 0);
    EXPECT_EQ(h, old);
    EXPECT_EQ(ArenaListItems(h), (Items{1, 2}));
    EXPECT_EQ(capacityOf(h), 2);
    ArenaList none = 0;
    EXPECT_EQ(ArenaAppend(&none, 3), 0);
    EXPECT_EQ(none, 0u);
    fake.SucceedAlways();
    EXPECT_EQ(ArenaAppend(&h, 3), 1);
    EXPECT_EQ(ArenaListItems(h), (Items{1, 2, 3}));
}

TEST_F(ArenaLists, CapacityBounds) {
    ArenaList h;
    ASSERT_EQ(ArenaAlloc(65535, &h, 0), 1);
    EXPECT_EQ(capacityOf(h), 65535);
    const uint32_t size = arenaSize();
    ArenaList refused = 5;
    EXPECT_EQ(ArenaAlloc(65536, &refused, 1), 0);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(ArenaAlloc(1000000, &refused, 0), 0);
    EXPECT_EQ(arenaSize(), size);  // refused without growing

    ArenaSetCount(h, 65535);
    ArenaItems(h)[65534] = 42;
    const ArenaList full = h;
    // A full list at the largest capacity cannot grow, so the append fails even with memory at
    // hand and changes nothing.
    EXPECT_EQ(ArenaAppend(&h, 1), 0);
    EXPECT_EQ(h, full);
    EXPECT_EQ(ArenaCountOf(h), 65535);
    EXPECT_EQ(capacityOf(h), 65535);
    EXPECT_EQ(ArenaItemAt(h, 65534), 42u);
}

TEST_F(ArenaLists, FirstFitPassesOverABlockTooLargeToTakeWhole) {
    // Two freed neighbours of 30000 and 35535 words make one free block of L = 65536: a list of
    // capacity 65535 cannot take it whole (the capacity field has 16 bits) nor split it.
    ArenaList a, b, guardList;
    ASSERT_EQ(ArenaAlloc(30000, &a, 0), 1);
    ASSERT_EQ(ArenaAlloc(35535, &b, 0), 1);
    // The two blocks before it cover 30001 and 35536 words, 65537 together, hence L = 65536. This
    // list stays in use and stops the hole from merging with the space that follows.
    ASSERT_EQ(ArenaAlloc(2, &guardList, 0), 1);
    const ArenaList hole = a;
    ArenaFree(&a);
    ArenaFree(&b);
    ASSERT_EQ(firstFree(), hole);
    ASSERT_EQ(freeLength(hole), 65536u);
    ArenaList h;
    // Splitting the hole would leave one word, too few for a free block.
    ASSERT_EQ(ArenaAlloc(65535, &h, 0), 1);
    EXPECT_NE(h, hole);
    EXPECT_EQ(capacityOf(h), 65535);
    EXPECT_EQ(ArenaCheckInvariants(), "");
    // A request that leaves three words splits the same block.
    ASSERT_EQ(ArenaAlloc(65533, &h, 0), 1);
    EXPECT_EQ(h, hole);
    EXPECT_EQ(capacityOf(h), 65533);
}

TEST_F(ArenaLists, TrimSlackCutsOnlyLargeSpare) {
    // A spare above 6 is cut to 4. With 7 that frees three words, the least a free block can
    // cover; cutting 6 would free only two.
    ArenaList keep = makeList({1, 2, 3, 4}, 10);  // spare 6: left alone
    ArenaList cut = makeList({5, 6, 7, 8}, 11);   // spare 7: cut to 8
    ArenaList fullList = makeList({9, 9});
    ArenaTrimSlack();
    EXPECT_EQ(capacityOf(keep), 10);
    EXPECT_EQ(capacityOf(cut), 8);
    EXPECT_EQ(ArenaListItems(cut), (Items{5, 6, 7, 8}));
    EXPECT_EQ(ArenaListItems(keep), (Items{1, 2, 3, 4}));
    EXPECT_EQ(capacityOf(fullList), 2);
    // The three cut-off words lie between two used lists: a free block of L = 2.
    const ArenaList tail = cut + 4 * 9;
    EXPECT_EQ(firstFree(), tail);
    EXPECT_EQ(freeLength(tail), 2u);

    // A cut tail touching the free space behind it merges with it.
    ScopedArena fresh;
    ArenaList last = makeList({1}, 40);
    ArenaTrimSlack();
    EXPECT_EQ(capacityOf(last), 5);
    // One word and 5 items are kept, 6 words or 24 bytes; the rest of the 1024 words is free.
    EXPECT_EQ(firstFree(), last + 24);
    EXPECT_EQ(freeLength(last + 24), 1023u - 6);
}

TEST_F(ArenaLists, UsedWords) {
    EXPECT_EQ(ArenaUsedWords(), 3u);
    // Words are counted by items, not capacity: an empty list in a block of 50 counts 1 + 2, and 5
    // items in a block of 9 count 1 + 5.
    ArenaList a = makeList({}, 50);
    EXPECT_EQ(ArenaUsedWords(), 3u + 3);
    ArenaList b = makeList({1, 2, 3, 4, 5}, 9);
    EXPECT_EQ(ArenaUsedWords(), 3u + 3 + 6);
    ArenaFree(&a);
    EXPECT_EQ(ArenaUsedWords(), 3u + 6);
    (void)b;
}

TEST_F(ArenaLists, ListsEqual) {
    // reversed is set only when the lists match backwards and not forwards, so {1, 2, 1} against
    // itself gives 0 even with reversal allowed, and so does a mismatch. The comparison does not
    // rotate: {1, 3, 2} is no match for {1, 2, 3}.
    const struct {
        Items a, b;
        int allowReversed;
        int equal, reversed;
    } cases[] = {
        {{1, 2, 3}, {3, 2, 1}, 0, 0, 0},
        {{1, 2, 3}, {3, 2, 1}, 1, 1, 1},
        {{1, 2, 1}, {1, 2, 1}, 0, 1, 0},
        {{1, 2, 1}, {1, 2, 1}, 1, 1, 0},
        {{1, 2}, {1, 2, 3}, 1, 0, 0},
        {{1, 2, 3}, {1, 3, 2}, 1, 0, 0},
        {{}, {}, 0, 1, 0},
        {{7}, {7}, 1, 1, 0},
    };
    for (const auto& c : cases) {
        ArenaList a = c.a.empty() ? 0 : makeList(c.a);
        ArenaList b = c.b.empty() ? 0 : makeList(c.b);
        int reversed = -1;
        EXPECT_EQ(ArenaListsEqual(a, b, c.allowReversed, &reversed), c.equal);
        EXPECT_EQ(reversed, c.reversed);
        ArenaFree(&a);
        ArenaFree(&b);
    }
}

TEST_F(ArenaLists, CopyUnique) {
    // With cyclic set only neighbours count as repeats, the last and first item included: {3, 3,
    // 4, 4, 3} reduces to 3, 4, 3 and then to 3, 4. Otherwise every later repeat goes and first
    // occurrences keep their order.
    const struct {
        Items source;
        int cyclic;
        Items result;
    } cases[] = {
        {{1, 2, 2, 1}, 0, {1, 2}},
        {{1, 2, 2, 1}, 1, {1, 2}},
        {{1, 2, 1, 2}, 0, {1, 2}},
        {{1, 2, 1, 2}, 1, {1, 2, 1, 2}},
        {{1, 1}, 1, {1}},
        {{1, 1}, 0, {1}},
        {{5}, 1, {5}},
        {{3, 3, 4, 4, 3}, 1, {3, 4}},
        {{4, 1, 4, 2, 1, 3}, 0, {4, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        ArenaList src = makeList(c.source);
        ArenaList copy = ArenaCopyUnique(src, c.cyclic);
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(ArenaListItems(copy), c.result);
        EXPECT_GE(capacityOf(copy), int(c.source.size()));
        EXPECT_EQ(ArenaListItems(src), c.source);
        ArenaFree(&copy);
        ArenaFree(&src);
    }
}

TEST_F(ArenaLists, CountCyclicDistinct) {
    const struct {
        Items items;
        int distinct;
    } cases[] = {{{1, 2, 1}, 2}, {{1, 1, 1}, 1}, {{1}, 1}, {{1, 2}, 2}, {{1, 1, 2, 2}, 2}, {{}, 0}};
    for (const auto& c : cases) {
        ArenaList h = c.items.empty() ? 0 : makeList(c.items);
        EXPECT_EQ(ArenaCountCyclicDistinct(h), c.distinct);
        ArenaFree(&h);
    }
}

TEST_F(ArenaLists, RemoveItem) {
    // One occurrence is removed, the first. Without order the last item takes its place, so {2, 1,
    // 2} minus 2 becomes {2, 1} unordered and {1, 2} in order.
    const struct {
        Items items;
        uint32_t remove;
        int keepOrder;
        Items result;
    } cases[] = {
        {{1, 2, 3, 4}, 2, 1, {1, 3, 4}},    {{1, 2, 3, 4}, 2, 0, {1, 4, 3}},
        {{1, 2, 3, 4}, 4, 0, {1, 2, 3}},    {{1, 2, 3, 4}, 1, 1, {2, 3, 4}},
        {{1, 2, 3, 4}, 9, 1, {1, 2, 3, 4}}, {{2, 1, 2}, 2, 0, {2, 1}},
        {{2, 1, 2}, 2, 1, {1, 2}},          {{5}, 5, 1, {}},
    };
    for (const auto& c : cases) {
        ArenaList h = makeList(c.items);
        ArenaRemoveItem(h, c.remove, c.keepOrder);
        EXPECT_EQ(ArenaListItems(h), c.result);
        ArenaFree(&h);
    }
}

TEST_F(ArenaLists, DuplicateAndQueries) {
    ArenaList src = makeList({4, 5, 6}, 6);  // spare 3: compaction cannot make room
    ArenaList copy = 1;
    ASSERT_EQ(ArenaDuplicate(src, &copy), 1);
    EXPECT_EQ(ArenaListItems(copy), (Items{4, 5, 6}));
    EXPECT_EQ(capacityOf(copy), 3);
    EXPECT_EQ(ArenaIndexOf(src, 6), 2);
    EXPECT_EQ(ArenaIndexOf(src, 7), -1);
    EXPECT_EQ(ArenaItemAt(src, 3), 0u);  // at the count, inside the capacity
    EXPECT_EQ(ArenaItemAt(src, -1), 0u);
    // An empty source, even one with a block, yields handle 0 and success. The return value, not
    // the handle, tells failure from emptiness.
    ArenaList empty = makeList({}, 4);
    EXPECT_EQ(ArenaDuplicate(empty, &copy), 1);
    EXPECT_EQ(copy, 0u);

    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fillArena();
    fake.FailAlways();
    copy = 9;
    EXPECT_EQ(ArenaDuplicate(src, &copy), 0);
    EXPECT_EQ(copy, 0u);
    // Here the handle is the only result, so 0 can mean either no memory or an empty source.
    EXPECT_EQ(ArenaCopyUnique(src, 0), 0u);
}

TEST_F(ArenaLists, HandleZeroIsAnEmptyList) {
    int count = -1;
    EXPECT_EQ(ArenaCountOf(0), 0);
    EXPECT_EQ(ArenaItemAt(0, 0), 0u);
    EXPECT_EQ(ArenaIndexOf(0, 0), -1);
    EXPECT_EQ(ArenaItems(0), nullptr);
    EXPECT_EQ(ArenaCountAndCapacity(0, &count), 0);
    EXPECT_EQ(count, 0);
    count = -1;
    EXPECT_EQ(ArenaCountAndPointer(0, &count), nullptr);
    EXPECT_EQ(count, 0);
    ArenaRemoveItem(0, 0, 1);
    ArenaRemoveItem(0, 0, 0);
    ArenaSetCount(0, 0);
    int reversed = -1;
    EXPECT_EQ(ArenaListsEqual(0, 0, 1, &reversed), 1);
    EXPECT_EQ(reversed, 0);
    ArenaList empty = makeList({}, 3);
    // Equality goes by items, so handle 0 matches a block with count 0. A null pointer for the
    // reversed result is accepted.
    EXPECT_EQ(ArenaListsEqual(0, empty, 0, nullptr), 1);
    ArenaList one = makeList({0});
    EXPECT_EQ(ArenaListsEqual(0, one, 1, nullptr), 0);
    ArenaList copy = 3;
    EXPECT_EQ(ArenaDuplicate(0, &copy), 1);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(ArenaCopyUnique(0, 1), 0u);
    EXPECT_EQ(ArenaCountCyclicDistinct(0), 0);
    ArenaList none = 0;
    ArenaFree(&none);
    EXPECT_EQ(none, 0u);
    ASSERT_EQ(ArenaAppend(&none, 11), 1);
    EXPECT_EQ(capacityOf(none), 2);
    EXPECT_EQ(ArenaListItems(none), (Items{11}));
}

TEST_F(ArenaLists, CountAboveCapacityIsRefused) {
    ArenaList h = makeList({1, 2}, 4);
    // The death test runs its statement in a child process, so h here keeps its count of 2.
    EXPECT_DEATH(ArenaSetCount(h, 5), "above capacity");
    EXPECT_DEATH(
        {
            ArenaList x;
            ArenaAllocCount(3, &x, 4);
        },
        "above capacity");
    ArenaSetCount(h, 4);  // up to the capacity is fine
    EXPECT_EQ(ArenaCountOf(h), 4);
}

TEST_F(ArenaLists, SwapBaseSavesAndRestoresTheCurrentArena) {
    ArenaList h = makeList({1, 2, 3});
    // The previous base is returned and must be put back before the test ends, as TearDown checks
    // the current arena.
    void* mine = ArenaSwapBase(nullptr);
    EXPECT_EQ(ArenaBase(), nullptr);
    ArenaList none;
    EXPECT_EQ(ArenaAlloc(2, &none, 1), 0);
    EXPECT_EQ(none, 0u);
    {
        ScopedArena other;
        ArenaList g;
        ASSERT_EQ(ArenaAlloc(3000, &g, 0), 1);
    }
    // The null result shows that the inner ScopedArena restored the null base it had found.
    EXPECT_EQ(ArenaSwapBase(mine), nullptr);
    EXPECT_EQ(ArenaListItems(h), (Items{1, 2, 3}));
}

}  // namespace

// Freeing a block twice, or a handle inside a block already merged into a free one, would link
// the free chain into itself; the checked build stops instead of corrupting it.
TEST(ArenaListsDeathTest, FreeingAFreeBlockStops) {
    struct Case {
        const char* name;
        int freedFirst;  // which of three neighbouring lists is freed before
        int freedAgain;  // the list whose stale handle is freed
    };
    // In the first row the stale handle is the start of a free block. In the second, list 1 has
    // merged into the block begun by list 0, so its handle points inside a free block.
    const Case cases[] = {
        {"the head of a free block", 1, 1},
        {"a block merged behind a free one", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                ScopedArena arena;
                ArenaList h[3];
                for (ArenaList& x : h) ArenaAlloc(2, &x, 0);
                ArenaList stale = h[c.freedAgain];
                ArenaFree(&h[c.freedFirst]);
                if (c.freedAgain != c.freedFirst) ArenaFree(&h[c.freedAgain]);
                ArenaFree(&stale);
            },
            "already free")
            << c.name;
    }
}
