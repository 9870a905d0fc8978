// Pickling: blocks, variable-length records, bounded cursors and numeric data.
#include "docfile/pickle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"

// Moves object data between three forms: live objects, raw memory images and little-endian stored
// records. A PickleContext names a source side, a destination side and a pass, which measures,
// exchanges or transfers. PickleBlock handles blocks of fixed size, PickleReadRecord those a coder
// sizes, and PickleKindData value lists behind a 4-byte kind word; ObjHeaderRecord runs the object
// header through PickleBlock with ObjHeaderExchange as converter. The descriptor filled here
// travels on a record side and picks the stored variant. Results go through ResultMerge, which
// keeps the highest code, and with the context's advance flag byte sides move on so that blocks
// can follow one another.
void DocFormatDescriptorFill(DocFormatDescriptor* desc, int form, int saveType) {
    static constexpr int kFileKinds[3] = {1, 4, 5};
    const int type = std::clamp(saveType, 0, 2);
    desc->form = form;
    // The compatible format takes the preferred encoding of compatible documents when it is on.
    desc->encoding = type == 2                                   ? 9
                     : type == 1 && KernelPrefs.encodingOverride ? KernelPrefs.textEncoding
                                                                 : 3;
    // Only save type 0 can give a record kind below 2. Kind 1 makes PickleKindData pack its kind
    // word into single bytes, and kinds 0 and 1 make the object header go without a colour.
    desc->recordKind = type == 0 ? (form == 1 ? 1 : 0) : 4;
    desc->fileKind = kFileKinds[type];
}

namespace {

// The innermost census of this thread, null when none is open; the outer ones hang from it through
// their outer pointers.
thread_local ResultCensus* activeCensus = nullptr;

}  // namespace

// Codes are ordered by severity, so the larger one stays. Merging 4 into 12 leaves 12 but still
// sets bit 4 in the open census, which therefore sees warnings the merged code hides. The return
// value judges the merged result, not just the code passed in.
bool ResultMerge(int* result, int code) {
    if (activeCensus && code > 0 && code < kPickleAbort) activeCensus->warnings |= 1u << code;
    if (code > *result) *result = code;
    return ResultIsAbort(*result);
}

// The census is linked by pointer, so it must stay alive until the matching ResultCensusEnd on the
// same thread.
void ResultCensusBegin(ResultCensus* census) {
    census->warnings = 0;
    census->outer = activeCensus;
    activeCensus = census;
}

// Censuses must end in the reverse order of their beginning: the outer pointer is restored
// blindly, so ending an outer one first would unlink the inner one. The warnings are handed
// outward, so an enclosing census also covers what the inner one gathered.
void ResultCensusEnd(ResultCensus* census) {
    activeCensus = census->outer;
    if (activeCensus) activeCensus->warnings |= census->warnings;
}

// An explicit base takes precedence over the object. Selectors 0 and 1 address a field at the
// offset, while 2, 5 and 7 return the base itself and ignore the offset; any other selector gives
// the fallback.
void* PickleGetItem(const PickleSide* side, size_t offset, void* fallback) {
    void* base = side->base ? side->base : static_cast<void*>(side->obj);
    switch (side->selector) {
        case 0:
        case 1:
            // Null is tested before the offset is added, otherwise a missing base would turn into
            // a small non-null pointer that passes the callers' checks.
            return base ? static_cast<uint8_t*>(base) + offset : nullptr;
        case 2:
        case 5:
        case 7:
            return base;
        default:
            return fallback;
    }
}

namespace {

bool isBytes(const PickleSide& side) {
    return side.kind == kPickleSideMemory || side.kind == kPickleSideRecord;
}

// A side's size in bytes of a block of the two forms.
size_t formSize(const PickleSide& side, size_t memSize, size_t storedSize) {
    // An object side counts as memory form, so only a record side uses the stored size.
    return side.kind == kPickleSideRecord ? storedSize : memSize;
}

// Whether a cursor side can take n more bytes: it has a cursor and, when it states a size, room.
bool fits(const PickleSide& side, size_t n) {
    // A negative size means that none was stated; the caller then vouches for the room.
    return side.cursor && (side.size < 0 || uint64_t(side.size) >= n);
}

// Moves a cursor side on by n bytes, its stated size with it.
void step(PickleSide* side, size_t n) {
    // Object sides stay where they are, which lets callers step both sides without asking for
    // their kinds.
    if (!isBytes(*side) || !side->cursor) return;
    side->cursor += n;
    // The remaining size stops at 0 instead of going below it, because a negative size would read
    // as unstated and switch off the check in fits.
    if (side->size >= 0)
        side->size = int32_t(uint64_t(side->size) > n ? side->size - int32_t(n) : 0);
}

}  // namespace

