// The raw-id string loader and the dialog-template lookup over the generated tables (binary
// search on the sorted ids).
#include "kernel/restable.h"

#include <algorithm>

// Both id lookups return pointers into the constant tables, or null, and the string loader copies
// from what its lookup finds.
const ResString* ResFindString(uint32_t id) {
    const ResString* end = kResStrings + kResStringCount;
    const ResString* it = std::lower_bound(kResStrings, end, id,
                                           [](const ResString& s, uint32_t v) { return s.id < v; });
    // With ids 10 and 20, a search for 15 stops at 20, hence the equality test; end itself must
    // not be read.
    return it != end && it->id == id ? it : nullptr;
}

int ResLoadString(uint32_t id, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    const ResString* s = ResFindString(id);
    // Length 10 with capacity 4 gives n = 3, leaving buffer[3] for the terminator.
    int n = s ? std::min<int>(s->length, capacity - 1) : 0;
    if (n > 0) std::copy(s->text, s->text + n, buffer);
    buffer[n] = 0;
    return n;
}

const uint8_t* ResFindGroupTable(size_t* size) {
    // A null size skips the length.
    if (size) *size = kResGroupTableImageSize;
    return kResGroupTableImage;
}

const DialogTemplate* ResFindDialog(uint32_t id) {
    const DialogTemplate* end = kResDialogs + kResDialogCount;
    const DialogTemplate* it = std::lower_bound(
        kResDialogs, end, id, [](const DialogTemplate& d, uint32_t v) { return d.id < v; });
    return it != end && it->id == id ? it : nullptr;
}
