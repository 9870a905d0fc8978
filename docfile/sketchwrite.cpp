// The sketch stream writer.
#include "docfile/sketchwrite.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/docstyles.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/customxform.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "text/label.h"
#include "text/textsvc.h"

namespace {

constexpr size_t kRecordBufferSize = 1024;
// Well inside the int16_t range, so a clamped value can be narrowed to 16 bits without wrapping;
// 40100 becomes 30000.
constexpr int kCoordLimit = 30000;

int clampCoord(int v) {
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

}  // namespace

// --- Header ---

int SketchHeaderExchange(void* destination, const void* source, int direction,
                         const PickleSide* side) {
    // Kind 1 keeps the right and bottom edges at offsets 8 and 10. Other kinds keep the page id
    // and the snap flag in the same four bytes, so both directions must branch on the kind alike.
    const int recordKind = side->desc.recordKind;
    if (direction == 0) {
        SketchHeaderImage h;
        std::memcpy(&h, source, sizeof h);
        auto* out = static_cast<uint8_t*>(destination);
        // Bytes 0 to 3, 12 to 15 and 22 to 23 are not set below; clearing the record first gives
        // them a fixed value.
        std::memset(out, 0, kSketchHeaderStoredSize);
        int result = 0;
        StoreLe(out + 4, uint16_t(h.left), 2);
        StoreLe(out + 6, uint16_t(h.top), 2);
        if (recordKind == 1) {
            StoreLe(out + 8, uint16_t(h.right), 2);
            StoreLe(out + 10, uint16_t(h.bottom), 2);
        } else {
            StoreLe(out + 8, h.pageId, 2);
            StoreLe(out + 10, h.snapPoints ? 1 : 0, 2);
        }
        // A unit out of range is replaced rather than refused: an angle unit of 7 is stored as 0,
        // and result 5 tells the caller that a value was changed. The distance unit falls back to
        // 1 in the same way.
        int angle = h.angleUnit;
        if (angle < 0 || angle > 2) {
            angle = 0;
            result = 5;
        }
        int distance = h.distanceUnit;
        if (distance < 0 || distance > 2) {
            distance = 1;
            result = 5;
        }
        StoreLe(out + 16, uint16_t(angle), 2);
        StoreLe(out + 18, uint16_t(distance), 2);
        StoreLe(out + 20, uint16_t(int16_t(h.traceFading <= 0 ? h.traceFading : 0)), 2);
        StoreLe(out + 24, h.objectCount, 4);
        return result;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    SketchHeaderImage h;
    // Starts from what the destination already holds, because a record carries only some of the
    // fields: kind 1 leaves pageId and snapPoints as they were, the other kinds leave right and
    // bottom.
    std::memcpy(&h, destination, sizeof h);
    // The inner cast to int16_t restores the sign before clamping: stored 0xFFF6 is -10, not
    // 65526. A stored 32767 comes out as 30000.
    h.left = int16_t(clampCoord(int16_t(LoadLe(in + 4, 2))));
    h.top = int16_t(clampCoord(int16_t(LoadLe(in + 6, 2))));
    if (recordKind == 1) {
        h.right = int16_t(clampCoord(int16_t(LoadLe(in + 8, 2))));
        h.bottom = int16_t(clampCoord(int16_t(LoadLe(in + 10, 2))));
    } else {
        h.pageId = uint16_t(LoadLe(in + 8, 2));
        // The lowest bit alone counts, so a stored 3 reads as 1 and a stored 2 as 0.
        h.snapPoints = int32_t(LoadLe(in + 10, 2) & 1);
    }
    // Two stored bytes read as unsigned, so a negative unit shows up as a large number (0xFFFF is
    // 65535) and the single test above 2 catches it too. Unlike the writing direction, the
    // replacement is not reported.
    const int angle = int(LoadLe(in + 16, 2));
    const int distance = int(LoadLe(in + 18, 2));
    h.angleUnit = angle > 2 ? 0 : angle;
    h.distanceUnit = distance > 2 ? 1 : distance;
    // Every value up to 0 means traces do not fade; above 16 fades fastest, as record 10021 reads.
    h.traceFading = std::clamp<int>(int16_t(LoadLe(in + 20, 2)), 0, 16);
    h.objectCount = uint32_t(LoadLe(in + 24, 4));
    std::memcpy(destination, &h, sizeof h);
    return 0;
}

// Runs once to measure and once to transfer. The size is not known until the measuring pass is
// over, so it is checked in the other pass alone, with the same value as both bounds: the record
// has one fixed length. That is what lets writeBody rewrite the header in place.
int SketchRecHeader(PickleContext* ctx) {
    int result = 0;
    if (ctx->pass != kPicklePassMeasure &&
        PickleCheckSize(ctx, kSketchHeaderStoredSize, kSketchHeaderStoredSize, &result))
        return result;
    uint8_t scratch[sizeof(SketchHeaderImage)];
    ResultMerge(&result, PickleBlock(ctx, 0, scratch, sizeof(SketchHeaderImage),
                                     kSketchHeaderStoredSize, SketchHeaderExchange));
    return result;
}

// --- Records ---

int SketchRecWrite(PickleContext* ctx, const DocFormatDescriptor* desc,
                   int (*callback)(PickleContext*), uint32_t tag, StreamHandle handle,
                   uint8_t* buffer, size_t bufferSize) {
    // The callback runs twice on the same context: first with no cursor, to find the size, then to
    // fill a buffer of that size. It must therefore arrive at the same size both times.
    ctx->destination.kind = kPickleSideRecord;
    ctx->destination.size = -1;
    ctx->destination.cursor = nullptr;
    ctx->destination.desc = *desc;
    ctx->advance = 0;
    ctx->pass = kPicklePassMeasure;
    int result = 0;
    // kPickleCannotStore does not count as an abort for ResultMerge, so it needs its own test.
    // Returning here leaves the stream untouched.
    if (ResultMerge(&result, callback(ctx)) || result == kPickleCannotStore) return result;
    const int32_t size = ctx->destination.size;
    // A size still at -1 means the callback never measured anything.
    if (size < 0) return std::max(result, int(kPickleBadRecord));
    uint8_t* body = buffer;
    uint8_t* own = nullptr;
    // Records up to the buffer's size share the caller's buffer and larger ones get a block of
    // their own. A null buffer also leads here, and an empty record then asks for one byte so that
    // body is not null.
    if (size_t(size) > bufferSize || !buffer) {
        own = static_cast<uint8_t*>(KernelAlloc(size_t(size) ? size_t(size) : 1, 0));
        if (!own) return kPickleNoMemory;
        body = own;
    }
    // The shared buffer still holds the previous record; without this, bytes the callback skips
    // would carry old data into the stream.
    std::memset(body, 0, size_t(size));
    ctx->pass = kPicklePassTransfer;
    ctx->destination.cursor = body;
    ctx->destination.size = size;
    ResultMerge(&result, callback(ctx));
    if (!ResultIsAbort(result))
        ResultMerge(&result, StreamWriteChunk(uint32_t(size), tag, body, handle));
    if (own) KernelFree(own);
    return result;
}

// Converts in two calls, one to count the bytes and one to fill the block. A null text is written
// as an empty one. Text that loses characters is still written, with kPickleTextLossy as the
// result; text that yields no bytes at all gets no record.
int SketchRecWriteText(const char16_t* text, const DocFormatDescriptor* desc, StreamHandle handle,
                       uint32_t tag) {
    int n = 0;
    while (text && text[n]) ++n;
    int lossy = 0;
    int bytes = n ? CodePageFromWide(desc->encoding, 0, text, n, nullptr, &lossy) : 0;
    if (n && bytes <= 0) return kPickleTextLossy;
    // The text, its NUL and a pad byte to even length.
    const size_t size = (size_t(bytes) + 2) & ~size_t(1);
    char* body = static_cast<char*>(KernelAlloc(size, 0));
    if (!body) return kPickleNoMemory;
    std::memset(body, 0, size);
    // Cleared so that the result reflects the conversion that really filled the block, not the
    // measuring call.
    lossy = 0;
    if (n) CodePageFromWide(desc->encoding, int(size), text, n, &body, &lossy);
    int result = lossy ? kPickleTextLossy : 0;
    ResultMerge(&result, StreamWriteChunk(uint32_t(size), tag, body, handle));
    KernelFree(body);
    return result;
}

namespace {

// The writer's state for one stream, on the operation's frame.
struct Writer {
    StreamHandle handle;
    SketchRecord* sketch;
    int documentForm;
    DocFormatDescriptor desc;
    uint8_t* buffer;          // the record buffer
    SketchWriteEntry* table;  // entries 1 ... count, in list order
    int count;
    // The table has to stay in list order, since numbers are handed out in that order; this second
    // array is sorted by ref instead, so that numberOf can search it by halves.
    struct RefIndex {
        ObjRef ref;
        int index;
    };
    RefIndex* byRef;  // sorted by ref
    // Objects stored so far, which is also the last number given out: numbers run from 1 without
    // gaps.
    uint32_t written;
};

// The number obj was written as; 0 when it was not (or is not in the table).
uint32_t numberOf(const Writer& w, GObj* obj) {
    // The answer depends on how far the write has come: an object not reached yet still has number
    // 0. A parent must therefore stand before its children in the sketch's list, or the children
    // are left out.
    if (!obj) return 0;
    const ObjRef ref = ObjRefOf(obj);
    Writer::RefIndex* end = w.byRef + w.count;
    Writer::RefIndex* it = std::lower_bound(
        w.byRef, end, ref, [](const Writer::RefIndex& e, ObjRef r) { return e.ref < r; });
    return it != end && it->ref == ref ? w.table[it->index].number : 0;
}

int writeRaw(Writer& w, uint32_t tag, const void* body, uint32_t size) {
    return StreamWriteChunk(size, tag, body, w.handle);
}

int writeU32List(Writer& w, uint32_t tag, const uint32_t* items, uint32_t count, int withCount) {
    // Computed in 64 bits so that an oversized list is noticed: 0x40000000 items need 2^32 bytes,
    // which 32 bits would turn into 0. With the count in front, 255 items fill the 1024-byte
    // record buffer exactly and 256 go to the heap.
    const uint64_t size = (uint64_t(count) + (withCount ? 1 : 0)) * 4;
    if (size > UINT32_MAX) return kPickleBadRecord;
    uint8_t* body =
        size <= kRecordBufferSize ? w.buffer : static_cast<uint8_t*>(KernelAlloc(size_t(size), 0));
    if (!body) return kPickleNoMemory;
    uint8_t* at = body;
    if (withCount) {
        StoreLe(at, count, 4);
        at += 4;
    }
    for (uint32_t i = 0; i < count; ++i) StoreLe(at + 4 * i, items[i], 4);
    const int rc = writeRaw(w, tag, body, uint32_t(size));
    if (body != w.buffer) KernelFree(body);
    return rc;
}

// base is the structure the callback reads when that is not the object itself: the header
// template, the page's header image or the sketch. For the last two obj is null.
PickleContext objectContext(GObj* obj, void* base) {
    PickleContext ctx = {};
    ctx.source.kind = kPickleSideObject;
    ctx.source.size = -1;
    ctx.source.obj = obj;
    ctx.source.base = base;
    return ctx;
}

}  // namespace

// Text groups 1 to 5 store a style whatever their label is. Group 0 stores one only once its label
// has reached kLabelMeasured, and the remaining groups store none.
bool SketchObjectStoresStyle(const GObj* obj) {
    const int group = GObjClassRows[obj->objClass].textGroup;
    return (group >= 1 && group <= 5) || (group == 0 && obj->label.level >= kLabelMeasured);
}

namespace {

// The class record: object to memory image, then memory image to stored record, each measured and
// then filled.
int writeClassRecord(Writer& w, GObj* obj, ObjPickleFn method, uint32_t tag) {
    PickleContext ctx = objectContext(obj, nullptr);
    ctx.destination.kind = kPickleSideMemory;
    ctx.destination.size = -1;
    // The same descriptor becomes the source side of the second conversion below, so the image is
    // read back under the terms it was written with.
    ctx.destination.desc = {w.desc.form, 8, w.desc.recordKind, w.desc.fileKind};
    ctx.pass = kPicklePassMeasure;
    int result = 0;
    if (ResultMerge(&result, method(&ctx)) || result == kPickleCannotStore) return result;
    const int32_t memSize = ctx.destination.size;
    if (memSize < 0) return kPickleBadRecord;
    // The extra byte keeps the request above zero for an empty image and leaves a zero after the
    // last byte of any other.
    auto* image = static_cast<uint8_t*>(KernelAlloc(size_t(memSize) + 1, 0));
    if (!image) return kPickleNoMemory;
    std::memset(image, 0, size_t(memSize) + 1);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = image;
    ctx.destination.size = memSize;
    if (!ResultMerge(&result, method(&ctx))) {
        PickleContext rec = {};
        rec.source.kind = kPickleSideMemory;
        rec.source.size = memSize;
        rec.source.cursor = image;
        // The data now comes from the image, but the method can still reach the object through the
        // context.
        rec.source.obj = obj;
        rec.source.desc = ctx.destination.desc;
        ResultMerge(&result, SketchRecWrite(&rec, &w.desc, method, tag, w.handle, w.buffer,
                                            kRecordBufferSize));
    }
    KernelFree(image);
    return result;
}

// Writes one object's records in sequence, or nothing: on kPickleCannotStore the stream goes back
// to where it stood on entry, and writeBody leaves the object without a number. Milder codes, such
// as lossy text, are gathered in the result while writing goes on.
int writeObject(Writer& w, SketchWriteEntry& entry) {
    GObj* obj = entry.object;
    const ObjClassRow& cls = GObjClassRows[obj->objClass];
    uint32_t start = 0;
    int result = StreamTell(w.handle, &start);
    if (result) return result;
    int32_t hookState = 0;
    // The hook is called with phase 0 before the records, 1 after them and 2 when the object is
    // given up, and hookState carries its data between the calls. Phase 2 follows even when phase
    // 0 itself refused, so the hook must cope with that.
    if (cls.saveHook) ResultMerge(&result, cls.saveHook(obj, 0, &w.desc, w.handle, &hookState));

    // True when the object must stop here, whether from an abort or because it cannot be stored.
    auto step = [&](int code) {
        return ResultMerge(&result, code) || result == kPickleCannotStore;
    };
    // A lambda, so that a return from any step lands on the clean-up after it instead of leaving
    // writeObject.
    auto body = [&]() {
        if (result == kPickleCannotStore) return;
        // Header.
        GObjTemplate templ = GObjTemplateOf(obj);
        PickleContext ctx = objectContext(obj, &templ);
        if (step(SketchRecWrite(&ctx, &w.desc, ObjHeaderRecord, kSketchTagObjHeader, w.handle,
                                w.buffer, kRecordBufferSize)))
            return;
        // Parents by number: a parent left out takes its child with it.
        int parentCount = 0;
        const ObjRef* parents = ArenaCountAndPointer(obj->parents, &parentCount);
        if (parentCount > 0) {
            // All numbers are looked up before the record is written. A single 0 among them drops
            // the object, which then has number 0 itself, so its own children are dropped in turn,
            // down the whole line of descent.
            std::vector<uint32_t> numbers(size_t(parentCount), 0);
            for (int i = 0; i < parentCount; ++i) {
                numbers[size_t(i)] = numberOf(w, GObjListAt(obj->parents, i));
                if (!numbers[size_t(i)]) {
                    step(kPickleCannotStore);
                    return;
                }
            }
            (void)parents;
            if (step(writeU32List(w, kSketchTagParents, numbers.data(), uint32_t(parentCount), 1)))
                return;
        }
        // Numeric data of a construction; a free object's data is its state record, and a
        // reader takes no numeric record for one (a dynamic text written as a plain caption
        // leaves its values here).
        if (obj->constraint != kRowFree && ArenaCountOf(obj->values) > 0 &&
            GObjValidRow(obj->constraint)) {
            // A row without a pickle function of its own falls back on the general numeric form.
            ConstraintPickleFn pickle = ConstraintTable[obj->constraint].pickle;
            PickleContext n = objectContext(obj, nullptr);
            if (step(SketchRecWrite(&n, &w.desc, pickle ? pickle : PickleNumericData,
                                    kSketchTagNumeric, w.handle, w.buffer, kRecordBufferSize)))
                return;
        }
        // Class record.
        const int classId = ObjClassStreamId(obj->objClass);
        // The id is added to the base of the class tags and to that of the state tags, so it has
        // to stay within 0 to 19, the range writeClassStates covers for its counters as well.
        if (classId >= 20) {
            step(kPickleCannotStore);
            return;
        }
        if (cls.storedRecord && step(writeClassRecord(w, obj, cls.storedRecord,
                                                      kSketchTagClassBase + uint32_t(classId))))
            return;
        // Label record: a label chosen beyond an automatic name (level 3 or more), or one whose
        // use-label flag is set, which a reader takes as clear when the record is missing.
        if (obj->label.level >= kLabelMeasured || obj->label.reserved != 0) {
            PickleContext l = objectContext(obj, nullptr);
            if (step(SketchRecWrite(&l, &w.desc, LabelPickle, kSketchTagLabel, w.handle, w.buffer,
                                    kRecordBufferSize)))
                return;
        }
        // Style record.
        if (SketchObjectStoresStyle(obj)) {
            // From kind 3 on the record is a bare two-byte index into the style list written ahead
            // of the objects; older kinds have their own style record.
            if (w.desc.recordKind >= 3) {
                uint8_t index[2];
                StoreLe(index, uint16_t(entry.styleIndex), 2);
                if (step(writeRaw(w, kSketchTagStyleIndex, index, 2))) return;
            } else if (step(DocRecWriteStyle6(entry.styleIndex, w.handle))) {
                return;
            }
            // The axis is kept, but the caller learns that its style loses something in file kinds
            // below 5.
            if (obj->objClass == kClassAxis && w.desc.fileKind < 5 &&
                DocAxisStyleReducedInOlder(obj))
                step(kPickleReduced);
        }
        // Free objects carry their state.
        if (obj->constraint == kRowFree && cls.pickleState) {
            PickleContext s = objectContext(obj, nullptr);
            if (step(SketchRecWrite(&s, &w.desc, cls.pickleState,
                                    kSketchTagStateBase + uint32_t(classId), w.handle, w.buffer,
                                    kRecordBufferSize)))
                return;
        }
        // An empty record whose presence is the message: it is written for objects that cannot be
        // selected, and kind 1 has no place for it. The end record below is likewise left out in
        // kind 1.
        if (w.desc.recordKind > 1 && !obj->selectable &&
            step(writeRaw(w, kSketchTagNoFrame, nullptr, 0)))
            return;
        if (cls.saveHook && step(cls.saveHook(obj, 1, &w.desc, w.handle, &hookState))) return;
        if (w.desc.recordKind > 1) step(writeRaw(w, kSketchTagObjEnd, nullptr, 0));
    };
    body();
    // Both ways of giving up let the hook clean up, but only an object that cannot be stored is
    // taken back out of the stream, because the page goes on after it. An abort ends the whole
    // write.
    if (result == kPickleCannotStore || ResultIsAbort(result)) {
        if (cls.saveHook) cls.saveHook(obj, 2, &w.desc, w.handle, &hookState);
        if (result == kPickleCannotStore) {
            StreamRollBack(w.handle, start, start);
            const int rc = StreamTakeError(w.handle);
            // If the roll-back itself fails, part of the object may still be in the stream, so
            // that error replaces kPickleCannotStore and is what writeBody sees.
            if (rc) return rc;
        }
    }
    return result;
}

SketchHeaderImage headerImageOf(const Writer& w, uint32_t count) {
    const SketchRecord* s = w.sketch;
    SketchHeaderImage h = {};
    h.left = s->window.left;
    h.top = s->window.top;
    h.right = s->window.right;
    h.bottom = s->window.bottom;
    // A document with a known window size overrides the right and bottom edges of the sketch's own
    // rectangle. The sum is made in int and then clamped: left 100 and width 29950 give 30050,
    // stored as 30000.
    if (s->doc && s->doc->windowWidth > 0 && s->doc->windowHeight > 0) {
        h.right = int16_t(clampCoord(int(h.left) + s->doc->windowWidth));
        h.bottom = int16_t(clampCoord(int(h.top) + s->doc->windowHeight));
    }
    h.pageId = s->sketchId;
    h.snapPoints = s->snapPoints;
    h.angleUnit = s->settings.angleUnit;
    h.distanceUnit = s->settings.distanceUnit;
    h.traceFading = s->settings.traceFading;
    h.objectCount = count;
    return h;
}

// Called a second time with the real count when objects were left out; apart from the count both
// calls must produce the same record, since the second overwrites the first.
int writeHeader(Writer& w, uint32_t count) {
    SketchHeaderImage h = headerImageOf(w, count);
    PickleContext ctx = objectContext(nullptr, &h);
    return SketchRecWrite(&ctx, &w.desc, SketchRecHeader,
                          w.documentForm ? kSketchTagDocHeader : kSketchTagClipHeader, w.handle,
                          w.buffer, kRecordBufferSize);
}

int writeClassStates(Writer& w) {
    auto one = [&](int slot, uint32_t tag) {
        PickleContext ctx = objectContext(nullptr, w.sketch);
        ctx.source.selector = slot;
        ctx.destination.selector = slot;
        return SketchRecWrite(&ctx, &w.desc, LabelCounterPickle, tag, w.handle, w.buffer,
                              kRecordBufferSize);
    };
    // Kind 1 packs the label counters into one record, selector 21. Other kinds write one record
    // for each class id from 0 to 19 and then selector 20, whose tag lies just below the counter
    // tags.
    if (w.desc.recordKind == 1) return one(21, kSketchTagLabelBlock);
    int result = 0;
    for (int c = 0; c < 20; ++c)
        if (ResultMerge(&result, one(c, kSketchTagCounterBase + uint32_t(c)))) return result;
    ResultMerge(&result, one(20, kSketchTagCounterBase - 1));
    return result;
}

// Writes the bytes as they are, without a change of encoding, padded as in SketchRecWriteText. The
// text is built in the record buffer, so it may have at most 1023 characters.
int writeNarrow(Writer& w, uint32_t tag, const char* text) {
    const size_t size = (std::strlen(text) + 2) & ~size_t(1);
    std::memset(w.buffer, 0, size);
    std::memcpy(w.buffer, text, std::strlen(text));
    return writeRaw(w, tag, w.buffer, uint32_t(size));
}

// Must run after the objects, when their numbers are settled. Selected objects that were left out
// are skipped, and an empty selection writes no record.
int writeSelection(Writer& w) {
    std::vector<uint32_t> numbers;
    for (GObj* o = w.sketch->selection; o && o != kNoLink; o = o->selNext)
        if (uint32_t n = numberOf(w, o)) numbers.push_back(n);
    if (numbers.empty()) return 0;
    // The list is stored from the tail of the selection chain to its head: a chain of 7, 3, 5 is
    // written as 5, 3, 7. No count goes in front of it.
    std::reverse(numbers.begin(), numbers.end());
    return writeU32List(w, kSketchTagSelection, numbers.data(), uint32_t(numbers.size()), 0);
}

int writeToolGivens(Writer& w) {
    const SketchRecord* s = w.sketch;
    // A given left out of the stream is left out of the list: a number 0 names no object, and
    // the reader refuses givens that do not match the free objects it read.
    std::vector<uint32_t> numbers;
    for (int i = 0; i < s->toolEntryCount && s->toolEntries; ++i)
        if (const uint32_t n = numberOf(w, s->toolEntries[i].obj)) numbers.push_back(n);
    // Unlike the selection, this record is written even when the list is empty; it then holds just
    // the count 0.
    return writeU32List(w, kSketchTagToolGivens, numbers.data(), uint32_t(numbers.size()), 1);
}

int writeBody(Writer& w, BusyRecord* busy, const DocRecTables& tables) {
    int result = 0;
    // Remembered so that the header can be written again once the number of stored objects is
    // known.
    uint32_t headerAt = 0;
    if (ResultMerge(&result, StreamTell(w.handle, &headerAt))) return result;
    if (ResultMerge(&result, writeHeader(w, uint32_t(w.count)))) return result;
    if (w.sketch->title && w.sketch->title[0] &&
        ResultMerge(&result,
                    SketchRecWriteText(w.sketch->title, &w.desc, w.handle, kSketchTagTitle)))
        return result;
    if (w.documentForm) {
        if (ResultMerge(&result, writeClassStates(w))) return result;
        if (ResultMerge(&result, writeNarrow(w, kSketchTagCreator, kSketchCreator))) return result;
        uint8_t dpi[4];
        StoreLe(dpi, uint32_t(ScreenDpi), 4);
        if (ResultMerge(&result, writeRaw(w, kSketchTagDpi, dpi, 4))) return result;
    }
    // The lists come before the objects, whose style records refer to them by index.
    if (ResultMerge(&result, DocRecWriteFontsStyles(&tables, &w.desc, w.handle))) return result;
    if (w.documentForm && w.desc.fileKind >= 2 &&
        ResultMerge(&result, PrefWriteSettingsBlock(&w.sketch->settings, w.handle)))
        return result;
    for (int i = 1; i <= w.count; ++i) {
        if (busy) BusyStep(busy, i);
        SketchWriteEntry& e = w.table[i];
        // leftOut is set only for a second writing of the page; such an entry is skipped without
        // another attempt but still reports kPickleCannotStore.
        const int rc = e.leftOut ? int(kPickleCannotStore) : writeObject(w, e);
        if (rc == kPickleCannotStore) {
            // With five objects of which the third cannot be stored, the numbers are 1, 2, 0, 3,
            // 4. The result still takes in kPickleCannotStore below, so the caller hears of the
            // loss although the loop carries on.
            e.number = 0;
        } else {
            e.number = ++w.written;
        }
        if (ResultMerge(&result, rc)) return result;
    }
    if (w.documentForm) {
        if (ResultMerge(&result, writeSelection(w))) return result;
        if (w.desc.fileKind == 1 && w.sketch->sketchId) {
            uint8_t id[2];
            StoreLe(id, w.sketch->sketchId, 2);
            if (ResultMerge(&result, writeRaw(w, kSketchTagPageId, id, 2))) return result;
        }
        const MarkedSlot& slot = w.sketch->marked[kMarkSlotCoordSystem];
        if (slot.state == 3) {
            // A marked object that was left out has no number, and the record is then omitted
            // rather than written with 0.
            if (uint32_t n = numberOf(w, slot.obj)) {
                uint8_t body[4];
                StoreLe(body, n, 4);
                if (ResultMerge(&result, writeRaw(w, kSketchTagMarked, body, 4))) return result;
            }
        }
        // It captures nothing, and the writer travels through the void pointer instead, so
        // CustomXformSave can look up numbers without knowing Writer.
        const CustomXformNumberOf number = [](void* writer, GObj* obj) {
            return numberOf(*static_cast<Writer*>(writer), obj);
        };
        if (ResultMerge(&result, CustomXformSave(w.handle, w.sketch, &w.desc, number, &w)))
            return result;
    } else {
        if (ResultMerge(&result, writeToolGivens(w))) return result;
        if (w.sketch->scriptComment && w.sketch->scriptComment[0] &&
            ResultMerge(&result, SketchRecWriteText(w.sketch->scriptComment, &w.desc, w.handle,
                                                    kSketchTagComment)))
            return result;
    }
    if (ResultMerge(&result,
                    writeRaw(w, w.documentForm ? kSketchTagDocEnd : kSketchTagClipEnd, nullptr, 0)))
        return result;
    if (w.written != uint32_t(w.count)) {
        // Objects were left out: the header's count says how many follow.
        uint32_t endAt = 0;
        if (ResultMerge(&result, StreamTell(w.handle, &endAt))) return result;
        if (ResultMerge(&result, StreamSeek(w.handle, int32_t(headerAt), 0))) return result;
        if (ResultMerge(&result, writeHeader(w, w.written))) return result;
        // The position must be back at the end before the truncation below, which is given no
        // length of its own.
        if (ResultMerge(&result, StreamSeek(w.handle, int32_t(endAt), 0))) return result;
    }
    // Cuts off whatever lies beyond the page, including the tail of a longer first writing when
    // the page is written a second time.
    ResultMerge(&result, StreamTruncate(w.handle));
    return result;
}

// Marks the entries the write left out and answers whether the lists collected without them
// differ from those written: 1 when they do (the page must be written again), 0 when not, 100
// when memory ran out. The entries' style indexes are those of the lists written either way.
int leftOutListsDiffer(Writer& w, const DocRecTables& written) {
    for (int i = 1; i <= w.count; ++i) w.table[i].leftOut = w.table[i].number == 0 ? 1 : 0;
    // Collecting again assigns style indexes anew; the saved ones are put back at the end.
    std::vector<uint32_t> indexes(size_t(w.count) + 1);
    for (int i = 1; i <= w.count; ++i) indexes[size_t(i)] = w.table[i].styleIndex;
    DocRecTables kept = {};
    if (DocStylesCollect(w.table + 1, w.count, &kept)) return kPickleNoMemory;
    // Comparing the counts first keeps the loops below inside both lists.
    bool differ = kept.fontCount != written.fontCount || kept.styleCount != written.styleCount;
    for (int i = 0; !differ && i < kept.fontCount; ++i) differ = kept.fonts[i] != written.fonts[i];
    for (int i = 0; !differ && i < kept.styleCount; ++i)
        differ = std::memcmp(&kept.styles[i].style, &written.styles[i].style, sizeof(MfsStyle)) ||
                 kept.styles[i].fontIndex != written.styles[i].fontIndex;
    DocRecTablesFree(&kept);
    for (int i = 1; i <= w.count; ++i) w.table[i].styleIndex = indexes[size_t(i)];
    return differ ? 1 : 0;
}

}  // namespace

// Builds the object table, collects fonts and styles, writes the page and, if objects left out had
// added list entries, writes it once more. There is no early return, so the previous current
// sketch is restored on every path. A form other than 1 is written as a clip.
int SketchFileWrite(StreamHandle handle, SketchRecord* sketch, int form, int markSaved,
                    int saveType, BusyRecord* busy) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    Writer w = {};
    w.handle = handle;
    w.sketch = sketch;
    w.documentForm = form == 1;
    DocFormatDescriptorFill(&w.desc, w.documentForm ? 1 : 2, saveType);
    // Done before writing because the header takes its edges from the sketch's window rectangle.
    if (ScreenDpi > 0 && sketch->view) ViewSyncSketchRect(sketch->view);
    int result = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) ++w.count;
    // One entry more than there are objects, because numbering starts at 1 and slot 0 stays blank.
    // It also keeps the request above zero for an empty sketch.
    w.table = static_cast<SketchWriteEntry*>(
        KernelAlloc(sizeof(SketchWriteEntry) * (size_t(w.count) + 1), 0));
    w.byRef = static_cast<Writer::RefIndex*>(
        KernelAlloc(sizeof(Writer::RefIndex) * (size_t(w.count) + 1), 0));
    w.buffer = static_cast<uint8_t*>(KernelAlloc(kRecordBufferSize, 0));
    DocRecTables tables = {};
    if (!w.table || !w.byRef || !w.buffer) {
        result = kPickleNoMemory;
    } else {
        w.table[0] = {};
        int i = 0;
        for (GObj* o = sketch->firstObject; o; o = o->listNext) {
            ++i;
            w.table[i] = {o, 0, 0, 0};
            // This array counts from 0 while the table counts from 1, so object i sits at i - 1
            // and holds i.
            w.byRef[i - 1] = {ObjRefOf(o), i};
        }
        // numberOf searches by halves and would miss objects in an unsorted array, so the sort has
        // to come before writeBody.
        std::sort(
            w.byRef, w.byRef + w.count,
            [](const Writer::RefIndex& a, const Writer::RefIndex& b) { return a.ref < b.ref; });
        // The page's font list is the active one while its records and texts are written.
        DocRecTables* previousTables = DocRecTablesActivate(&tables);
        // The page need not begin at position 0 of the stream; a second writing returns to this
        // point.
        uint32_t start = 0;
        if (!ResultMerge(&result, StreamTell(handle, &start)) &&
            !ResultMerge(&result, DocStylesCollect(w.table + 1, w.count, &tables)))
            ResultMerge(&result, writeBody(w, busy, tables));
        const int differ = !ResultIsAbort(result) && w.written != uint32_t(w.count)
                               ? leftOutListsDiffer(w, tables)
                               : 0;
        if (differ == kPickleNoMemory) {
            ResultMerge(&result, differ);
        } else if (differ) {
            // The objects left out brought styles or fonts of their own, which must not stay in
            // the page's lists (a second save would differ): the page is written again without.
            w.written = 0;
            // Codes from the first writing are dropped with its output. The loss of objects is
            // reported again, since each entry marked leftOut yields kPickleCannotStore once more.
            result = 0;
            if (!ResultMerge(&result, StreamSeek(handle, int32_t(start), 0)) &&
                !ResultMerge(&result, DocStylesCollect(w.table + 1, w.count, &tables)))
                ResultMerge(&result, writeBody(w, busy, tables));
        }
        // The earlier tables become active again before these are freed, so the active list never
        // points at released memory.
        DocRecTablesActivate(previousTables);
        DocRecTablesFree(&tables);
    }
    KernelFree(w.buffer);
    KernelFree(w.byRef);
    KernelFree(w.table);
    // Any code other than 0, even a mild one such as lossy text, leaves the sketch unsaved,
    // because the stream does not hold all of it.
    if (markSaved && result == 0) sketch->savedMark = sketch->undoTop;
    SketchSetCurrent(previous, nullptr);
    return result;
}

// The object header record is written from this copy, not from the object. A template field that
// is not copied here stays zero in it.
GObjTemplate GObjTemplateOf(const GObj* obj) {
    GObjTemplate t = {};
    t.constraint = obj->constraint;
    t.traced = obj->traced;
    t.hidden = obj->hidden;
    t.objClass = obj->objClass;
    t.genus = obj->genus;
    t.layerKey = obj->layerKey;
    t.opacity = obj->opacity;
    t.lineWidth = obj->lineWidth;
    t.lineDash = obj->lineDash;
    t.pointSize = obj->pointSize;
    t.styleFlags = obj->styleFlags;
    t.colour = obj->colour;
    return t;
}