// The converter's third argument is the direction: 1 turns a record into memory form, 0 the
// reverse. It runs only when exactly one side is a record; equal forms are copied as bytes.
int PickleBlock(PickleContext* ctx, size_t offset, void* scratch, size_t memSize, size_t storedSize,
                PickleConverter converter) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    // Measuring comes before any pointer is looked at, so a caller can ask for the size with no
    // destination buffer at all.
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = int32_t(formSize(dst, memSize, storedSize));
        return 0;
    }
    int result = 0;
    if (ctx->pass == kPicklePassExchange) {
        // An exchange pairs one object side with one byte side. It swaps memSize bytes
        // unconverted, and scratch must hold at least that many.
        PickleSide& objSide = dst.kind == kPickleSideObject ? dst : src;
        PickleSide& bytesSide = dst.kind == kPickleSideObject ? src : dst;
        void* item = PickleGetItem(&objSide, offset, nullptr);
        if (!item || !scratch) return kPickleNoData;
        if (!fits(bytesSide, memSize)) return kPickleBadRecord;
        std::memcpy(scratch, item, memSize);
        std::memcpy(item, bytesSide.cursor, memSize);
        std::memcpy(bytesSide.cursor, scratch, memSize);
    } else if (src.kind == kPickleSideRecord) {
        // A short record converts from a zero-padded copy, so nothing past it is read.
        const size_t have = src.size < 0 ? storedSize : size_t(src.size);
        if (!src.cursor) return kPickleNoData;
        std::vector<uint8_t> padded;
        const uint8_t* from = src.cursor;
        // A 10-byte record for a 16-byte form, for example, is converted with its last 6 bytes
        // zero, and kPickleShort is merged in afterwards.
        if (have < storedSize) {
            padded.assign(storedSize, 0);
            std::memcpy(padded.data(), src.cursor, have);
            from = padded.data();
        }
        void* to = nullptr;
        if (dst.kind == kPickleSideObject) {
            to = PickleGetItem(&dst, offset, nullptr);
            if (!to) return kPickleNoData;
        } else {
            if (!fits(dst, formSize(dst, memSize, storedSize))) return kPickleBadRecord;
            to = dst.cursor;
        }
        // Two record sides are copied without conversion, so both must use the same stored
        // variant.
        if (dst.kind == kPickleSideRecord) {
            std::memcpy(to, from, storedSize);
        } else {
            // The converter receives the source side with its real size, not the padded one, so
            // that headerFromRecord can tell which trailing fields were really stored.
            ResultMerge(&result, converter(to, from, 1, &src));
        }
        if (have < storedSize) ResultMerge(&result, kPickleShort);
        // When the cursor advances, the surplus bytes belong to the blocks that follow, so only a
        // lone block reports them as too long.
        if (have > storedSize && !ctx->advance) ResultMerge(&result, kPickleLong);
    } else {
        const void* from = nullptr;
        if (src.kind == kPickleSideObject) {
            from = PickleGetItem(&src, offset, nullptr);
            if (!from) return kPickleNoData;
        } else {
            if (!fits(src, memSize)) return kPickleBadRecord;
            from = src.cursor;
        }
        if (dst.kind == kPickleSideObject) {
            void* to = PickleGetItem(&dst, offset, nullptr);
            if (!to) return kPickleNoData;
            // The two places may overlap, hence a move and not a copy.
            std::memmove(to, from, memSize);
        } else if (dst.kind == kPickleSideRecord) {
            if (!fits(dst, storedSize)) return kPickleBadRecord;
            // Here the converter gets the destination side, whose descriptor decides which stored
            // variant is written.
            ResultMerge(&result, converter(dst.cursor, from, 0, &dst));
        } else {
            if (!fits(dst, memSize)) return kPickleBadRecord;
            std::memmove(dst.cursor, from, memSize);
        }
    }
    // Each side moves by the size of its own form, so a record and its memory image advance by
    // different amounts.
    if (ctx->advance) {
        const size_t srcStep = formSize(src, memSize, storedSize);
        step(&src, srcStep);
        step(&dst, formSize(dst, memSize, storedSize));
    }
    return result;
}

