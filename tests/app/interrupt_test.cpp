// The interrupt rules over queued input.
#include "app/interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shellsvc.h"

namespace {

constexpr uint32_t kA = 'a', kEsc = kInterruptEscapeKey;

// A nonzero repeat stands for a key-down sent by the keyboard's auto-repeat, which the rules treat
// differently from a first press.
InputRecord down(uint32_t key, int repeat = 0) {
    return {InputKind::KeyDown, key, repeat, 0};
}
InputRecord up(uint32_t key) {
    return {InputKind::KeyUp, key, 0, 0};
}
InputRecord press(uint32_t button = 1) {
    return {InputKind::ButtonDown, button, 0, 0};
}
InputRecord release(uint32_t button = 1) {
    return {InputKind::ButtonUp, button, 0, 0};
}
InputRecord other() {
    return {InputKind::Other, 0, 0, 0};
}

// The consumed marks as a string: 'x' consumed, '.' left.
std::string marks(const std::vector<InputRecord>& q) {
    // One character for each record in queue order, so ".x.x" means that the second and fourth
    // records were taken.
    std::string s;
    for (const InputRecord& r : q) s += r.consumed ? 'x' : '.';
    return s;
}

// A result of 0 does not mean an untouched queue: a repeat key-down is marked consumed although it
// interrupts nothing. The swallowed count is the number of releases still awaited, which is 1 when
// a press was taken and no matching release stood after it in the queue. For A down followed by b
// up that gives result 1, marks "x." and one awaited release.
TEST(BusyFeedback, InterruptRulesTable) {
    const struct {
        const char* what;
        int mask;
        std::vector<InputRecord> queue;
        int result;
        const char* marks;
        size_t swallowed;
    } cases[] = {
        {"a click takes its press and queued release",
         kInterruptClick,
         {other(), press(), other(), release()},
         1,
         ".x.x",
         0},
        {"a click without its release yet", kInterruptClick, {press()}, 1, "x", 1},
        {"other buttons are no click", kInterruptClick, {press(3), release(3)}, 0, "..", 0},
        {"a key takes its down and up", kInterruptKey, {down(kA), up(kA)}, 1, "xx", 0},
        {"a key's release of another key stays", kInterruptKey, {down(kA), up('b')}, 1, "x.", 1},
        {"a repeat key-down is dropped and is no key interrupt",
         kInterruptKey,
         {down(kA, 1), up(kA)},
         0,
         "x.",
         0},
        {"a repeat Escape still counts as Escape when asked",
         kInterruptKey | kInterruptEscape,
         {down(kA, 1), down(kEsc), up(kEsc)},
         1,
         "xxx",
         0},
        {"Escape mask leaves other keys queued",
         kInterruptEscape,
         {down(kA), down(kEsc)},
         0,
         "..",
         0},
        {"Escape takes its down and up", kInterruptEscape, {down(kEsc), up(kEsc)}, 1, "xx", 0},
        {"no match removes nothing",
         kInterruptClick | kInterruptKey | kInterruptEscape,
         {other(), up(kA), release()},
         0,
         "...",
         0},
        {"the click rule comes first",
         kInterruptClick | kInterruptKey,
         {down(kA), press(), release()},
         1,
         ".xx",
         0},
        {"a release before the press is not its release",
         kInterruptKey,
         {up(kA), down(kA)},
         1,
         ".x",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // InterruptApply marks the records in place, so it works on a copy of the constant table's
        // queue.
        std::vector<InputRecord> q = c.queue;
        // A new swallow list for each case keeps awaited releases of one case out of the next
        // one's count.
        InterruptSwallow swallow;
        EXPECT_EQ(InterruptApply(c.mask, &q, &swallow), c.result);
        EXPECT_EQ(marks(q), c.marks);
        EXPECT_EQ(swallow.pending.size(), c.swallowed);
    }
}

TEST(BusyFeedback, ALateReleaseIsSwallowedOnce) {
    // The queue holds the press without its release, so the interrupt has to remember A for later.
    std::vector<InputRecord> q = {down(kA)};
    InterruptSwallow swallow;
    ASSERT_EQ(InterruptApply(kInterruptKey, &q, &swallow), 1);
    // The release of another key passes through and leaves the awaited one for A in place.
    EXPECT_EQ(InterruptSwallowTake(&swallow, up('b')), 0);
    EXPECT_EQ(InterruptSwallowTake(&swallow, up(kA)), 1);
    // The first match used up the entry. If it stayed, the release of a later, ordinary press of A
    // would be lost as well.
    EXPECT_EQ(InterruptSwallowTake(&swallow, up(kA)), 0);
}

}  // namespace
