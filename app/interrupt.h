// The rules of UiPollInterrupt over the waiting input, without the toolkit: the shell takes the
// queued input out as records, applies the rules, and puts back what was not consumed, in order.
// A release that is not queued yet is never waited for: it is swallowed once when it comes.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

enum class InputKind { KeyDown, KeyUp, ButtonDown, ButtonUp, Other };

struct InputRecord {
    InputKind kind;
    uint32_t key;  // key code (key records), button number (button records)
    int repeat;    // key-down: 1 for an auto-repeat
    int consumed;  // set by the rules
};

// Releases to drop once when they arrive later.
struct InterruptSwallow {
    std::vector<InputRecord> pending;
};

inline constexpr uint32_t kInterruptEscapeKey = 0xff1b;  // the Escape key's code
inline constexpr uint32_t kInterruptPrimaryButton = 1;

// The first matching rule wins: a click (mask 2) takes the first primary-button press and its
// release; a key (mask 1) takes the first key-down and, unless it is an auto-repeat, its release
// (a repeat is dropped and is no interrupt); Escape (mask 4) takes the first key-down when it is
// Escape, and its release. Returns 1 when one matched; records are marked consumed. A release
// not in the queue goes to swallow.
int InterruptApply(int mask, std::vector<InputRecord>* queue, InterruptSwallow* swallow);

// 1 when the arriving record is a release waiting to be swallowed (it is then forgotten).
int InterruptSwallowTake(InterruptSwallow* swallow, const InputRecord& arriving);

// The arrow keys down now or pressed since the last query: held (key codes kept from the key
// events the toolkit dispatched) and the queued records. Every queued key record is consumed
// (dropped): a press adds to held, a release removes from it; an arrow held after the queue counts,
// and so does one pressed in the queue even when its release follows there too. Other records stay
// for the caller to put back. *dx and *dy get the steps (left -1, right +1, up -1, down +1;
// opposite keys cancel); 1 when an arrow counted.
int ArrowKeyDeltaApply(std::set<uint32_t>* held, std::vector<InputRecord>* queue, int* dx, int* dy);