// Handles data whose size only the coder knows. The coder is first called to measure, then to
// decode or encode; when both sides have the same form it is never called and the source size is
// used as it is.
int PickleReadRecord(PickleContext* ctx, size_t offset, size_t defaultSize, PickleCoder coder) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const bool srcRecord = src.kind == kPickleSideRecord;
    const bool dstRecord = dst.kind == kPickleSideRecord;
    uint8_t* in = src.kind == kPickleSideObject
                      ? static_cast<uint8_t*>(PickleGetItem(&src, offset, nullptr))
                      : src.cursor;
    uint8_t* out = dst.kind == kPickleSideObject
                       ? static_cast<uint8_t*>(PickleGetItem(&dst, offset, nullptr))
                       : dst.cursor;
    // An object has no stated size, so it falls back on defaultSize, as does a byte side with a
    // negative size.
    const size_t srcSize =
        src.kind == kPickleSideObject || src.size < 0 ? defaultSize : size_t(src.size);
    // Bytes the destination needs.
    size_t needed = srcSize;
    // The coder measures through a copy of the cursor and a null output, so the real pass below
    // starts again from the beginning. needed goes in as defaultSize and comes back as whatever
    // the coder leaves in it.
    if (srcRecord != dstRecord) {
        const uint8_t* probe = in;
        uint8_t* none = nullptr;
        size_t remaining = srcSize;
        needed = defaultSize;
        if (!in) return kPickleNoData;
        const int rc = coder(kPickleCodeMeasure, &probe, &none, &remaining, &needed);
        if (ResultIsAbort(rc)) return rc;
    }
    // The size field is a signed 32-bit number whose negative values mean unstated, so a larger
    // need is capped and cannot wrap.
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = int32_t(std::min<size_t>(needed, INT32_MAX));
        return 0;
    }
    // The destination is checked only now because a measuring pass may come without one.
    if (!in || !out) return kPickleNoData;
    // Only byte sides can state their room. For an object side, the place PickleGetItem returned
    // must itself hold the needed bytes.
    if (dst.kind != kPickleSideObject && dst.size >= 0 && size_t(dst.size) < needed)
        return kPickleBadRecord;
    int result = 0;
    size_t consumed = srcSize;
    if (ctx->pass == kPicklePassExchange) {
        std::vector<uint8_t> scratch(in, in + needed);
        std::memcpy(in, out, needed);
        std::memcpy(out, scratch.data(), needed);
    } else if (srcRecord == dstRecord) {
        std::memmove(out, in, needed);
    } else if (srcRecord) {
        // The coder is bounded by the remaining count; what a short record leaves out stays zero.
        const uint8_t* from = in;
        size_t remaining = srcSize;
        if (srcSize < needed) {
            std::memset(out, 0, needed);
            result = kPickleShort;
        }
        const uint8_t* start = from;
        uint8_t* to = out;
        ResultMerge(&result, coder(kPickleCodeDecode, &from, &to, &remaining, &needed));
        // Bytes the coder left unread earn a warning, unless it already gave up, when the
        // remainder says nothing about the record's length.
        if (!ResultIsAbort(result) && remaining > 0) ResultMerge(&result, kPickleLong);
        // Advancing follows what the coder actually read: if it takes 20 of 32 bytes, the source
        // moves on by 20 and the other 12 stay for the next reader.
        consumed = std::min(srcSize, size_t(from - start));
    } else {
        const uint8_t* from = in;
        uint8_t* to = out;
        size_t remaining = srcSize;
        ResultMerge(&result, coder(kPickleCodeEncode, &from, &to, &remaining, &needed));
        // The bytes really written replace the measured size, so the next block starts right
        // behind them.
        needed = size_t(to - out);
    }
    // After an abort both cursors stay where they were.
    if (ctx->advance && !ResultIsAbort(result)) {
        step(&src, consumed);
        step(&dst, needed);
    }
    return result;
}

// True means the caller must stop. Only a record source is checked; an unstated size counts as 0
// and so fails any minimum above 0. An expected size of 0 switches off the upper check, and a
// record that is too long only earns a warning.
bool PickleCheckSize(const PickleContext* ctx, size_t minimum, size_t expected, int* result) {
    if (ctx->source.kind != kPickleSideRecord) return false;
    const size_t size = ctx->source.size < 0 ? 0 : size_t(ctx->source.size);
    if (size < minimum) {
        ResultMerge(result, kPickleBadRecord);
        return true;
    }
    if (expected != 0 && size > expected) ResultMerge(result, kPickleLong);
    return false;
}

// The caller supplies the data length; the 12 header bytes are skipped, not parsed. With 40 bytes
// available and a length of 20, the data starts at 12, ends at 32 and leaves a rest of 8. Each
// output may be null, and none is set on failure.
int PickleReadRecordHeader(size_t available, size_t dataLength, const uint8_t* start,
                           const uint8_t** end, size_t* dataLengthOut, const uint8_t** dataStart,
                           size_t* rest) {
    // 64-bit sums: a length near 2^32 must not wrap below the available bytes.
    if (uint64_t(available) < uint64_t(dataLength) + 12) return kPickleBadRecord;
    const uint8_t* data = start + 12;
    if (dataStart) *dataStart = data;
    if (end) *end = data + dataLength;
    if (dataLengthOut) *dataLengthOut = dataLength;
    if (rest) *rest = available - dataLength - 12;
    return 0;
}

// The second field holds the total including the 12 header bytes; the second part's length is not
// stored but follows by subtraction. Parts of 20 and 8 bytes store 40 and 20. The caller provides
// the 12 bytes of room and keeps the total below 2^32.
void PickleWriteRecordHeader(uint8_t** cursor, uint32_t tag, uint32_t first, uint32_t second) {
    StoreLe(*cursor, tag, 4);
    StoreLe(*cursor + 4, uint64_t(12) + first + second, 4);
    StoreLe(*cursor + 8, first, 4);
    *cursor += 12;
}

