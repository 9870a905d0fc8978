// What a drag, nudge or motion carries (SubgraphExtract) and what a change carries with it for
// the update that follows (SubgraphCollectMarked).
#include "kernel/subgraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/kernel/graph_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/small_stack.h"
#include "tools/drag.h"
#include "tools/motion.h"

using namespace graphtest;

namespace {

constexpr int kRowFixedTranslation = 21;  // translation by stored horizontal and vertical amounts
constexpr int kRowSegmentLength = 43;     // a measurement: text-like, role 5 at position 0
constexpr int kRowButton = 70;            // action button: its parents have role 7

struct Pair {
    GObj* obj;
    uint16_t flags;
    bool operator==(const Pair&) const = default;
};
struct Step {
    GObj* obj;
    int consumer;
    int refCount;
    uint16_t flags;
    int groupDiffers;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Pair& p, std::ostream* os) {
    *os << "{" << p.obj << ", 0x" << std::hex << p.flags << std::dec << "}";
}
void PrintTo(const Step& s, std::ostream* os) {
    *os << "{" << s.obj << ", consumer " << s.consumer << ", refs " << s.refCount << ", 0x"
        << std::hex << s.flags << std::dec << ", differs " << s.groupDiffers << "}";
}

GObj* ChainOf(const std::vector<GObj*>& objs) {
    GObj* head = nullptr;
    for (size_t i = objs.size(); i-- > 0;) {
        objs[i]->chainNext = head;
        head = objs[i];
    }
    return head;
}

bool AllScratchClear() {
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
        if (o->updateFlags != 0) return false;
    return true;
}

// The result of one extraction, copied out of the kernel lists, which are freed.
struct Extracted {
    int result = 0;
    std::vector<Pair> pairs;
    std::vector<Step> steps;
};

Extracted Extract(int mode, const std::vector<GObj*>& chain) {
    Extracted out;
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    out.result = SubgraphExtract(mode, ChainOf(chain), &steps, &pairs);
    for (GObjUpdatePair* p = pairs; p && p->obj; ++p) out.pairs.push_back({p->obj, p->flags});
    for (SubgraphStep* s = steps; s && s->obj; ++s)
        out.steps.push_back({s->obj, s->consumer, s->refCount, s->flags, s->groupDiffers});
    KernelFree(steps);
    KernelFree(pairs);
    return out;
}

// --- SubgraphExtract ---

TEST(SubgraphExtraction, GoldenListsOfTheCommonDrags) {
    struct Built {
        std::vector<GObj*> chain;
        std::vector<Pair> pairs;
        std::vector<Step> steps;
    };
    struct Case {
        const char* name;
        int mode;
        Built (*build)();
    };
    const Case cases[] = {
        {"a free point moves alone and its step stays", 0,
         [] {
             GObj* p = Free();
             return Built{{p}, {{p, 0x3e}}, {{p, -1, 0, 0x3e, 0}}};
         }},
        {"a segment dragged by its body moves both free ends", 0,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             // The segment is demoted (its ends move it); its ends come out first, the last
             // parent first as they were queued.
             return Built{{s},
                          {{b, 0x3e}, {a, 0x3e}, {s, 0x30}},
                          {{a, -1, 0, 0x3e, 0}, {b, -1, 0, 0x3e, 0}}};
         }},
        {"a segment in rotate mode is carried the same way", 1,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             return Built{{s},
                          {{b, 0x3e}, {a, 0x3e}, {s, 0x30}},
                          {{a, -1, 0, 0x3e, 0}, {b, -1, 0, 0x3e, 0}}};
         }},
        {"a midpoint is demoted; its segment's ends move", 0,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             GObj* m = Make(kRowMidpoint, {s});
             return Built{{m},
                          {{b, 0x3e}, {a, 0x3e}, {s, 0x30}, {m, 0x30}},
                          {{a, -1, 0, 0x3e, 0}, {b, -1, 0, 0x3e, 0}}};
         }},
        {"the image of a stored-vector translation carries its pre-image", 0,
         [] {
             GObj* p = Free();
             GObj* image = Make(kRowFixedTranslation, {p});
             // The image moves directly; the pre-image is carried by the image's step, in the
             // image's equivalence group (1), which differs from the image's own group (0).
             return Built{{image},
                          {{p, 0x07}, {image, 0x3a}},
                          {{image, -1, 1, 0x3a, 0}, {p, 0, 0, 0x07, 1}}};
         }},
        {"a point on a segment moves along it; the segment stays", 0,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             GObj* q = Make(kRowPointOnPath, {s});
             return Built{{q}, {{q, 0x1e}}, {{q, -1, 0, 0x1e, 0}}};
         }},
        {"a dragged end takes its segment along as a dependent without a step", 0,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             return Built{{a}, {{a, 0x3e}, {s, 0x01}}, {{a, -1, 0, 0x3e, 0}}};
         }},
        {"a text-like start object is excluded and moves as its own box", 0,
         [] {
             GObj* a = Free();
             GObj* b = Free();
             GObj* s = Make(kRowSegment, {a, b});
             GObj* t = Make(kRowSegmentLength, {s});
             return Built{{t}, {{t, 0x4c}}, {{t, -1, 0, 0x4c, 0}}};
         }},
        {"the target of an action button is never carried", 0,
         [] {
             GObj* p = Free();
             Make(kRowButton, {p});
             return Built{{p}, {{p, 0x3e}}, {{p, -1, 0, 0x3e, 0}}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSketch sketch;
        const Built want = c.build();
        const Extracted got = Extract(c.mode, want.chain);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.pairs, want.pairs);
        EXPECT_EQ(got.steps, want.steps);
        EXPECT_TRUE(AllScratchClear());
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// Across a mixed construction: pairs in dependency order; every step's consumer is an earlier
// step whose object is a child of the step's object, and reference counts agree.
TEST(SubgraphExtraction, StepsNameChildrenAndPairsFollowDependencies) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Free();
    GObj* s = Make(kRowSegment, {a, b});
    GObj* m = Make(kRowMidpoint, {s});
    GObj* image = Make(kRowFixedTranslation, {m});
    GObj* image2 = Make(kRowFixedTranslation, {b});
    GObj* c = Make(kRowCircle, {image, image2});
    GObj* q = Make(kRowPointOnPath, {c});
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const Extracted got = Extract(mode, {q, image, image2, s});
        ASSERT_EQ(got.result, 1);
        std::vector<GObj*> emitted;
        for (const Pair& p : got.pairs) {
            for (int i = 0; i < ArenaCountOf(p.obj->parents); ++i) {
                GObj* parent = GObjListAt(p.obj->parents, i);
                bool inList = false;
                for (const Pair& other : got.pairs) inList |= other.obj == parent;
                if (inList) {
                    EXPECT_NE(std::find(emitted.begin(), emitted.end(), parent), emitted.end());
                }
            }
            emitted.push_back(p.obj);
        }
        std::vector<int> refs(got.steps.size());
        for (size_t i = 0; i < got.steps.size(); ++i) {
            const Step& st = got.steps[i];
            if (st.consumer < 0) continue;
            ASSERT_LT(size_t(st.consumer), i);
            GObj* consumer = got.steps[size_t(st.consumer)].obj;
            EXPECT_GE(ArenaIndexOf(consumer->parents, ObjRefOf(st.obj)), 0);
            ++refs[size_t(st.consumer)];
        }
        for (size_t i = 0; i < got.steps.size(); ++i) EXPECT_EQ(got.steps[i].refCount, refs[i]);
        EXPECT_TRUE(AllScratchClear());
    }
}

