// The rules of UiPollInterrupt; see interrupt.h.
#include "app/interrupt.h"

#include <cstddef>

#include "app/shellsvc.h"

namespace {

// Index of the first unconsumed record of the kind (and key, when given) at or after from; -1.
int findFrom(const std::vector<InputRecord>& q, size_t from, InputKind kind, const uint32_t* key) {
    for (size_t i = from; i < q.size(); ++i) {
        if (q[i].consumed || q[i].kind != kind) continue;
        if (key && q[i].key != *key) continue;
        return int(i);
    }
    return -1;
}

// Consumes the release that belongs to the press at index; when it is not queued yet, it is
// swallowed once on arrival.
void takeRelease(std::vector<InputRecord>* q, int press, InputKind releaseKind,
                 InterruptSwallow* swallow) {
    const uint32_t key = (*q)[size_t(press)].key;
    const int release = findFrom(*q, size_t(press) + 1, releaseKind, &key);
    if (release >= 0) {
        (*q)[size_t(release)].consumed = 1;
    } else {
        swallow->pending.push_back({releaseKind, key, 0, 0});
    }
}

}  // namespace

int InterruptApply(int mask, std::vector<InputRecord>* queue, InterruptSwallow* swallow) {
    std::vector<InputRecord>& q = *queue;
    if (mask & kInterruptClick) {
        const uint32_t primary = kInterruptPrimaryButton;
        const int press = findFrom(q, 0, InputKind::ButtonDown, &primary);
        if (press >= 0) {
            q[size_t(press)].consumed = 1;
            takeRelease(queue, press, InputKind::ButtonUp, swallow);
            return 1;
        }
    }
    if (mask & kInterruptKey) {
        const int press = findFrom(q, 0, InputKind::KeyDown, nullptr);
        if (press >= 0) {
            q[size_t(press)].consumed = 1;
            if (!q[size_t(press)].repeat) {
                takeRelease(queue, press, InputKind::KeyUp, swallow);
                return 1;
            }
        }
    }
    if (mask & kInterruptEscape) {
        const int press = findFrom(q, 0, InputKind::KeyDown, nullptr);
        if (press >= 0 && q[size_t(press)].key == kInterruptEscapeKey) {
            q[size_t(press)].consumed = 1;
            takeRelease(queue, press, InputKind::KeyUp, swallow);
            return 1;
        }
    }
    return 0;
}

int InterruptSwallowTake(InterruptSwallow* swallow, const InputRecord& arriving) {
    for (auto it = swallow->pending.begin(); it != swallow->pending.end(); ++it) {
        if (it->kind == arriving.kind && it->key == arriving.key) {
            swallow->pending.erase(it);
            return 1;
        }
    }
    return 0;
}

namespace {

// The arrow of a key code (X keysyms, the keypad's too): 0 left, 1 up, 2 right, 3 down, or -1.
int arrowOf(uint32_t key) {
    if (key >= 0xff51 && key <= 0xff54) return int(key - 0xff51);
    if (key >= 0xff96 && key <= 0xff99) return int(key - 0xff96);
    return -1;
}

}  // namespace

int ArrowKeyDeltaApply(std::set<uint32_t>* held, std::vector<InputRecord>* queue, int* dx,
                       int* dy) {
    // Down now, after the queue, or pressed since the last query (in the queue).
    bool down[4] = {false, false, false, false};
    for (InputRecord& r : *queue) {
        if (r.kind != InputKind::KeyDown && r.kind != InputKind::KeyUp) continue;
        r.consumed = 1;
        if (r.kind == InputKind::KeyDown) {
            held->insert(r.key);
            if (arrowOf(r.key) >= 0) down[arrowOf(r.key)] = true;
        } else {
            held->erase(r.key);
        }
    }
    for (uint32_t key : *held)
        if (arrowOf(key) >= 0) down[arrowOf(key)] = true;
    *dx = (down[2] ? 1 : 0) - (down[0] ? 1 : 0);
    *dy = (down[3] ? 1 : 0) - (down[1] ? 1 : 0);
    return down[0] || down[1] || down[2] || down[3] ? 1 : 0;
}