int PickleHeaderCheck2300(const uint8_t* data, size_t size, uint32_t* second) {
    if (!data || size < 8 || LoadLe(data, 4) != 2300) return kPickleBadRecord;
    if (second) *second = uint32_t(LoadLe(data + 4, 4));
    return 0;
}

// The layout is a 2-byte prefix, the text with its zero, and a padding byte when the sum is odd.
// "abc" takes 2 + 3 + 1 = 6 bytes and needs no padding; "ab" takes 5, so a sixth byte must be
// there. The prefix value itself is not checked.
bool PickleStringRecordCheck(const uint8_t* data, const uint8_t* end) {
    if (!data || !end || end < data || end - data < 3) return false;
    const uint8_t* text = data + 2;
    const void* nul = std::memchr(text, 0, size_t(end - text));
    if (!nul) return false;
    const size_t length = size_t(static_cast<const uint8_t*>(nul) - data) + 1;
    return length % 2 == 0 || length + 1 <= size_t(end - data);
}

// --- Bounded cursors ---

namespace {

// All or nothing: when fewer than n bytes remain, the cursor, the count and the value stay
// untouched. n is at most 8, the width of the value.
bool take(const uint8_t** cursor, size_t* remaining, size_t n, uint64_t* value) {
    if (*remaining < n) return false;
    *value = LoadLe(*cursor, int(n));
    *cursor += n;
    *remaining -= n;
    return true;
}

// Like take, it changes nothing when the room is too small.
bool put(uint8_t** cursor, size_t* remaining, size_t n, uint64_t value) {
    if (*remaining < n) return false;
    StoreLe(*cursor, value, int(n));
    *cursor += n;
    *remaining -= n;
    return true;
}

}  // namespace

bool PickleReadPair(const uint8_t** cursor, size_t* remaining, int32_t* a, int32_t* b) {
    uint64_t v;
    // Both numbers are read as one 8-byte unit, so a stream that ends after the first consumes
    // nothing. The low half is a: the bytes 01 00 00 00 FF FF FF FF give 1 and -1.
    if (!take(cursor, remaining, 8, &v)) return false;
    *a = int32_t(uint32_t(v));
    *b = int32_t(uint32_t(v >> 32));
    return true;
}

bool PickleReadShort(const uint8_t** cursor, size_t* remaining, int16_t* value) {
    uint64_t v;
    if (!take(cursor, remaining, 2, &v)) return false;
    *value = int16_t(uint16_t(v));
    return true;
}

// A stored flag takes two bytes, and any nonzero value becomes 1.
bool PickleReadBool(const uint8_t** cursor, size_t* remaining, int32_t* value) {
    uint64_t v;
    if (!take(cursor, remaining, 2, &v)) return false;
    *value = v != 0;
    return true;
}

// The 24-bit value occupies four bytes, the top one being dropped: a stored 0xFF123456 reads as
// 0x123456.
bool PickleReadU24(const uint8_t** cursor, size_t* remaining, uint32_t* value) {
    uint64_t v;
    if (!take(cursor, remaining, 4, &v)) return false;
    *value = uint32_t(v & 0xFFFFFF);
    return true;
}

bool PickleWriteU24(uint8_t** cursor, size_t* remaining, uint32_t value) {
    return put(cursor, remaining, 4, value & 0xFFFFFF);
}

bool PickleWriteShort(uint8_t** cursor, size_t* remaining, int16_t value) {
    return put(cursor, remaining, 2, uint16_t(value));
}

bool PickleWriteDouble(uint8_t** cursor, size_t* remaining, double value) {
    if (*remaining < 8) return false;
    StoreLeF64(*cursor, value);
    *cursor += 8;
    *remaining -= 8;
    return true;
}

bool PickleWriteBool(uint8_t** cursor, size_t* remaining, int32_t value) {
    return put(cursor, remaining, 2, value != 0 ? 1 : 0);
}

// --- Numeric data ---

void PickleCopyBytes(void* destination, const void* source, size_t count) {
    // The standard forbids null pointers to memmove even for zero bytes, and an empty list may
    // have one.
    if (count) std::memmove(destination, source, count);
}

// The count is in bytes and is rounded down to whole doubles: 20 bytes copy 16, and the tail keeps
// what the destination held.
void PickleCopyDoubles(void* destination, const void* source, size_t count) {
    PickleCopyBytes(destination, source, count & ~size_t(7));
}

