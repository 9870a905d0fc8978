// Action buttons (object class 10): the class methods and the stored record. Actions, the
// running list and presentations live in btnaction.cpp, captions in btncaption.cpp, page links
// and creation in btncreate.cpp.
#include "tools/button.h"

#include <algorithm>
#include <cstring>

#include "docfile/pickle.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "text/label.h"
#include "tools/btnmotion.h"

namespace {

// Null counts as an empty text, so callers need no check of their own. The count leaves out the
// terminator.
size_t textUnits(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

// A null or empty text still gives an allocated, terminated string. A null result therefore means
// that memory ran out, not that there was no text.
char16_t* copyText(const char16_t* text) {
    const size_t n = textUnits(text);
    auto* out = static_cast<char16_t*>(KernelAlloc((n + 1) * sizeof(char16_t), 0));
    if (!out) return nullptr;
    if (n) std::memcpy(out, text, n * sizeof(char16_t));
    out[n] = 0;
    return out;
}

// --- The stored record ---

// The fields of a record, between the object and the bytes.
struct Fields {
    int32_t action = 0;
    uint16_t flags = 0;
    int16_t value = 0;
    int32_t number = 0;
    int16_t left = 0, top = 0;
    char16_t* url = nullptr;  // owned by the caller
};

// The 16-bit words at offsets 0 and 6 are zero-extended, while value, left and top are
// sign-extended. Bytes FF FF thus read as number 65535 but as value -1, which lets positions be
// negative.
void readFields(const uint8_t* b, Fields* f) {
    f->action = uint16_t(LoadLe(b, 2));
    f->flags = uint16_t(LoadLe(b + 2, 2));
    f->value = int16_t(uint16_t(LoadLe(b + 4, 2)));
    f->number = uint16_t(LoadLe(b + 6, 2));
    f->left = int16_t(uint16_t(LoadLe(b + 8, 2)));
    f->top = int16_t(uint16_t(LoadLe(b + 10, 2)));
}
// Keeps the low 16 bits of each field. The 32-bit action and number lose anything above that: a
// number of 70000 comes back from readFields as 4464.
void writeFields(uint8_t* b, const Fields& f) {
    StoreLe(b, uint32_t(f.action), 2);
    StoreLe(b + 2, f.flags, 2);
    StoreLe(b + 4, uint16_t(f.value), 2);
    StoreLe(b + 6, uint32_t(f.number), 2);
    StoreLe(b + 8, uint16_t(f.left), 2);
    StoreLe(b + 10, uint16_t(f.top), 2);
}

// The stored text's size taken up to the next multiple of 4.
size_t paddedText(size_t stored) {
    // A text of 5 bytes takes 8, and one of 8 stays 8.
    return (stored + 3) & ~size_t(3);
}

// The size of the record of f in the layout (bare: the 12 field bytes only).
size_t recordSize(const Fields& f, bool bare, int encoding, int* lossy) {
    if (bare) return kBtnFieldBytes;
    size_t size = kBtnHeaderBytes + kBtnFieldBytes;
    // Actions other than a web link have a fixed size. A null address is measured as an empty
    // string, exactly as encodeRecord writes it, so the measured and written sizes agree.
    if (f.action == kBtnWebLink)
        size += paddedText(DocTextFromWide(encoding, f.url ? f.url : u"", 0, nullptr, lossy));
    return size;
}

// Writes f into b (size bytes, as recordSize measured). Returns 0 or 9 for a lossy address.
int encodeRecord(uint8_t* b, size_t size, const Fields& f, bool bare, int encoding) {
    // Clearing the whole record first leaves zeros in the padding after the text.
    std::memset(b, 0, size);
    if (bare) {
        writeFields(b, f);
        return 0;
    }
    StoreLe(b, kBtnRecordTag, 4);
    StoreLe(b + 4, uint32_t(size), 4);
    StoreLe(b + 8, kBtnHeaderBytes, 4);
    writeFields(b + kBtnHeaderBytes, f);
    int lossy = 0;
    if (f.action == kBtnWebLink)
        DocTextFromWide(encoding, f.url ? f.url : u"", 0, b + kBtnHeaderBytes + kBtnFieldBytes,
                        &lossy);
    return lossy ? kPickleTextLossy : 0;
}

// Reads a record of size bytes into f (f->url allocated for a web link). A result code; codes
// of 12 and above leave f without an address.
int decodeRecord(const uint8_t* b, size_t size, bool bare, int encoding, Fields* f) {
    if (!b) return kPickleNoData;
    int result = 0;
    if (bare) {
        if (size < size_t(kBtnFieldBytes)) return kPickleBadRecord;
        if (size > size_t(kBtnFieldBytes)) result = kPickleLong;
        readFields(b, f);
        // For a page link the flags word is a page index, which BtnInstall uses to look up the
        // page. In a bare record 0xffff is read as index 0.
        if (f->action == kBtnPageLink && f->flags == 0xffff) f->flags = 0;
        return f->action >= kBtnActionCount ? kPickleUnknown : result;
    }
    if (size < size_t(kBtnHeaderBytes)) return kPickleBadRecord;
    const uint32_t tag = uint32_t(LoadLe(b, 4)), total = uint32_t(LoadLe(b + 4, 4)),
                   header = uint32_t(LoadLe(b + 8, 4));
    // The sum is made in 64 bits because header comes from the data: near 0xffffffff, a 32-bit sum
    // would wrap to a small number and pass the test.
    if (tag != kBtnRecordTag || header < uint32_t(kBtnFieldBytes) || total > size ||
        uint64_t(total) < uint64_t(kBtnHeaderBytes) + header)
        return kPickleBadRecord;
    if (header > uint32_t(kBtnFieldBytes)) result = kPickleLong;
    readFields(b + kBtnHeaderBytes, f);
    // readFields zero-extends the action, so it can't be negative and an upper bound is enough.
    if (f->action >= kBtnActionCount) return kPickleUnknown;
    // The text starts after the field block, whose length the record itself gives, so extra field
    // bytes are skipped and not taken as text. The check above ensures total is at least
    // textStart, so the subtraction below can't wrap.
    const size_t textStart = size_t(kBtnHeaderBytes) + header;
    const size_t textBytes = total - textStart;
    // Bytes left over after another action's fields don't spoil the record. They are reported as
    // kPickleLong, and the fields already read stay in use.
    if (f->action != kBtnWebLink) return textBytes ? kPickleLong : result;
    if (!textBytes) return result;
    int lossy = 0;
    // The call without a buffer measures the text; the second call fills a buffer of that many
    // units. The lossy flag is reset in between so that the second conversion alone decides it.
    const int units = DocTextToWide(nullptr, 0, b + textStart, textBytes, encoding, &lossy);
    if (units <= 0) return kPickleBadRecord;
    f->url = static_cast<char16_t*>(KernelAlloc(size_t(units) * sizeof(char16_t), 0));
    if (!f->url) return kPickleNoMemory;
    lossy = 0;
    DocTextToWide(f->url, units, b + textStart, textBytes, encoding, &lossy);
    if (lossy) result = std::max(result, 9);
    return result;
}

// The url in the result is still the object's own pointer. It must not be freed, nor passed to
// applyFields for another object without a copy. The position comes from the current bounds, not
// from storedLeft and storedTop.
Fields fieldsOf(GObj* obj) {
    const ButtonObject* b = BtnOf(obj);
    Fields f;
    f.action = b->action;
    f.flags = b->flags;
    f.value = b->value;
    f.number = b->number;
    f.left = obj->bounds.left;
    f.top = obj->bounds.top;
    f.url = b->url;
    return f;
}

// Moves the object to the stored position keeping its size.
void placeAt(GObj* obj, int left, int top) {
    ButtonObject* b = BtnOf(obj);
    b->storedLeft = left;
    b->storedTop = top;
    // Shifting by the difference moves all four edges alike: going from left 10 to left 25 adds 15
    // to both left and right.
    Rect16Offset(&obj->bounds, left - obj->bounds.left, top - obj->bounds.top);
}

// Takes f into the object; the address passes to it.
void applyFields(GObj* obj, Fields* f) {
    ButtonObject* b = BtnOf(obj);
    b->action = f->action;
    b->flags = f->flags;
    b->value = f->value;
    b->number = f->number;
    // The old address is freed before the new one is taken, so f->url must not be the pointer the
    // object already holds. Clearing f->url afterwards leaves the object as its sole owner.
    KernelFree(b->url);
    b->url = f->url;
    f->url = nullptr;
    placeAt(obj, f->left, f->top);
}

bool bareForm(const PickleSide& side) {
    return side.kind != kPickleSideObject && side.desc.recordKind == 1;
}
int encodingOf(const PickleSide& side) {
    return side.desc.encoding ? side.desc.encoding : kEncodingUtf16;
}

// An animate button keeps one full record per target: older 4-byte records are widened, missing
// ones made with their defaults.
void ensureRecords(GObj* obj) {
    if (BtnOf(obj)->action != kBtnAnimate) return;
    const int n = GObjParentCount(obj);
    const int words = ArenaCountOf(obj->values);
    // With 3 targets, 24 words are complete records and 3 words are the older form to be widened.
    // Another count, including an empty list, leads to fresh default records.
    if (n == 0 || words == n * kMotionRecordWords) return;
    ArenaList records = 0;
    if (words == n) {
        records = BtnMotionRecordsWiden(obj->values, n);
    } else {
        GObj* chain = nullptr;
        // Walking backwards while prepending leaves the chain in parent order, so the records line
        // up with the targets by index. The targets' chainNext links are overwritten.
        for (int i = n - 1; i >= 0; --i) {
            GObj* t = GObjParentAt(obj, i);
            if (!t) continue;
            t->chainNext = chain;
            chain = t;
        }
        records = MotionRecordsFromTargets(chain);
    }
    // When memory runs out, the button keeps its old list.
    if (!records) return;
    ArenaFree(&obj->values);
    obj->values = records;
}

}  // namespace

// --- Class methods ---

int BtnPickle(PickleContext* ctx) {
    return PickleNumericData(ctx);
}

void BtnDrawScaled(DrawPort* port, GObj* obj) {
    ViewScaleObjectRect(port, obj);
}

void BtnRelayout(GObj* obj) {
    if (!obj) return;
    ButtonObject* b = BtnOf(obj);
    LabelDraw(obj, nullptr, 0, 0, 1, 1.0f);
    const DrawMetricsRecord& m = DrawMetrics;
    const int w = std::max<int>(obj->label.width, 0), h = std::max<int>(obj->label.height, 0);
    const int width = m.fracOverhang + 2 * m.buttonPadX + m.buttonTextX + 2 * m.fracBarMin + w +
                      m.buttonExtraRight + 2 * m.buttonFrame;
    const int height = m.fracBarMin + 2 * m.buttonPadY + m.buttonTextY + h + m.buttonExtraBottom +
                       2 * m.buttonFrame;
    b->face = {0, 0, int16_t(width), int16_t(height)};
    const int left = obj->bounds.left, top = obj->bounds.top;
    // Left and top stay put while right and bottom stop at 30000, within 16-bit range. A button at
    // left 29900 with width 200 ends at 30000 instead of 30100, though its face keeps the full
    // width.
    obj->bounds = {int16_t(left), int16_t(top), int16_t(std::min(left + width, 30000)),
                   int16_t(std::min(top + height, 30000))};
}

// Takes over the address in the data in both cases: it moves to the object, or is freed when there
// is no object. The caller's pointer is cleared either way.
int BtnInstall(GObj* obj, void* data) {
    auto* given = static_cast<ButtonData*>(data);
    if (!obj) {
        if (given) {
            KernelFree(given->url);
            given->url = nullptr;
        }
        return 1;
    }
    ButtonObject* b = BtnOf(obj);
    obj->defined = 1;  // a button has no computation that could leave it undefined
    // The running state starts idle whatever the data holds. Without data, nothing beyond this
    // reset happens and the action, flags and address stay as they are.
    b->running = 0;
    b->owner = nullptr;
    b->key = 0;
    b->deadline = 0;
    b->runningNext = kNoLink;
    b->sound = nullptr;
    b->member = 0;
    if (given) {
        b->action = given->action;
        b->number = given->number;
        b->flags = given->flags;
        b->value = given->value;
        b->url = given->url;
        given->url = nullptr;
        Point16 pos = {int16_t(given->left), int16_t(given->top)};
        if (!given->placed) GObjPlaceNewPos(kClassButton, &pos);
        // The bounds start as an empty rectangle at the position; BtnRelayout later gives them a
        // size and keeps this corner.
        obj->bounds = {pos.x, pos.y, pos.x, pos.y};
        b->storedLeft = pos.x;
        b->storedTop = pos.y;
        // Has to follow the setting of the action, since ensureRecords returns at once for
        // anything but an animate button.
        ensureRecords(obj);
        // A pasted page link holds the page's index in the copied document: it names the page of
        // that index here (an index beyond the pages is kept).
        SketchRecord* s = CurrentSketch;
        if (b->action == kBtnPageLink && s && s->loadMode == kLoadPaste) {
            SketchRecord* page = s->doc ? DocSketchAt(s->doc, b->flags) : nullptr;
            b->pageId = page ? page->sketchId : b->flags;
        }
    }
    return 1;
}

void BtnFree(GObj* obj) {
    if (!obj) return;
    ButtonObject* b = BtnOf(obj);
    KernelFree(b->url);
    // applyFields frees whatever address it finds in the object, so no stale pointer may stay
    // here.
    b->url = nullptr;
}

// Older formats hold less: below format 5 a move button keeps only its pairs of points, and up
// to format 3 an animate button over points writes 4-byte records. The button's own list is put
// aside in *state for the writing and given back after it (phase 1, or phase 2 on a failure).
int BtnSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle,
                int32_t* state) {
    ButtonObject* b = BtnOf(obj);
    // The later phase picks the list by the action again, so the action must not change between
    // the phases, or the wrong list would be replaced.
    ArenaList* list = b->action == kBtnMove ? &obj->parents : &obj->values;
    if (phase != 0) {
        // Zero means that nothing was put aside, so the closing phase then leaves the object
        // alone. The caller has to start with *state at 0.
        if (*state) {
            ArenaFree(list);
            *list = ArenaList(uint32_t(*state));
            *state = 0;
        }
        return 0;
    }
    // Without a descriptor the newest rules here apply, and neither list is reduced.
    const int fileKind = desc ? desc->fileKind : 5;
    if (b->action == kBtnMove && fileKind < 5) {
        ArenaList kept = 0;
        const int pairs = GObjParentCount(obj) / 2;
        int dropped = 0;
        // Parents 2i and 2i + 1 form a pair. The division ignores an unpaired last parent: 5
        // parents give 2 pairs.
        for (int i = 0; i < pairs; ++i) {
            GObj* from = GObjParentAt(obj, 2 * i);
            GObj* to = GObjParentAt(obj, 2 * i + 1);
            const bool points = from && to && GenusIsA(from->genus, kGenusPoint) &&
                                GenusIsA(to->genus, kGenusPoint);
            if (!points) {
                ++dropped;
                continue;
            }
            if (GObjListAppend(&kept, from) != 1 || GObjListAppend(&kept, to) != 1) {
                // The object and *state are still untouched here, so the partial list is all there
                // is to undo.
                ArenaFree(&kept);
                return kPickleNoMemory;
            }
        }
        if (!dropped) return 0;
        if (!kept) return kPickleCannotStore;
        *state = int32_t(obj->parents);
        obj->parents = kept;
        return 5;
    }
    if (b->action == kBtnAnimate && fileKind <= 3 && obj->values) {
        // A single target that isn't a point refuses the whole button, unlike the move case above,
        // which drops the pair and goes on.
        for (int i = 0; i < GObjParentCount(obj); ++i) {
            GObj* t = GObjParentAt(obj, i);
            if (!t || !GenusIsA(t->genus, kGenusPoint)) return kPickleCannotStore;
        }
        ArenaList narrow = BtnMotionRecordsNarrow(obj->values);
        if (!narrow) return kPickleNoMemory;
        *state = int32_t(obj->values);
        obj->values = narrow;
    }
    return 0;
}

