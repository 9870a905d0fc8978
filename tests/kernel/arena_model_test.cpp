// Random sequences of arena operations checked against a model of plain vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel/arena.h"
#include "tests/support/arena_probe.h"

namespace {

using Items = std::vector<uint32_t>;

// One list as the arena holds it and as the model predicts it. Each change made through handle is
// repeated on items, so the two can be compared after any step.
struct ModelList {
    ArenaList handle;  // 0 for an empty list that has no block
    Items items;
};

// Each operation is applied to the arena and to plain vectors, and lastOp_ keeps its name for
// failure messages. An operation that finds no list returns early and leaves lastOp_ naming the
// previous one. A failed ASSERT returns from the helper alone, so the test has to poll for fatal
// failures after each round.
class Model {
  public:
    explicit Model(uint32_t seed) : rng_(seed) {}

    void step() {
        // Appends get three cases in ten plus three quarters of case 9, so lists fill up faster
        // than removals empty them.
        switch (pick(10)) {
            case 0:
                allocate();
                break;
            case 1:
                release();
                break;
            case 2:
            case 3:
            case 4:
                append();
                break;
            case 5:
                remove();
                break;
            case 6:
                duplicate();
                break;
            case 7:
                copyUnique();
                break;
            case 8:
                ArenaTrimSlack();
                lastOp_ = "trim";
                break;
            case 9:
                if (pick(4) == 0) {
                    ASSERT_EQ(ArenaGrow(), 1);
                    lastOp_ = "grow";
                } else {
                    append();
                }
                break;
        }
    }

    // Every handle holds the model's items; the arena's structure and word count agree.
    void check() {
        ASSERT_EQ(ArenaCheckInvariants(), "") << "after " << lastOp_;
        uint32_t words = 3;
        for (const ModelList& l : lists_) {
            ASSERT_EQ(ArenaListItems(l.handle), l.items) << "after " << lastOp_;
            // A block counts one word plus its items, with at least two item words, whatever its
            // capacity: 5 items count 6 words, none count 3. Handle 0 has no block and adds
            // nothing.
            if (l.handle) words += 1 + std::max<uint32_t>(uint32_t(l.items.size()), 2);
        }
        ASSERT_EQ(ArenaUsedWords(), words) << "after " << lastOp_;
    }

    void releaseAll() {
        for (ModelList& l : lists_) ArenaFree(&l.handle);
        lists_.clear();
    }

  private:
    uint32_t pick(uint32_t n) { return uint32_t(rng_() % n); }
    // A small range of item values, so that removals and unique copies meet repeats.
    uint32_t item() { return pick(8) + 1; }
    ModelList* anyList() {
        return lists_.empty() ? nullptr : &lists_[pick(uint32_t(lists_.size()))];
    }

    void allocate() {
        // Mostly small lists; now and then a large one that makes the arena grow.
        uint32_t capacity = pick(20) == 0 ? 500 + pick(3000) : pick(40);
        ArenaList h;
        ASSERT_EQ(ArenaAlloc(capacity, &h, int(pick(2))), 1);
        lists_.push_back({h, {}});
        lastOp_ = "allocate";
    }

    void release() {
        if (lists_.empty()) return;
        size_t i = pick(uint32_t(lists_.size()));
        ArenaFree(&lists_[i].handle);
        ASSERT_EQ(lists_[i].handle, 0u);
        lists_.erase(lists_.begin() + long(i));
        lastOp_ = "free";
    }

    void append() {
        // The new entry has handle 0, so an append that picks it has to create the block.
        if (lists_.empty() || pick(8) == 0) lists_.push_back({0, {}});
        ModelList* l = anyList();
        // Five times in six one item is added, otherwise 1 to 100, which can take a list through
        // several capacity steps in one go.
        uint32_t n = 1 + (pick(6) == 0 ? pick(100) : 0);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t v = item();
            ASSERT_EQ(ArenaAppend(&l->handle, v), 1);
            l->items.push_back(v);
        }
        lastOp_ = "append";
    }

    void remove() {
        ModelList* l = anyList();
        if (!l) return;
        uint32_t v = item();
        int keepOrder = int(pick(2));
        ArenaRemoveItem(l->handle, v, keepOrder);
        auto it = std::find(l->items.begin(), l->items.end(), v);
        if (it != l->items.end()) {
            // Without keepOrder the last item fills the gap: removing 2 from {1, 2, 3, 4} gives
            // {1, 4, 3}, against {1, 3, 4} in order.
            if (keepOrder) {
                l->items.erase(it);
            } else {
                *it = l->items.back();
                l->items.pop_back();
            }
        }
        lastOp_ = keepOrder ? "remove keeping order" : "remove";
    }

    void duplicate() {
        ModelList* l = anyList();
        if (!l) return;
        // Taken before push_back, which can move the entries and leave l dangling.
        Items items = l->items;
        ArenaList copy;
        ASSERT_EQ(ArenaDuplicate(l->handle, &copy), 1);
        lists_.push_back({copy, items});
        lastOp_ = "duplicate";
    }

    void copyUnique() {
        ModelList* l = anyList();
        if (!l) return;
        int cyclic = int(pick(2));
        Items unique;
        for (size_t i = 0; i < l->items.size(); ++i) {
            uint32_t v = l->items[i];
            // The cyclic form skips an item equal to the last one taken; the other skips an item
            // seen anywhere earlier. {1, 2, 1, 2} stays whole in the first and becomes {1, 2} in
            // the second.
            bool take = cyclic ? unique.empty() || unique.back() != v
                               : std::find(l->items.begin(), l->items.begin() + long(i), v) ==
                                     l->items.begin() + long(i);
            if (take) unique.push_back(v);
        }
        // The last item also neighbours the first: {1, 2, 2, 1} is by now 1, 2, 1 and loses its
        // end. The size test keeps a lone item, which is its own front and back.
        if (cyclic && unique.size() >= 2 && unique.back() == unique.front()) unique.pop_back();
        ArenaList copy = ArenaCopyUnique(l->handle, cyclic);
        ASSERT_EQ(copy == 0, l->items.empty());
        lists_.push_back({copy, unique});
        lastOp_ = "copy unique";
    }

    std::mt19937 rng_;
    std::vector<ModelList> lists_;
    std::string lastOp_ = "start";
};

TEST(ArenaModel, RandomSequencesMatchTheModel) {
    for (uint32_t seed : {1u, 2u, 3u, 42u, 20240601u}) {
        SCOPED_TRACE(seed);
        ScopedArena arena;  // relocation on growth: stale addresses would be caught
        Model model(seed);
        for (int i = 0; i < 3000; ++i) {
            model.step();
            model.check();
            if (testing::Test::HasFatalFailure()) return;
        }
        model.releaseAll();
        // Everything freed: one free block spans the whole arena again.
        EXPECT_EQ(ArenaUsedWords(), 3u);
        EXPECT_EQ(ArenaCheckInvariants(), "");
    }
}

}  // namespace