// More than 32,767 steps, with a consumer index past that: the indices of the step list hold.
TEST(SubgraphExtraction, StepIndicesBeyondSixteenBits) {
    ScopedSketch sketch;
    constexpr int kCount = 33000;
    std::vector<GObj*> points;
    std::vector<GObj*> images;
    for (int i = 0; i < kCount; ++i) points.push_back(Free());
    for (int i = 0; i < kCount; ++i) images.push_back(Make(kRowFixedTranslation, {points[i]}));
    const Extracted got = Extract(0, images);
    ASSERT_EQ(got.result, 1);
    ASSERT_EQ(got.steps.size(), size_t(2 * kCount));
    // The images come out last (their pre-images first), so their steps come first, the last
    // image's first; the first pre-image's step, the last step, is fed by the first image's,
    // index kCount - 1.
    EXPECT_EQ(got.steps[kCount - 1].obj, images[0]);
    EXPECT_EQ(got.steps[kCount - 1].refCount, 1);
    const Step& firstPreImage = got.steps.back();
    EXPECT_EQ(firstPreImage.obj, points[0]);
    EXPECT_EQ(firstPreImage.consumer, kCount - 1);
    EXPECT_TRUE(AllScratchClear());
}

TEST(SubgraphExtraction, ParentRoles) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Free();
    GObj* path = Make(kRowSegment, {a, b});
    GObj* other = Make(kRowSegment, {b, a});
    GObj* driver = Make(kRowPointOnPath, {path});
    GObj* traced = Make(kRowMidpoint, {path});
    GObj* locus = Make(kRowLocus, {traced, path, driver});
    GObj* strayLocus = Make(kRowLocus, {traced, other, driver});
    GObj* mapImage = Make(kRowMapPathImage, {path, other, driver});
    GObj* pointImage = Make(kRowMapPointImage, {a, other, b});
    GObj* image = Make(kRowFixedTranslation, {a});
    GObj* button = Make(kRowButton, {a, b});
    struct Case {
        const char* name;
        GObj* parent;
        GObj* child;
        int role;
    };
    const Case cases[] = {
        {"locus path carrying its driving point", path, locus, kRoleDefining},
        {"locus path the driving point is not on", other, strayLocus, kRolePlain},
        {"locus driving point", driver, locus, kRoleDefining},
        {"locus traced object", traced, locus, kRolePlain},
        {"path image: position 1 without its point on it", other, mapImage, kRolePlain},
        {"path image: first position", path, mapImage, kRoleDefining},
        {"point image under a map: position 1", other, pointImage, kRolePlain},
        {"pre-image of a translation", a, image, kRolePreImage},
        {"target of a button", a, button, kRoleButton},
        {"not a parent at all", b, image, kRoleButton},
        {"midpoint's segment", path, traced, kRolePlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubgraphParentRole(c.parent, c.child), c.role);
    }
}