namespace {

constexpr size_t kMaxNumericBytes = size_t(kArenaMaxCapacity) * 4;
constexpr int kStoredIdNever = 129;  // a row that is never stored

// A row outside the table gets the never-stored id, which headerToRecord refuses.
int storedIdOf(int row) {
    return row >= 0 && row < kConstraintCount ? ConstraintTable[row].storedId : kStoredIdNever;
}

int serialOf(int genus) {
    return genus >= 0 && genus < kGenusCount ? GenusTable[genus].serial : 101;
}

// The kind word for a record destination from a row and genus of memory form.
uint32_t kindToRecord(uint32_t kind, int translateGenus) {
    // The low half is the construction row, the high half the genus. Going through int16_t
    // restores the sign, so 0xFFFF is looked up as row -1 and becomes the never-stored id, not row
    // 65535.
    uint32_t out = uint32_t(storedIdOf(int16_t(kind & 0xFFFF))) & 0xFFFF;
    if (translateGenus)
        out |= uint32_t(serialOf(int16_t(kind >> 16)) & 0xFFFF) << 16;
    else
        out |= kind & 0xFFFF0000u;
    return out;
}

// The kind word of memory form from a stored one.
uint32_t kindFromRecord(uint32_t kind, int translateGenus) {
    const int id = int16_t(kind & 0xFFFF);
    uint32_t out = uint32_t(ConstraintRowFromId(id)) & 0xFFFF;
    if (translateGenus)
        out |= uint32_t(GenusFromSerial(int16_t(kind >> 16)) & 0xFFFF) << 16;
    else
        out |= kind & 0xFFFF0000u;
    return out;
}

}  // namespace

// Byte sides carry a 4-byte kind word before the values. An object destination receives only the
// values; the kind word read from the source is dropped there.
int PickleKindData(size_t storedSize, PickleContext* ctx, size_t memSize, int translateGenus,
                   PickleCopier copier) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    const bool srcRecord = src.kind == kPickleSideRecord;
    const bool dstRecord = dst.kind == kPickleSideRecord;
    if (ctx->pass == kPicklePassMeasure) {
        const uint64_t m = dst.kind == kPickleSideObject ? memSize
                           : dstRecord                   ? uint64_t(storedSize) + 4
                                                         : uint64_t(memSize) + 4;
        dst.size = int32_t(std::min<uint64_t>(m, INT32_MAX));
        return 0;
    }
    // Values have no fixed place to be swapped in, so an exchange is refused outright.
    if (ctx->pass == kPicklePassExchange) return kPickleBadRecord;
    const size_t outSize = dstRecord ? storedSize : memSize;
    // Checked ahead of the allocation; it also keeps the item count computed below within 32 bits.
    if (dst.kind == kPickleSideObject && outSize > kMaxNumericBytes) return kPickleBadRecord;

    uint32_t kind = 0;
    const uint8_t* data = nullptr;
    size_t available = 0;
    if (isBytes(src)) {
        // The source must state its size here: a negative one fails this test too, which keeps the
        // subtraction below from wrapping.
        if (!src.cursor || src.size < 4) return kPickleBadRecord;
        kind = uint32_t(LoadLe(src.cursor, 4));
        data = src.cursor + 4;
        available = size_t(src.size) - 4;
        // The bytes 05 08 FF 00 become row id 5 and genus -1; the second byte is ignored. This
        // widening must precede kindFromRecord, which reads 16-bit halves.
        if (srcRecord && src.desc.recordKind == 1) {
            // Older values: a construction byte and a genus byte, each sign-extended.
            kind = uint32_t(uint16_t(int16_t(int8_t(kind & 0xFF)))) |
                   uint32_t(uint16_t(int16_t(int8_t((kind >> 16) & 0xFF)))) << 16;
        }
        if (dstRecord && !srcRecord) kind = kindToRecord(kind, translateGenus);
        if (srcRecord && !dstRecord) kind = kindFromRecord(kind, translateGenus);
    } else {
        GObj* obj = src.obj;
        if (!obj) return kPickleNoData;
        const int row = obj->constraint;
        int genus = 0;
        if (translateGenus) {
            // The genus comes from the first parent, not from the object itself, and is kGenusNone
            // without parents.
            GObj* first = GObjListAt(obj->parents, 0);
            genus = first ? first->genus : kGenusNone;
        }
        kind = uint32_t(uint16_t(row)) | uint32_t(uint16_t(genus)) << 16;
        if (dstRecord) kind = kindToRecord(kind, translateGenus);
        // The older word packs the value size, capped at 255, into its second byte: id 5, serial 3
        // and 8 bytes of values give 0x00030805.
        if (dstRecord && dst.desc.recordKind == 1) {
            const uint32_t id = kind & 0xFF;
            kind =
                (uint32_t(std::min<size_t>(memSize, 255)) << 8) | id | ((kind >> 16) & 0xFF) << 16;
        }
        int count = 0;
        const uint32_t* items = ArenaCountAndPointer(obj->values, &count);
        if (!items) return kPickleNoData;
        data = reinterpret_cast<const uint8_t*>(items);
        available = size_t(count) * 4;
    }

    int result = 0;
    const size_t copied = std::min(available, outSize);
    // A size mismatch is reported only for byte sources; values taken from an object are cut or
    // zero-filled without a warning.
    if (isBytes(src)) {
        if (available > outSize)
            result = kPickleLong;
        else if (available < outSize)
            result = kPickleShort;
    }
    const bool convert = srcRecord != dstRecord;
    if (dst.kind == kPickleSideObject) {
        // A base on this side is the list slot itself, for values that go elsewhere than the
        // object's own list.
        ArenaList* slot = dst.base  ? static_cast<ArenaList*>(dst.base)
                          : dst.obj ? &dst.obj->values
                                    : nullptr;
        if (!slot) return kPickleNoData;
        // The data may lie in the arena: take a copy before allocating.
        std::vector<uint8_t> bytes(data, data + copied);
        // Rounded up to whole 4-byte items: 10 bytes take 3 items, the last 2 bytes being zero.
        const uint32_t itemCount = uint32_t((uint64_t(outSize) + 3) / 4);
        ArenaList list = 0;
        // The slot is assigned only after the copy, so a failed allocation leaves the previous
        // list in place.
        if (!ArenaAllocCount(itemCount, &list, itemCount)) return kPickleNoMemory;
        uint8_t* to = reinterpret_cast<uint8_t*>(ArenaItems(list));
        std::memset(to, 0, size_t(itemCount) * 4);
        if (convert)
            copier(to, bytes.data(), copied);
        else
            PickleCopyBytes(to, bytes.data(), copied);
        *slot = list;
    } else {
        if (!fits(dst, uint64_t(outSize) + 4)) return kPickleBadRecord;
        StoreLe(dst.cursor, kind, 4);
        uint8_t* to = dst.cursor + 4;
        // Clearing the whole output first gives zeros both for a short source and for a tail the
        // copier skips.
        std::memset(to, 0, outSize);
        if (convert)
            copier(to, data, copied);
        else
            PickleCopyBytes(to, data, copied);
    }
    if (ctx->advance) {
        // The source is consumed whole, including surplus bytes that were not copied.
        if (isBytes(src)) step(&src, size_t(src.size));
        step(&dst, outSize + 4);
    }
    return result;
}

