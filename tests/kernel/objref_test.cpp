#include "kernel/objref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/arena.h"
#include "tests/support/arena_probe.h"
#include "tests/support/failing_allocator.h"

namespace {

// Stand-in object records: the table never looks inside an object.
struct StandIn {
    int id;
};
GObj* asObj(StandIn* s) {
    return reinterpret_cast<GObj*>(s);
}

uint32_t indexOf(ObjRef ref) {
    return ref & kObjRefIndexMask;
}

class ObjRefTable : public testing::Test {
  protected:
    void SetUp() override { ObjRefTableReset(); }
    void TearDown() override { ObjRefTableReset(); }
};

TEST_F(ObjRefTable, RoundTripsForManyObjects) {
    // Enough objects to fill the first chunk and reach into the third.
    const int n = 10000;
    std::vector<StandIn> objs(n);
    std::vector<ObjRef> refs(n);
    for (int i = 0; i < n; ++i) {
        objs[i].id = i;
        refs[i] = ObjRefAlloc(asObj(&objs[i]));
        ASSERT_NE(refs[i], 0u);
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(ObjRefDeref(refs[i]), asObj(&objs[i]));
    std::vector<ObjRef> sorted = refs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (int i = 0; i < n; i += 2) ObjRefFree(refs[i]);
    for (int i = 1; i < n; i += 2) ASSERT_EQ(ObjRefDeref(refs[i]), asObj(&objs[i]));
}

TEST_F(ObjRefTable, ZeroAndNullMapToEachOther) {
    EXPECT_EQ(ObjRefDeref(0), nullptr);
    EXPECT_EQ(ObjRefAlloc(nullptr), 0u);
    ObjRefFree(0);
    StandIn a{1};
    EXPECT_EQ(indexOf(ObjRefAlloc(asObj(&a))), 1u);  // the null request used no slot
}

TEST_F(ObjRefTable, ReuseGivesANewHandle) {
    StandIn a{1}, b{2};
    ObjRef ra = ObjRefAlloc(asObj(&a));
    ObjRefFree(ra);
    ObjRef rb = ObjRefAlloc(asObj(&b));
    EXPECT_EQ(indexOf(rb), indexOf(ra));  // the same slot...
    EXPECT_NE(rb, ra);                    // ...under a new generation
    EXPECT_EQ(ObjRefDeref(rb), asObj(&b));

    // The generation has 8 bits: after 256 reuses of one slot a handle repeats.
    ObjRef r = rb;
    for (int i = 0; i < 255; ++i) {
        ObjRefFree(r);
        r = ObjRefAlloc(asObj(&a));
        ASSERT_NE(r, rb);
    }
    ObjRefFree(r);
    EXPECT_EQ(ObjRefAlloc(asObj(&a)), rb);
}

TEST_F(ObjRefTable, ReuseIsOldestFreedFirst) {
    StandIn objs[6];
    ObjRef refs[6];
    for (int i = 0; i < 6; ++i) refs[i] = ObjRefAlloc(asObj(&objs[i]));
    const int freeOrder[] = {3, 1, 4};
    for (int i : freeOrder) ObjRefFree(refs[i]);
    StandIn later;
    for (int i : freeOrder) EXPECT_EQ(indexOf(ObjRefAlloc(asObj(&later))), indexOf(refs[i]));
    EXPECT_EQ(indexOf(ObjRefAlloc(asObj(&later))), 7u);  // the queue is empty: a fresh index
}

TEST_F(ObjRefTable, FailedChunkAllocationReturnsZero) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    StandIn a{1};
    fake.FailAlways();
    EXPECT_EQ(ObjRefAlloc(asObj(&a)), 0u);
    fake.SucceedAlways();
    // The first chunk holds indices 1 ... 4095; the next handle needs a second chunk.
    std::vector<ObjRef> refs;
    for (uint32_t i = 1; i < kObjRefChunkSlots; ++i) refs.push_back(ObjRefAlloc(asObj(&a)));
    EXPECT_EQ(indexOf(refs.front()), 1u);
    EXPECT_EQ(indexOf(refs.back()), kObjRefChunkSlots - 1);
    fake.FailAlways();
    EXPECT_EQ(ObjRefAlloc(asObj(&a)), 0u);
    // A freed slot needs no new chunk.
    ObjRefFree(refs[10]);
    EXPECT_EQ(indexOf(ObjRefAlloc(asObj(&a))), 11u);
    fake.SucceedAlways();
    EXPECT_EQ(indexOf(ObjRefAlloc(asObj(&a))), kObjRefChunkSlots);
    ObjRefTableReset();
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

class ObjRefDeathTest : public ObjRefTable {};

TEST_F(ObjRefDeathTest, DecodingAFreedHandleStops) {
    StandIn a{1};
    ObjRef r = ObjRefAlloc(asObj(&a));
    ObjRefFree(r);
    EXPECT_DEATH(ObjRefDeref(r), "stale object handle 0x0*1 .*slot is free");
    EXPECT_DEATH(ObjRefFree(r), "is not live");
}

TEST_F(ObjRefDeathTest, DecodingTheOldHandleOfAReusedSlotStops) {
    StandIn a{1}, b{2};
    ObjRef old = ObjRefAlloc(asObj(&a));
    ObjRefFree(old);
    ObjRef fresh = ObjRefAlloc(asObj(&b));
    ASSERT_EQ(indexOf(fresh), indexOf(old));
    EXPECT_DEATH(ObjRefDeref(old), "slot was reused");
    EXPECT_DEATH(ObjRefFree(old), "slot was reused");
    EXPECT_EQ(ObjRefDeref(fresh), asObj(&b));  // the failed free above did not touch the slot
}

TEST_F(ObjRefDeathTest, DecodingANeverIssuedIndexStops) {
    StandIn a{1};
    ObjRefAlloc(asObj(&a));
    EXPECT_DEATH(ObjRefDeref(2), "index never issued");
    EXPECT_DEATH(ObjRefDeref(0x00abcdef), "0x00abcdef");
    EXPECT_DEATH(ObjRefDeref(0x05000000), "index never issued");  // generation but no index
}

TEST_F(ObjRefDeathTest, ChangingTheTableInsideAFreezeStops) {
    StandIn a{1};
    ObjRef r = ObjRefAlloc(asObj(&a));
    ObjRefFreezeBegin();
    EXPECT_DEATH(ObjRefAlloc(asObj(&a)), "while a worker job runs");
    EXPECT_DEATH(ObjRefFree(r), "while a worker job runs");
    ObjRefFreezeEnd();
    EXPECT_DEATH(ObjRefFreezeEnd(), "without a begin");
}

TEST_F(ObjRefDeathTest, AddressKeptAcrossArenaGrowthIsReported) {
    ScopedArena arena;  // relocation on growth
    ArenaList h = 0;
    ASSERT_EQ(ArenaAppend(&h, 5), 1);
    const uint32_t* items = ArenaItems(h);
    ASSERT_EQ(ArenaGrow(), 1);
    EXPECT_DEATH(
        {
            volatile uint32_t v = items[0];
            (void)v;
        },
        "heap-use-after-free");
    EXPECT_EQ(ArenaItems(h)[0], 5u);  // recomputed from the handle, the item is there
}

}  // namespace
