// Handles decoded on several threads while the table is frozen, as worker-pool parts do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/objref.h"

namespace {

// Checks that handles decode to the right objects while four threads read a frozen table: the main
// thread allocates them, the workers decode them inside two nested freezes, and after both end one
// handle is freed and another allocated.
struct StandIn {
    int id;
};
GObj* asObj(StandIn* s) {
    return reinterpret_cast<GObj*>(s);
}

class ObjRefThreads : public testing::Test {
  protected:
    void SetUp() override { ObjRefTableReset(); }
    void TearDown() override { ObjRefTableReset(); }
};

TEST_F(ObjRefThreads, DecodeInsideAFreeze) {
    const int n = 20000;
    std::vector<StandIn> objs(n);
    std::vector<ObjRef> refs(n);
    for (int i = 0; i < n; ++i) refs[i] = ObjRefAlloc(asObj(&objs[i]));
    std::atomic<int> mismatches{0};
    ObjRefFreezeBegin();
    ObjRefFreezeBegin();  // nestable
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    // Four starting points with a stride of three overlap: thread 3 visits 3, 6, 9
                    // and so on, which thread 0 visits too, so those handles are decoded by two
                    // threads.
                    for (int i = t; i < n; i += 3) {
                        if (ObjRefDeref(refs[i]) != asObj(&objs[i])) ++mismatches;
                    }
                }
            });
        }
        for (std::thread& w : workers) w.join();
    }
    ObjRefFreezeEnd();
    ObjRefFreezeEnd();
    EXPECT_EQ(mismatches, 0);
    // Out of the freeze the table changes again.
    ObjRefFree(refs[0]);
    EXPECT_NE(ObjRefAlloc(asObj(&objs[0])), 0u);
}

}  // namespace