// Measuring sets the destination's size, exchanging swaps an object's state with a record in
// place, and any other pass copies source to destination. Result codes from kPickleUnknown up end
// the work; lower ones are passed on as notices with the data still used.
int BtnStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    int result = 0;
    if (ctx->pass == kPicklePassMeasure) {
        if (src.kind == kPickleSideObject) {
            if (!src.obj) return kPickleNoData;
            const Fields f = fieldsOf(src.obj);
            const bool bare = bareForm(dst);
            if (bare && f.action > kBtnPageLink) return kPickleCannotStore;
            int lossy = 0;
            dst.size = int32_t(recordSize(f, bare, encodingOf(dst), &lossy));
            return lossy ? kPickleTextLossy : 0;
        }
        dst.size = src.size;
        return 0;
    }
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        // Exchange works in either direction: one side is the object, and this is the other one,
        // holding the bytes.
        PickleSide& side = dst.kind == kPickleSideObject ? src : dst;
        if (!obj || !side.cursor || side.size < 0) return kPickleNoData;
        Fields read;
        // The buffer is decoded before anything else because the object's own record is about to
        // overwrite it.
        result =
            decodeRecord(side.cursor, size_t(side.size), bareForm(side), encodingOf(side), &read);
        if (result >= kPickleUnknown) {
            KernelFree(read.url);
            return result;
        }
        const Fields mine = fieldsOf(obj);
        int lossy = 0;
        const bool bare = bareForm(side);
        // The object's record must fill the buffer exactly, as it is written in place. Two web
        // links whose padded texts both take 24 bytes can be swapped, but 24 against 28 can't.
        // Testing before the first write leaves both sides unchanged on refusal.
        if (recordSize(mine, bare, encodingOf(side), &lossy) != size_t(side.size)) {
            KernelFree(read.url);
            return kPickleBadRecord;
        }
        // This must come before applyFields: mine.url is the object's own address, which
        // applyFields frees.
        encodeRecord(side.cursor, size_t(side.size), mine, bare, encodingOf(side));
        applyFields(obj, &read);
        return result;
    }
    // Transfer.
    Fields f;
    // Tells whether f.url was allocated by decodeRecord or is borrowed from the source object.
    bool owned = false;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        f = fieldsOf(src.obj);
    } else {
        if (src.size < 0) return kPickleBadRecord;
        result = decodeRecord(src.cursor, size_t(src.size), bareForm(src), encodingOf(src), &f);
        owned = true;
        if (result >= kPickleUnknown) {
            KernelFree(f.url);
            return result;
        }
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) {
            KernelFree(f.url);
            return kPickleNoData;
        }
        // Between two objects the address is copied, or both would hold, and later free, the same
        // pointer.
        if (!owned && f.url) {
            f.url = copyText(f.url);
            if (!f.url) return kPickleNoMemory;
        }
        applyFields(dst.obj, &f);
        // The records depend on the action, so they are checked after applyFields has set it.
        ensureRecords(dst.obj);
    } else {
        const bool bare = bareForm(dst);
        if (bare && f.action > kBtnPageLink) {
            if (owned) KernelFree(f.url);
            return kPickleCannotStore;
        }
        int lossy = 0;
        const size_t size = recordSize(f, bare, encodingOf(dst), &lossy);
        // A negative size states no capacity, so the room is then not checked and the caller must
        // provide enough.
        if (!dst.cursor || (dst.size >= 0 && size_t(dst.size) < size)) {
            if (owned) KernelFree(f.url);
            return kPickleBadRecord;
        }
        ResultMerge(&result, encodeRecord(dst.cursor, size, f, bare, encodingOf(dst)));
        if (owned) KernelFree(f.url);
        if (ctx->advance) dst.cursor += size;
    }
    // The source moves on by its full size, so trailing bytes that decodeRecord passed over are
    // skipped too.
    if (ctx->advance && src.kind != kPickleSideObject) src.cursor += src.size;
    return result;
}