// -1 marks a byte source too short for its kind word, or one that states no size.
int64_t PickleNumericSize(const PickleContext* ctx) {
    const PickleSide& src = ctx->source;
    if (src.kind == kPickleSideObject)
        return src.obj ? int64_t(ArenaCountOf(src.obj->values)) * 4 : 0;
    return src.size < 4 ? -1 : int64_t(src.size) - 4;
}

// Stored and memory sizes are equal here, and the genus half of the kind word passes through
// untranslated; only the construction row is mapped.
int PickleNumericData(PickleContext* ctx) {
    const int64_t size = PickleNumericSize(ctx);
    if (size < 0) return kPickleBadRecord;
    return PickleKindData(size_t(size), ctx, size_t(size), 0, PickleCopyBytes);
}

// --- Object header ---

bool StyleUnpack(uint32_t word, ObjStyle* style) {
    // Each field takes four bits: 0x221 is width 1, dash 2 and point size 2. Values out of range
    // are replaced by these same defaults and the result is false, but the style is filled either
    // way.
    const int low = int(word & 0xF);
    const int middle = int((word >> 4) & 0xF);
    const int high = int((word >> 8) & 0xF);
    style->lineWidth = low <= 3 ? low : 1;
    style->lineDash = middle <= 2 ? middle : 2;
    style->pointSize = high <= 3 ? high : 2;
    return low <= 3 && middle <= 2 && high <= 3 && word < 4096;
}

// The fields are joined without masking, so each must already fit four bits.
uint32_t StylePack(const ObjStyle* style) {
    return (uint32_t(style->pointSize) << 4 | uint32_t(style->lineDash)) << 4 |
           uint32_t(style->lineWidth);
}

// One code has to stand for three fields: a width above 1 wins and loses the dash, and the point
// size is never kept. styleReducedByOldCode finds out whether that loss shows.
int StyleOldCode(const ObjStyle* style) {
    if (style->lineWidth > 1) return 2;
    return style->lineDash == 2 ? 1 : 0;
}

ObjStyle StyleFromOldCode(int code) {
    switch (code) {
        case 0:
            return {1, 1, 2};
        case 2:
            return {2, 2, 2};
        default:
            return {1, 2, 2};
    }
}