// Every allocation in turn fails: result 0, both lists null, no scratch left, nothing leaked.
// The construction is large enough to need a second node block and a second page of groups.
TEST(SubgraphExtraction, FailingAllocatorAtEveryAllocation) {
    ScopedSketch sketch;
    GObj* p = Free();
    for (int i = 0; i < 70; ++i) Make(kRowIterImage, {p});
    std::vector<GObj*> chain = {p};
    for (int i = 0; i < 70; ++i) {
        // Distinct stored amounts put each image in a group of its own.
        GObj* image = Make(kRowFixedTranslation, {Free()});
        ASSERT_EQ(ArenaAppend(&image->values, uint32_t(i)), 1);
        chain.push_back(image);
    }
    const SketchSnapshot before = TakeSketchSnapshot();
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    bool succeeded = false;
    for (long k = 0; k < 400 && !succeeded; ++k) {
        SCOPED_TRACE(k);
        fake.FailFrom(k);
        SubgraphStep* steps = reinterpret_cast<SubgraphStep*>(1);
        GObjUpdatePair* pairs = reinterpret_cast<GObjUpdatePair*>(1);
        const int result = SubgraphExtract(0, ChainOf(chain), &steps, &pairs);
        EXPECT_TRUE(AllScratchClear());
        if (result == 1) {
            succeeded = true;
            ASSERT_NE(steps, nullptr);
            ASSERT_NE(pairs, nullptr);
            EXPECT_GE(k, 4);  // two paged arrays, a node block, two lists at least
            KernelFree(steps);
            KernelFree(pairs);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(steps, nullptr);
            EXPECT_EQ(pairs, nullptr);
        }
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    EXPECT_TRUE(succeeded);
    fake.SucceedAlways();
    EXPECT_EQ(TakeSketchSnapshot(), before);
}

// --- SubgraphCollectMarked ---

std::vector<Pair> Collect(const std::vector<GObj*>& chain, int* result = nullptr) {
    GObjUpdatePair* pairs = nullptr;
    const int r = SubgraphCollectMarked(ChainOf(chain), &pairs);
    if (result) *result = r;
    std::vector<Pair> out;
    for (GObjUpdatePair* p = pairs; p && p->obj; ++p) out.push_back({p->obj, p->flags});
    KernelFree(pairs);
    return out;
}

TEST(SubgraphCollect, TwoLevelsInSketchOrderWithMarks) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* unrelated = Free();
    GObj* b = Free();
    GObj* s = Make(kRowSegment, {a, b});
    GObj* m = Make(kRowMidpoint, {s});
    GObj* lone = Make(kRowMidpoint, {Make(kRowSegment, {unrelated, b})});
    GObj* image = Make(kRowFixedTranslation, {m});
    (void)lone;
    EXPECT_EQ(Collect({a}), (std::vector<Pair>{{a, kSubgraphSeed},
                                               {s, kSubgraphReached},
                                               {m, kSubgraphReached},
                                               {image, kSubgraphReached}}));
    // A seed that also depends on another seed carries both marks.
    EXPECT_EQ(Collect({m, a}), (std::vector<Pair>{{a, kSubgraphSeed},
                                                  {s, kSubgraphReached},
                                                  {m, kSubgraphSeed | kSubgraphReached},
                                                  {image, kSubgraphReached}}));
    EXPECT_TRUE(AllScratchClear());
}

