/*
 * Checks the paged array through its calls and through the struct's own fields, so the layout is
 * tested along with the results. Records live in zero-filled pages that are allocated when a
 * record in them is first addressed, and a directory of page pointers leads to them. An index
 * splits by the page mask and shift into a page number and a place in the page, which is why the
 * page size is a power of two. The last test runs under a failing allocator and counts live
 * blocks.
 */
#include "kernel/pagedarray.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/heap.h"
#include "tests/support/failing_allocator.h"

namespace {

// Unused directory slots must be null for this count to hold, including the slots added when the
// directory grows.
int allocatedPages(const PagedArray* a) {
    int n = 0;
    for (int p = 0; p < a->directorySize; ++p) n += a->directory[p] != nullptr;
    return n;
}

TEST(PagedArrays, CreateShapes) {
    // The directory covers twice the expected count: 24 records at 8 per page give 48 / 8 = 6
    // slots, and the default 100 gives 200 / 8 = 25. Page sizes round up to a power of two and to
    // at least 8, so 5 becomes 8 and 9 becomes 16.
    const struct {
        int minPerPage, elementSize, expected;
        int perPage, storedSize, directory;
    } cases[] = {
        {8, 52, 24, 8, 52, 6}, {5, 4, 0, 8, 4, 25},  // expected 0 means 100
        {9, 7, 10, 16, 8, 1},  // 16 per page; odd size raised; directory at least 1
        {0, 1, 64, 8, 2, 16},  {1000, 2, 4096, 1024, 2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minPerPage);
        PagedArray* a = PagedArrayCreate(c.minPerPage, c.elementSize, c.expected, 1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->pageMask + 1, c.perPage);
        EXPECT_EQ(1 << a->pageShift, c.perPage);
        EXPECT_EQ(a->elementSize, c.storedSize);
        EXPECT_EQ(a->directorySize, c.directory);
        EXPECT_EQ(PagedArrayHighest(a), -1);
        EXPECT_EQ(allocatedPages(a), 0);
        PagedArrayFree(a);
    }
}

TEST(PagedArrays, CreateRefusesBadShapes) {
    EXPECT_EQ(PagedArrayCreate(8, 0, 10, 0), nullptr);
    EXPECT_EQ(PagedArrayCreate(8, -4, 10, 0), nullptr);
    EXPECT_EQ(PagedArrayCreate(1 << 20, 2048, 10, 0), nullptr);  // 2^31-byte page
    // Rounding INT32_MAX up to a power of two would give 2^31, which an int cannot hold.
    EXPECT_EQ(PagedArrayCreate(INT32_MAX, 2, 10, 0), nullptr);
    PagedArray* a = PagedArrayCreate(1 << 20, 1024, 10, 0);  // exactly 2^30 bytes a page
    ASSERT_NE(a, nullptr);
    PagedArrayFree(a);
    PagedArrayFree(nullptr);
}

TEST(PagedArrays, AddressingAllocatesOnlyTheNeededPage) {
    PagedArray* a = PagedArrayCreate(8, 52, 24, 1);
    uint8_t* page;
    int offset;
    // 47 = 5 * 8 + 7, so the record is number 7 of page 5, the last slot of the directory, and
    // nothing has to grow.
    ASSERT_EQ(PagedArraySlot(a, 47, &page, &offset), 1);
    EXPECT_EQ(offset, 7 * 52);
    EXPECT_EQ(page, a->directory[5]);
    EXPECT_EQ(allocatedPages(a), 1);
    EXPECT_EQ(a->directorySize, 6);
    for (int i = 0; i < 8 * 52; ++i) ASSERT_EQ(page[i], 0) << "page not zero-filled";
    EXPECT_EQ(PagedArrayHighest(a), 47);

    void* e48 = PagedArrayAt(a, 48);
    ASSERT_NE(e48, nullptr);
    EXPECT_EQ(a->directorySize, 7);  // 6 + 6 / 4
    EXPECT_EQ(e48, a->directory[6]);
    EXPECT_EQ(PagedArrayHighest(a), 48);

    // Far beyond a quarter more: the directory goes straight to p + 1 slots.
    ASSERT_NE(PagedArrayAt(a, 8 * 40), nullptr);
    // Index 320 is page 40. A quarter more than 7 slots is 7 + 7 / 4 = 8, which would not reach
    // it.
    EXPECT_EQ(a->directorySize, 41);
    EXPECT_EQ(allocatedPages(a), 3);
    // A lower index leaves the highest where it is.
    ASSERT_NE(PagedArrayAt(a, 3), nullptr);
    EXPECT_EQ(PagedArrayHighest(a), 320);
    PagedArrayFree(a);
}

TEST(PagedArrays, NegativeIndexAllocatesNothing) {
    PagedArray* a = PagedArrayCreate(8, 4, 8, 0);
    // Starts non-null so that the check below proves the failing call wrote null.
    uint8_t* page = reinterpret_cast<uint8_t*>(1);
    int offset = 5;
    EXPECT_EQ(PagedArraySlot(a, -1, &page, &offset), 0);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(PagedArrayAt(a, -8), nullptr);
    EXPECT_EQ(PagedArrayAt(a, INT32_MIN), nullptr);
    EXPECT_EQ(allocatedPages(a), 0);
    EXPECT_EQ(PagedArrayHighest(a), -1);
    PagedArrayFree(a);
}

TEST(PagedArrays, RecordsNeverMove) {
    PagedArray* a = PagedArrayCreate(8, sizeof(void*), 8, 0);
    void* first = PagedArrayAt(a, 0);
    std::memcpy(first, &a, sizeof a);
    // 2000 records fill 250 pages, so the directory grows many times while the pages stay put.
    for (int i = 1; i < 2000; ++i) ASSERT_NE(PagedArrayAt(a, i), nullptr);
    EXPECT_EQ(PagedArrayAt(a, 0), first);
    void* stored;
    std::memcpy(&stored, first, sizeof stored);
    EXPECT_EQ(stored, a);
    PagedArrayFree(a);
}

TEST(PagedArrays, TruncateKeepsPagesUpToTheIndex) {
    const struct {
        int index;
        int pagesKept;
    } cases[] = {{9, 2}, {-1, 1}, {0, 1}, {7, 1}, {8, 2}, {39, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PagedArray* a = PagedArrayCreate(8, 4, 16, 0);
        for (int i = 0; i < 40; ++i) *static_cast<int*>(PagedArrayAt(a, i)) = i + 1;
        PagedArrayTruncate(a, c.index);
        EXPECT_EQ(allocatedPages(a), c.pagesKept);
        EXPECT_EQ(PagedArrayHighest(a), c.index);
        // Records above the index survive in a kept page: after truncating to 9, records 10 to 15
        // still hold 11 to 16. This loop must follow the check of the highest index, because
        // PagedArrayAt raises it.
        for (int i = 0; i < 8 * c.pagesKept; ++i)
            EXPECT_EQ(*static_cast<int*>(PagedArrayAt(a, i)), i + 1);
        PagedArrayFree(a);
    }
    // The highest index is set even when it was lower.
    PagedArray* a = PagedArrayCreate(8, 4, 16, 0);
    ASSERT_NE(PagedArrayAt(a, 2), nullptr);
    PagedArrayTruncate(a, 9);
    EXPECT_EQ(PagedArrayHighest(a), 9);
    PagedArrayFree(a);
}

TEST(PagedArrays, ClearZeroesAndKeepsPages) {
    PagedArray* a = PagedArrayCreate(8, 4, 16, 0);
    for (int i = 0; i < 20; ++i) *static_cast<int*>(PagedArrayAt(a, i)) = 7;
    PagedArrayClear(a);
    EXPECT_EQ(allocatedPages(a), 3);
    EXPECT_EQ(PagedArrayHighest(a), 19);
    // Goes through the directory to cover all 24 records of the three pages, four more than were
    // written.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(a->directory[i / 8][(i % 8) * 4], 0);
    PagedArrayFree(a);
}

// Out of memory at each allocation in turn: a failed call keeps every stored element and leaks
// nothing (a directory that did grow stays grown), and the same call succeeds once memory is back.
TEST(PagedArrays, FailuresKeepStoredElements) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    PagedArray* a = PagedArrayCreate(8, 4, 8, 0);  // a directory of 2 slots
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 16; ++i) *static_cast<int*>(PagedArrayAt(a, i)) = 100 + i;
    const int targets[] = {16, 100, 5000};  // a new page, directory growth, both
    for (int target : targets) {
        SCOPED_TRACE(target);
        // Lets one more allocation succeed on each round until the call goes through. The bound on
        // n stops a call that never succeeds from looping forever.
        for (long n = 0;; ++n) {
            fake.FailFrom(n);
            size_t live = fake.liveBlocks();
            void* e = PagedArrayAt(a, target);
            fake.SucceedAlways();
            if (e) break;
            EXPECT_EQ(fake.liveBlocks(), live);
            EXPECT_EQ(PagedArrayHighest(a), 15);
            for (int i = 0; i < 16; ++i) ASSERT_EQ(*static_cast<int*>(PagedArrayAt(a, i)), 100 + i);
            ASSERT_LT(n, 10);
        }
        *static_cast<int*>(PagedArrayAt(a, target)) = target;
        // Drops the new record's page and sets the highest index back to 15, the state the next
        // target's checks expect.
        PagedArrayTruncate(a, 15);
    }
    PagedArrayFree(a);
    EXPECT_EQ(fake.liveBlocks(), 0u);

    // Creation: header and directory; a failed directory frees the header.
    for (long n = 0; n < 2; ++n) {
        fake.FailFrom(n);
        EXPECT_EQ(PagedArrayCreate(8, 4, 8, 0), nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
}

}  // namespace