namespace {

constexpr int kSerialBackslash = 92;
constexpr int kSerialB = 98;
constexpr int kSerialNever = 101;
constexpr int kClassNever = 21;
constexpr int32_t kLayerKeyLimit = 1 << 30;

// Writes 12, 16 or 28 bytes according to the file kind, the sizes ObjHeaderRecord reserves. Every
// refusal happens before the first store, so a rejected object leaves the output untouched.
int headerToRecord(uint8_t* out, const GObjTemplate& t, const PickleSide& side) {
    const int fileKind = side.desc.fileKind;
    const int storedId = storedIdOf(t.constraint);
    int serial = serialOf(t.genus);
    const int classId = ObjClassStreamId(t.objClass);
    if (storedId == kStoredIdNever || serial == kSerialNever || classId == kClassNever)
        return kPickleCannotStore;
    const ObjStyle style = {t.lineWidth, t.lineDash, t.pointSize};
    int result = 0;
    int hidden = t.hidden;
    uint32_t styleWord = 0;
    if (fileKind == 1) {
        // The replacement must come before the limit check, which would otherwise refuse serial
        // 92.
        if (serial == kSerialBackslash) serial = 63;
        if (storedId > 74 || serial >= 64 || classId > 11) return kPickleCannotStore;
        styleWord = uint32_t(StyleOldCode(&style));
        if (hidden >= 5) {
            hidden = 1;
            result = kPickleReduced;
        }
    } else if (fileKind == 4) {
        if (serial == kSerialBackslash) serial = 63;
        // Serial 98 lies above the limit of 84, so it is swapped for 78 first, and the loss is
        // reported as a reduction.
        if (serial == kSerialB) {
            serial = 78;
            result = kPickleReduced;
        }
        if (storedId > 92 || serial > 84 || classId > 17) return kPickleCannotStore;
        styleWord = uint32_t(StyleOldCode(&style));
    } else {
        styleWord = StylePack(&style);
    }
    StoreLe(out, uint32_t(storedId), 2);
    StoreLe(out + 2, uint32_t(hidden), 2);
    StoreLe(out + 4, uint32_t(t.traced), 2);
    StoreLe(out + 6, uint32_t(classId), 2);
    StoreLe(out + 8, uint32_t(serial), 2);
    StoreLe(out + 10, styleWord, 2);
    if (side.desc.recordKind > 1 && fileKind != 1) {
        StoreLe(out + 12, t.colour & 0xFFFFFF, 4);
    }
    // Opacity is stored as a fraction of 65535: 0.5 becomes 32768. The clamp keeps the product
    // within 16 bits.
    if (fileKind > 4) {
        const float opacity = std::clamp(t.opacity, 0.0f, 1.0f);
        StoreLe(out + 16, uint32_t(std::lround(double(opacity) * 65535.0)), 2);
        StoreLe(out + 18, 0, 2);
        StoreLe(out + 20, uint32_t(t.layerKey), 4);
        StoreLe(out + 24, t.styleFlags, 4);
    }
    return result;
}

// The sketch's colour for a class's default colour category, 0 without one.
uint32_t classDefaultColour(int objClass) {
    // The class number can come straight from a record, so it is checked before it indexes the
    // table.
    if (objClass < 0 || objClass >= kObjClassCount) return 0;
    const ObjClassRow& cls = GObjClassRows[objClass];
    DocSettingsBlock* settings = SketchCurrentSettings();
    if (!cls.colourCategory || !settings) return 0;
    const int category = cls.colourCategory(nullptr);
    return category >= 0 && category < kColourCategoryCount ? settings->colours[category] : 0;
}

// Fields are taken only as far as the record's real size reaches. Values out of range are replaced
// and noted as warnings rather than ending the read.
int headerFromRecord(GObjTemplate* t, const uint8_t* in, const PickleSide& side) {
    const size_t size = side.size < 0 ? 0 : size_t(side.size);
    if (size < 12) return kPickleBadRecord;
    int result = 0;
    const int row = ConstraintRowFromId(int(LoadLe(in, 2)));
    const int storedSerial = int(LoadLe(in + 8, 2));
    int genus = GenusFromSerial(storedSerial);
    const int classId = int(LoadLe(in + 6, 2));
    // An unknown serial falls back on the genus the construction row implies, if that is below 77.
    // The row test comes first because kConstraintNoRow must not index the table.
    if (genus == kGenusNone && row != kConstraintNoRow && ConstraintTable[row].genus < 77)
        genus = ConstraintTable[row].genus;
    if (row == kConstraintNoRow || genus == kGenusNone || classId > 19) result = kPickleUnknown;
    t->constraint = row;
    t->genus = genus;
    t->objClass = classId;
    int hidden = int(LoadLe(in + 2, 2));
    if (hidden > 4) {
        hidden = 1;
        ResultMerge(&result, kPickleLong);
    }
    t->hidden = hidden;
    t->traced = int32_t(LoadLe(in + 4, 2));
    const uint32_t styleWord = uint32_t(LoadLe(in + 10, 2));
    ObjStyle style;
    if (side.desc.fileKind > 4) {
        if (!StyleUnpack(styleWord, &style)) ResultMerge(&result, kPickleLong);
    } else {
        if (styleWord > 2) ResultMerge(&result, kPickleLong);
        style = StyleFromOldCode(int(styleWord));
    }
    t->lineWidth = style.lineWidth;
    t->lineDash = style.lineDash;
    t->pointSize = style.pointSize;
    // Each later field only when all its bytes are there.
    t->colour = side.desc.recordKind > 1 && size >= 15 ? uint32_t(LoadLe(in + 12, 3))
                                                       : classDefaultColour(classId);
    // These values stand when the record ends before the fields are reached.
    t->opacity = 1.0f;
    t->layerKey = kGObjLayerKeyUnplaced;
    t->styleFlags = 0;
    if (size >= 18) t->opacity = float(double(LoadLe(in + 16, 2)) / 65535.0);
    if (size >= 24) {
        const int32_t key = int32_t(uint32_t(LoadLe(in + 20, 4)));
        // A key must lie strictly between -2^30 and 2^30 or be the unplaced marker; any other
        // leaves the object unplaced.
        if (key == kGObjLayerKeyUnplaced || (key > -kLayerKeyLimit && key < kLayerKeyLimit)) {
            t->layerKey = key;
        } else {
            ResultMerge(&result, kPickleLong);
        }
    }
    if (size >= 28) t->styleFlags = uint32_t(LoadLe(in + 24, 4));
    if (size > 28) ResultMerge(&result, kPickleLong);
    return result;
}

// Whether an object written with the older formats' one style code reads back with another width,
// dash or point size than it has, among the fields its class shows (the others never draw).
bool styleReducedByOldCode(GObj* obj) {
    // The style is packed and unpacked as a trial. Width 2 with dash 1 comes back as width 2 with
    // dash 2, which counts only if the class shows the dash.
    if (!obj || obj->objClass < 0 || obj->objClass >= kObjClassCount) return false;
    const ObjMaskFn maskOf = GObjClassRows[obj->objClass].propertyMask;
    const uint32_t mask = maskOf ? maskOf(obj) : 0;
    const ObjStyle style = {obj->lineWidth, obj->lineDash, obj->pointSize};
    const ObjStyle back = StyleFromOldCode(StyleOldCode(&style));
    return ((mask & kObjPropWidth) && back.lineWidth != style.lineWidth) ||
           ((mask & kObjPropDash) && back.lineDash != style.lineDash) ||
           ((mask & kObjPropPointSize) && back.pointSize != style.pointSize);
}

}  // namespace