TEST(SubgraphCollect, ChildrenReachedOnlyThroughButtonsAreLeftOut) {
    ScopedSketch sketch;
    GObj* a = Free();
    GObj* b = Free();
    GObj* button = Make(kRowButton, {a});
    GObj* underButton = Make(kRowMidpoint, {button});
    GObj* both = Make(kRowButton, {a});
    GObj* s = Make(kRowSegment, {a, b});
    // A button whose parent also reaches it by another path through s: still left out, its
    // parents are all button targets.
    GObj* buttonOnSegment = Make(kRowButton, {s, a});
    (void)underButton;
    (void)both;
    (void)buttonOnSegment;
    EXPECT_EQ(Collect({a}), (std::vector<Pair>{{a, kSubgraphSeed}, {s, kSubgraphReached}}));
    // A button is itself collected when it is a seed, its targets are not.
    EXPECT_EQ(Collect({button}),
              (std::vector<Pair>{{button, kSubgraphSeed}, {underButton, kSubgraphReached}}));
    EXPECT_TRUE(AllScratchClear());
}

TEST(SubgraphCollect, FailedAllocationClearsTheMarks) {
    ScopedSketch sketch;
    GObj* a = Free();
    Make(kRowMidpoint, {Make(kRowSegment, {a, Free()})});
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    int result = 1;
    EXPECT_TRUE(Collect({a}, &result).empty());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(AllScratchClear());
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

// --- Deep graphs on a small stack ---

TEST(DeepSubgraph, TwentyThousandChainOnASmallStack) {
    ScopedSketch sketch;
    constexpr int kDepth = 20000;
    std::vector<GObj*> chain = {Free()};
    for (int i = 1; i < kDepth; ++i) chain.push_back(Make(kRowMidpoint, {chain.back()}));
    OnSmallStack([&] {
        const std::vector<Pair> collected = Collect({chain.front()});
        ASSERT_EQ(collected.size(), size_t(kDepth));
        EXPECT_EQ(collected.front(), (Pair{chain.front(), kSubgraphSeed}));
        EXPECT_EQ(collected.back(), (Pair{chain.back(), kSubgraphReached}));

        // Dragging the leaf demotes every link and moves the root.
        const Extracted got = Extract(0, {chain.back()});
        ASSERT_EQ(got.result, 1);
        ASSERT_EQ(got.pairs.size(), size_t(kDepth));
        EXPECT_EQ(got.pairs.front().obj, chain.front());
        EXPECT_EQ(got.pairs.back(), (Pair{chain.back(), 0x30}));
        ASSERT_EQ(got.steps.size(), 1u);
        EXPECT_EQ(got.steps[0], (Step{chain.front(), -1, 0, 0x3e, 0}));

        // Dragging the root: the moving set chains all of it, and one tick steps and
        // recomputes it.
        SubgraphStep* steps = nullptr;
        GObjUpdatePair* pairs = nullptr;
        ASSERT_EQ(SubgraphExtract(0, ChainOf({chain.front()}), &steps, &pairs), 1);
        const int16_t grab[2] = {0, 0};
        const UndoDescriptor header = {22, -1, 0, nullptr};
        ASSERT_EQ(DragBegin(chain.front(), nullptr, grab, steps, pairs, &header), 1);
        const int16_t to[2] = {5, 5};
        DragMoveToPoint(to, 0);
        CountingCompute compute;  // the fixture's objects are links, not real midpoints
        EXPECT_EQ(MotionTickRun(), 1);
        EXPECT_EQ(compute.Log().size(), size_t(kDepth));
        EXPECT_EQ(compute.Calls(chain.back()), 1);
        EXPECT_EQ(chain.back()->motionState, kMoveRigid);
        DragEnd();
    });
    EXPECT_TRUE(AllScratchClear());
}

}  // namespace