uint32_t BtnPropertyMask(GObj*) {
    return 2;
}

int BtnColourCategory(GObj*) {
    return 10;
}

void BtnDescrKind(GObj* button, int* actionType, int* options) {
    *actionType = button ? BtnOf(button)->action : 0;
    *options = button ? BtnOf(button)->flags & kBtnAlternate : 0;
    // Flags mean other things for other actions, such as a page index for a page link, so a set
    // bit there is no option.
    if (*actionType != kBtnHide && *actionType != kBtnShow) *options = 0;
}

// Without a button the action counts as -1 and the target's own genus is the answer; without a
// target that genus is 1.
int BtnTargetGenus(GObj* button, int i, GObj* t) {
    const int own = t ? t->genus : 1;
    const bool point = t && GenusIsA(t->genus, kGenusPoint);
    switch (button ? BtnOf(button)->action : -1) {
        case kBtnHide:
        case kBtnShow:
            return 1;
        case kBtnAnimate:
            return point ? kGenusPoint : own;
        case kBtnMove:
            // Odd positions are the destinations of a move button's pairs, and their answer
            // doesn't depend on t. With 4 parents, indexes 1 and 3 give 18, while 0 and 2 follow
            // their targets.
            if (i % 2) return 18;
            return point ? kGenusPoint : own;
        case kBtnScroll:
            return kGenusPoint;
        case kBtnPresentation:
            return 20;
        case kBtnSound:
        case kBtnSound2:
            return kGenusFunction;
        default:
            return own;
    }
}
