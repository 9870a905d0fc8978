// Automatic object names: the alphabets of string group 10, the per-sketch counters and their
// stored records; see label.h.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "calc/calcsvc.h"
#include "docfile/pickle.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/label.h"

namespace {

// Buffers for an alphabet hold kAlphabetMax + 1 units, and that full size is what the loader is
// given as its capacity.
constexpr int kAlphabetMax = 39;       // characters of an alphabet that are read
constexpr int kCounterRecordSize = 6;  // {u16 letter, u16 subscript, u16 0}
// The previous document form: 13 entries, for these alphabet records in order.
constexpr int kOldCounterRecords[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 12};
constexpr int kOldCounterCount = int(std::size(kOldCounterRecords));
constexpr int kOldLetterLimit = 512;
constexpr int kOldSubscriptLimit = 32768;

int loadAlphabet(int record, char16_t* alphabet) {
    return StrGroupLoadW(kStrGroupLabelLetters, record, alphabet, kAlphabetMax + 1);
}

// Counters are 32-bit in memory but 16-bit in a record, so values are saturated rather than
// wrapped: 70000 becomes 65535 and -1 becomes 0.
uint16_t clampU16(int32_t v) {
    return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

// The record side of a counter pickle and whether it is the source; null for a context this
// pickle cannot serve (no record side, or no current sketch to read or fill).
PickleSide* recordSide(PickleContext* ctx, bool* reading) {
    if (!CurrentSketch) return nullptr;
    // The source is tested first, so a context with records on both sides is treated as a read.
    if (ctx->source.kind == kPickleSideRecord) {
        *reading = true;
        return &ctx->source;
    }
    if (ctx->destination.kind == kPickleSideRecord) {
        *reading = false;
        return &ctx->destination;
    }
    return nullptr;
}

}  // namespace

// The result doubles as the alphabet and counter index in LabelNextName. A class outside the table
// falls back to 0. Calculation objects are split three ways: functions use 11, parameters share 0,
// and the rest use 7.
int LabelStyleClass(GObj* obj) {
    if (obj->objClass != kClassCalc)
        return obj->objClass >= 0 && obj->objClass < kObjClassCount ? obj->objClass : 0;
    if (GenusIsA(obj->genus, kGenusFunction)) return 11;
    return CalcIsParameter(obj) ? 0 : 7;
}

void LabelLoadAlphabetsBody(SketchRecord* sketch) {
    if (!sketch) return;
    for (int r = 0; r < kLabelCounterCount; ++r) {
        char16_t alphabet[kAlphabetMax + 1];
        const int n = loadAlphabet(r, alphabet);
        // With fewer than two characters, letters alone could not tell two names apart, so
        // numbering starts at once: a one-letter alphabet holding A gives A[1], A[2]. Longer
        // alphabets start with a bare letter.
        sketch->labelCounters[r] = {.letter = 0, .subscript = n < 2 ? 1 : 0, .numbered = 1};
    }
}

void LabelCopyAlphabets(SketchRecord* destination, const SketchRecord* source) {
    std::memcpy(destination->labelCounters, source->labelCounters,
                sizeof destination->labelCounters);
}

// Returns the name's length, or 0 with an empty string for a bad record or no current sketch. The
// call also advances the counter, so asking twice gives two names. The caller's buffer must hold
// up to 14 units: one letter, two brackets, ten digits and the terminator.
int LabelAutoName(char16_t* out, int record) {
    out[0] = 0;
    if (record < 0 || record >= kLabelCounterCount || !CurrentSketch) return 0;
    LabelCounters& c = CurrentSketch->labelCounters[record];
    char16_t alphabet[kAlphabetMax + 1];
    const int n = loadAlphabet(record, alphabet);
    // An index at or past the end (stored counters, a shorter alphabet) takes the last character.
    if (c.letter >= n) c.letter = n > 0 ? n - 1 : 0;
    if (c.letter < 0) c.letter = 0;
    // An empty alphabet always gives a subscripted name.
    if (n == 0 && c.subscript < 1) c.subscript = 1;
    int o = 0;
    if (n > 0) out[o++] = alphabet[c.letter];
    if (c.subscript > 0) {
        char digits[16];
        const int dn = std::snprintf(digits, sizeof digits, "%d", c.subscript);
        out[o++] = u'[';
        for (int i = 0; i < dn; ++i) out[o++] = char16_t(digits[i]);
        out[o++] = u']';
    }
    out[o] = 0;
    // The counter is left pointing at the next name. With 26 letters, letter 25 and subscript 0,
    // this call gives the last letter alone; letter then returns to 0 and subscript becomes 1, so
    // the next name is the first letter followed by [1]. An empty alphabet wraps on each call,
    // giving [1], [2] and so on.
    if (++c.letter >= n) {
        c.letter = 0;
        // The subscript stops at INT32_MAX, because incrementing past it would overflow a signed
        // integer.
        if (c.subscript < INT32_MAX) c.subscript++;
    }
    return o;
}

int LabelNextName(GObj* obj, char16_t* out, int* level) {
    *level = kLabelAutomatic;
    return LabelAutoName(out, LabelStyleClass(obj));
}

// Moves one counter to or from a six-byte record. The measure pass only reports the size and needs
// no sketch; the transfer pass works on the current sketch's counters.
int LabelCounterPickle(PickleContext* ctx, int index) {
    if (index < 0 || index >= kLabelCounterCount) return kPickleUnknown;
    if (ctx->pass == kPicklePassMeasure) {
        ctx->destination.size = kCounterRecordSize;
        return 0;
    }
    if (ctx->pass != kPicklePassTransfer) return 31;
    bool reading;
    PickleSide* side = recordSide(ctx, &reading);
    if (!side || !side->cursor) return kPickleNoData;
    LabelCounters& c = CurrentSketch->labelCounters[index];
    if (!reading) {
        // When writing, only a non-negative size is held against the record length; a negative one
        // lets the write proceed. Reading has no such exception.
        if (side->size >= 0 && side->size < kCounterRecordSize) return kPickleBadRecord;
        StoreU16(side->cursor, clampU16(c.letter));
        StoreU16(side->cursor + 2, clampU16(c.subscript));
        StoreU16(side->cursor + 4, 0);
        return 0;
    }
    if (side->size < kCounterRecordSize) return kPickleBadRecord;
    // The letter is not checked against its alphabet here; LabelAutoName pulls an index past the
    // end back when the name is made.
    c.letter = LoadU16(side->cursor);
    c.subscript = LoadU16(side->cursor + 2);
    c.numbered = 1;
    // Extra bytes do not stop the read: the counter is already filled when kPickleLong is
    // returned.
    return side->size > kCounterRecordSize ? kPickleLong : 0;
}

int LabelCountersPickle(PickleContext* ctx) {
    // Thirteen entries of six bytes make a block of 78 bytes.
    constexpr int size = kOldCounterCount * kCounterRecordSize;
    if (ctx->pass == kPicklePassMeasure) {
        ctx->destination.size = size;
        return 0;
    }
    if (ctx->pass != kPicklePassTransfer) return 31;
    bool reading;
    PickleSide* side = recordSide(ctx, &reading);
    if (!side || !side->cursor) return kPickleNoData;
    LabelCounters* counters = CurrentSketch->labelCounters;
    if (!reading) {
        if (side->size >= 0 && side->size < size) return kPickleBadRecord;
        for (int i = 0; i < kOldCounterCount; ++i) {
            // Entry position and counter index part ways near the end: entry 11 holds counter 20,
            // and entry 12 holds counter 12. Counter 11 has no entry in this form.
            const LabelCounters& c = counters[kOldCounterRecords[i]];
            uint8_t* p = side->cursor + i * kCounterRecordSize;
            // Held to the limits the reader accepts, so that a saved block always reads back.
            StoreU16(p, uint16_t(std::min<int64_t>(clampU16(c.letter), kOldLetterLimit)));
            StoreU16(p + 2, uint16_t(std::min<int64_t>(clampU16(c.subscript), kOldSubscriptLimit)));
            StoreU16(p + 4, 0);
        }
        return 0;
    }
    if (side->size < size) return kPickleBadRecord;
    // The whole block is checked before any counter is changed, so one entry out of range leaves
    // all the sketch's counters as they were. The limits themselves, 512 and 32768, are accepted,
    // and a rejected block still returns the ordinary status.
    for (int i = 0; i < kOldCounterCount; ++i) {
        const uint8_t* p = side->cursor + i * kCounterRecordSize;
        if (LoadU16(p) > kOldLetterLimit || LoadU16(p + 2) > kOldSubscriptLimit)
            return side->size > size ? kPickleLong : 0;
    }
    for (int i = 0; i < kOldCounterCount; ++i) {
        const uint8_t* p = side->cursor + i * kCounterRecordSize;
        LabelCounters& c = counters[kOldCounterRecords[i]];
        c.letter = LoadU16(p);
        c.subscript = LoadU16(p + 2);
        c.numbered = 1;
    }
    return side->size > size ? kPickleLong : 0;
}