int ObjHeaderExchange(void* destination, const void* source, int direction,
                      const PickleSide* side) {
    if (direction == 0) {
        GObjTemplate t;
        std::memcpy(&t, source, sizeof t);
        return headerToRecord(static_cast<uint8_t*>(destination), t, *side);
    }
    GObjTemplate t;
    // The destination is loaded first so that fields the record does not carry keep their values,
    // and it is written back only when the read did not abort.
    std::memcpy(&t, destination, sizeof t);
    const int result = headerFromRecord(&t, static_cast<const uint8_t*>(source), *side);
    if (!ResultIsAbort(result)) std::memcpy(destination, &t, sizeof t);
    return result;
}

int ObjHeaderRecord(PickleContext* ctx) {
    // PickleBlock moves this many bytes from the object's start, so the template and the constant
    // must not drift apart.
    static_assert(sizeof(GObjTemplate) == kObjHeaderMemorySize);
    const PickleSide& src = ctx->source;
    int result = 0;
    size_t storedSize = 28;
    // Taking the record's own length as the stored size, up to 28, keeps PickleBlock from padding
    // an older 12- or 16-byte header and calling it short.
    if (src.kind == kPickleSideRecord && ctx->pass != kPicklePassMeasure) {
        if (src.size < 12) return kPickleBadRecord;
        // Shorter stored forms are older ones, read field by field; longer ones note 4.
        storedSize = std::min<size_t>(size_t(src.size), 28);
    } else if (ctx->destination.kind == kPickleSideRecord) {
        const int fileKind = ctx->destination.desc.fileKind;
        storedSize = fileKind == 1 ? 12 : fileKind > 4 ? 28 : 16;
    }
    uint8_t scratch[kObjHeaderMemorySize];
    ResultMerge(&result,
                PickleBlock(ctx, 0, scratch, kObjHeaderMemorySize, storedSize, ObjHeaderExchange));
    // The older formats keep one style code: a style it does not give back is a reduction.
    const PickleSide& dst = ctx->destination;
    // The converter sees only the template, while the test needs the object for its class's
    // property mask; hence it runs here and only for an object source.
    if (ctx->pass == kPicklePassTransfer && src.kind == kPickleSideObject &&
        dst.kind == kPickleSideRecord && dst.desc.fileKind <= 4 && !ResultIsAbort(result) &&
        styleReducedByOldCode(src.obj))
        ResultMerge(&result, kPickleReduced);
    return result;
}

// Runs the class's own pickling in a measuring pass towards a memory side, so the answer is the
// memory size, not the stored one. 0 stands for no object, no pickling function or a failure.
size_t ObjClassRecordSize(GObj* obj) {
    if (!obj || obj->objClass < 0 || obj->objClass >= kObjClassCount) return 0;
    ObjPickleFn pickle = GObjClassRows[obj->objClass].pickleState;
    if (!pickle) return 0;
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = obj;
    ctx.destination.kind = kPickleSideMemory;
    // The -1 survives if the pickling function never sets a size, and the check below then turns
    // it into 0.
    ctx.destination.size = -1;
    if (ResultIsAbort(pickle(&ctx)) || ctx.destination.size < 0) return 0;
    return size_t(ctx.destination.size);
}
