// Action buttons (object class 10): the class methods, the stored record, pressing and performing,
// the running count and the sketch's running list, captions and shortcut keys.
#include "tools/button.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calccmd.h"
#include "calc/calcobj.h"
#include "calc/sound.h"
#include "dialogs/propmodel.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/objchange.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "tools/btnmotion.h"
#include "tools/command.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kStrGroupButtons = 18;
constexpr int kStrGroupAlerts = 9;
constexpr int kAlertNoMemory = 100;
constexpr int kAlertPathGone = 102;
constexpr int kAlertQuiet = 105;
constexpr int kAlertLinkInPresentation = 149;
constexpr int kAlertUrlInPresentation = 150;
constexpr int kAlertPageMissing = 400;
constexpr int kAlertNoSuchButton = 402;
constexpr int kAlertNoAddress = 403;

int targetCount(GObj* button) {
    return ArenaCountOf(button->parents);
}
GObj* target(GObj* button, int i) {
    return GObjListAt(button->parents, i);
}

size_t textUnits(const char16_t* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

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

void readFields(const uint8_t* b, Fields* f) {
    f->action = uint16_t(LoadLe(b, 2));
    f->flags = uint16_t(LoadLe(b + 2, 2));
    f->value = int16_t(uint16_t(LoadLe(b + 4, 2)));
    f->number = uint16_t(LoadLe(b + 6, 2));
    f->left = int16_t(uint16_t(LoadLe(b + 8, 2)));
    f->top = int16_t(uint16_t(LoadLe(b + 10, 2)));
}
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
    return (stored + 3) & ~size_t(3);
}

// The size of the record of f in the layout (bare: the 12 field bytes only).
size_t recordSize(const Fields& f, bool bare, int encoding, int* lossy) {
    if (bare) return kBtnFieldBytes;
    size_t size = kBtnHeaderBytes + kBtnFieldBytes;
    if (f.action == kBtnWebLink)
        size += paddedText(DocTextFromWide(encoding, f.url ? f.url : u"", 0, nullptr, lossy));
    return size;
}

// Writes f into b (size bytes, as recordSize measured). Returns 0 or 9 for a lossy address.
int encodeRecord(uint8_t* b, size_t size, const Fields& f, bool bare, int encoding) {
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
        if (f->action == kBtnPageLink && f->flags == 0xffff) f->flags = 0;
        return f->action >= kBtnActionCount ? kPickleUnknown : result;
    }
    if (size < size_t(kBtnHeaderBytes)) return kPickleBadRecord;
    const uint32_t tag = uint32_t(LoadLe(b, 4)), total = uint32_t(LoadLe(b + 4, 4)),
                   header = uint32_t(LoadLe(b + 8, 4));
    if (tag != kBtnRecordTag || header < uint32_t(kBtnFieldBytes) || total > size ||
        uint64_t(total) < uint64_t(kBtnHeaderBytes) + header)
        return kPickleBadRecord;
    if (header > uint32_t(kBtnFieldBytes)) result = kPickleLong;
    readFields(b + kBtnHeaderBytes, f);
    if (f->action >= kBtnActionCount) return kPickleUnknown;
    const size_t textStart = size_t(kBtnHeaderBytes) + header;
    const size_t textBytes = total - textStart;
    if (f->action != kBtnWebLink) return textBytes ? kPickleLong : result;
    if (!textBytes) return result;
    int lossy = 0;
    const int units = DocTextToWide(nullptr, 0, b + textStart, textBytes, encoding, &lossy);
    if (units <= 0) return kPickleBadRecord;
    f->url = static_cast<char16_t*>(KernelAlloc(size_t(units) * sizeof(char16_t), 0));
    if (!f->url) return kPickleNoMemory;
    lossy = 0;
    DocTextToWide(f->url, units, b + textStart, textBytes, encoding, &lossy);
    if (lossy) result = std::max(result, 9);
    return result;
}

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
    Rect16Offset(&obj->bounds, left - obj->bounds.left, top - obj->bounds.top);
}

// Takes f into the object; the address passes to it.
void applyFields(GObj* obj, Fields* f) {
    ButtonObject* b = BtnOf(obj);
    b->action = f->action;
    b->flags = f->flags;
    b->value = f->value;
    b->number = f->number;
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

// --- Captions ---

// The common genus of the targets from first, every step-th one; -1 without targets.
int commonGenus(GObj* button, int first, int step) {
    int genus = -1;
    for (int i = first; i < targetCount(button); i += step) {
        GObj* t = target(button, i);
        if (!t) continue;
        genus = genus < 0 ? t->genus : GenusCommonAncestor(genus, t->genus);
    }
    return genus;
}

bool named(GObj* obj) {
    return obj && obj->label.level >= kLabelAutomatic;
}

// An animate button keeps one full record per target: older 4-byte records are widened, missing
// ones made with their defaults.
void ensureRecords(GObj* obj) {
    if (BtnOf(obj)->action != kBtnAnimate) return;
    const int n = targetCount(obj);
    const int words = ArenaCountOf(obj->values);
    if (n == 0 || words == n * kMotionRecordWords) return;
    ArenaList records = 0;
    if (words == n) {
        records = BtnMotionRecordsWiden(obj->values, n);
    } else {
        GObj* chain = nullptr;
        for (int i = n - 1; i >= 0; --i) {
            GObj* t = target(obj, i);
            if (!t) continue;
            t->chainNext = chain;
            chain = t;
        }
        records = MotionRecordsFromTargets(chain);
    }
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
    obj->bounds = {int16_t(left), int16_t(top), int16_t(std::min(left + width, 30000)),
                   int16_t(std::min(top + height, 30000))};
}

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
        obj->bounds = {pos.x, pos.y, pos.x, pos.y};
        b->storedLeft = pos.x;
        b->storedTop = pos.y;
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
    b->url = nullptr;
}

// Older formats hold less: below format 5 a move button keeps only its pairs of points, and up
// to format 3 an animate button over points writes 4-byte records. The button's own list is put
// aside in *state for the writing and given back after it (phase 1, or phase 2 on a failure).
int BtnSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle,
                int32_t* state) {
    ButtonObject* b = BtnOf(obj);
    ArenaList* list = b->action == kBtnMove ? &obj->parents : &obj->values;
    if (phase != 0) {
        if (*state) {
            ArenaFree(list);
            *list = ArenaList(uint32_t(*state));
            *state = 0;
        }
        return 0;
    }
    const int fileKind = desc ? desc->fileKind : 5;
    if (b->action == kBtnMove && fileKind < 5) {
        ArenaList kept = 0;
        const int pairs = targetCount(obj) / 2;
        int dropped = 0;
        for (int i = 0; i < pairs; ++i) {
            GObj* from = target(obj, 2 * i);
            GObj* to = target(obj, 2 * i + 1);
            const bool points = from && to && GenusIsA(from->genus, kGenusPoint) &&
                                GenusIsA(to->genus, kGenusPoint);
            if (!points) {
                ++dropped;
                continue;
            }
            if (GObjListAppend(&kept, from) != 1 || GObjListAppend(&kept, to) != 1) {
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
        for (int i = 0; i < targetCount(obj); ++i) {
            GObj* t = target(obj, i);
            if (!t || !GenusIsA(t->genus, kGenusPoint)) return kPickleCannotStore;
        }
        ArenaList narrow = BtnMotionRecordsNarrow(obj->values);
        if (!narrow) return kPickleNoMemory;
        *state = int32_t(obj->values);
        obj->values = narrow;
    }
    return 0;
}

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
        PickleSide& side = dst.kind == kPickleSideObject ? src : dst;
        if (!obj || !side.cursor || side.size < 0) return kPickleNoData;
        Fields read;
        result =
            decodeRecord(side.cursor, size_t(side.size), bareForm(side), encodingOf(side), &read);
        if (result >= kPickleUnknown) {
            KernelFree(read.url);
            return result;
        }
        const Fields mine = fieldsOf(obj);
        int lossy = 0;
        const bool bare = bareForm(side);
        if (recordSize(mine, bare, encodingOf(side), &lossy) != size_t(side.size)) {
            KernelFree(read.url);
            return kPickleBadRecord;
        }
        encodeRecord(side.cursor, size_t(side.size), mine, bare, encodingOf(side));
        applyFields(obj, &read);
        return result;
    }
    // Transfer.
    Fields f;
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
        if (!owned && f.url) {
            f.url = copyText(f.url);
            if (!f.url) return kPickleNoMemory;
        }
        applyFields(dst.obj, &f);
        ensureRecords(dst.obj);
    } else {
        const bool bare = bareForm(dst);
        if (bare && f.action > kBtnPageLink) {
            if (owned) KernelFree(f.url);
            return kPickleCannotStore;
        }
        int lossy = 0;
        const size_t size = recordSize(f, bare, encodingOf(dst), &lossy);
        if (!dst.cursor || (dst.size >= 0 && size_t(dst.size) < size)) {
            if (owned) KernelFree(f.url);
            return kPickleBadRecord;
        }
        ResultMerge(&result, encodeRecord(dst.cursor, size, f, bare, encodingOf(dst)));
        if (owned) KernelFree(f.url);
        if (ctx->advance) dst.cursor += size;
    }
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
    if (*actionType != kBtnHide && *actionType != kBtnShow) *options = 0;
}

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

// --- Running count and list ---

void BtnRunBegin(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running++ == 0) SketchInvalidateObject(button);
}

namespace {

int memberCount(GObj* button) {
    return targetCount(button);
}

bool listed(GObj* button) {
    return BtnOf(button)->runningNext != kNoLink;
}

int presentNext(GObj* button);
void presentStop(GObj* button);

// The end of a presentation's own run: it and then its owner in turn.
void endOwnRun(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running <= 0) return;
    b->running = 0;
    SketchInvalidateObject(button);
    GObj* owner = b->owner;
    b->owner = nullptr;
    if (owner) BtnRunEnd(owner);
}

}  // namespace

void BtnRunEnd(GObj* button) {
    if (!button) return;
    ButtonObject* b = BtnOf(button);
    if (b->running <= 0) return;
    if (--b->running == 0) {
        SketchInvalidateObject(button);
        GObj* owner = b->owner;
        b->owner = nullptr;
        if (owner) BtnRunEnd(owner);
    }
    if (b->action != kBtnPresentation) return;
    if (b->flags & 0x01) {
        if (b->member < memberCount(button)) {
            if (b->running > 0) BtnSchedule(button, b->value);
        } else {
            if (listed(button)) BtnUnschedule(button);
            if (b->running == 1) endOwnRun(button);
        }
    } else {
        if (((b->flags >> 4) & 3) == 1 && b->running > 0) presentStop(button);
        if (b->running <= 1 && listed(button)) BtnUnschedule(button);
        if (b->running == 1) endOwnRun(button);
    }
}

void BtnSchedule(GObj* button, int tenths) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    ButtonObject* b = BtnOf(button);
    if (listed(button)) BtnUnschedule(button);
    b->deadline = 0;
    if (tenths > 0) ClockDeadline(&b->deadline, int64_t(tenths) * 100);
    b->runningNext = nullptr;
    GObj** at = &s->buttons;
    while (*at) at = &BtnOf(*at)->runningNext;
    *at = button;
    SketchStartActivityTick(s);
}

void BtnUnschedule(GObj* button) {
    ButtonObject* b = BtnOf(button);
    SketchRecord* s = CurrentSketch;
    if (s && listed(button)) {
        for (GObj** at = &s->buttons; *at; at = &BtnOf(*at)->runningNext) {
            if (*at == button) {
                *at = b->runningNext;
                break;
            }
        }
    }
    b->runningNext = kNoLink;
    b->deadline = 0;
}

namespace {

void stopSound(GObj* button) {
    ButtonObject* b = BtnOf(button);
    SoundFree(static_cast<SoundRecord*>(b->sound));
    b->sound = nullptr;
    if (listed(button)) BtnUnschedule(button);
    BtnRunEnd(button);
}

}  // namespace

void BtnStopBody(GObj* button) {
    if (!button || button->objClass != kClassButton) return;
    ButtonObject* b = BtnOf(button);
    if (listed(button)) BtnUnschedule(button);
    // Members never name a presentation that goes; they are its targets.
    for (int i = 0; i < targetCount(button); ++i) {
        GObj* m = target(button, i);
        if (m && m->objClass == kClassButton && BtnOf(m)->owner == button)
            BtnOf(m)->owner = nullptr;
    }
    // The motions' ends must not reach the owner: its hold is given back once, here.
    GObj* owner = b->owner;
    b->owner = nullptr;
    MotionStopOwned(button);
    SoundFree(static_cast<SoundRecord*>(b->sound));
    b->sound = nullptr;
    const bool wasRunning = b->running > 0;
    b->running = 0;
    if (owner && wasRunning) BtnRunEnd(owner);
}

int BtnStopSoundsBody() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    int stopped = 0;
    for (GObj* o = s->buttons; o;) {
        GObj* next = BtnOf(o)->runningNext;
        if (BtnOf(o)->sound) {
            stopSound(o);
            stopped = 1;
        }
        o = next;
    }
    return stopped;
}

int BtnPollRunningBody() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    GObj* o = s->buttons;
    while (o) {
        ButtonObject* b = BtnOf(o);
        GObj* next = b->runningNext;
        if (b->action == kBtnPresentation && (b->deadline == 0 || ClockReached(b->deadline))) {
            BtnUnschedule(o);
            if (b->flags & 0x01)
                presentNext(o);
            else
                presentStop(o);
            o = s->buttons;
            continue;
        }
        // A sound plays until it is stopped: its drained buffers are refilled.
        if (b->sound) SoundRefill(static_cast<SoundRecord*>(b->sound));
        o = next;
    }
    return s->buttons != nullptr;
}

// --- Performing ---

namespace {

// The targets as a chain (linked by chainNext) of those pred accepts.
template <class P>
GObj* targetChain(GObj* button, P pred, int* count) {
    GObj* chain = nullptr;
    GObj** tail = &chain;
    *count = 0;
    for (int i = 0; i < targetCount(button); ++i) {
        GObj* t = target(button, i);
        if (!t || !pred(t)) continue;
        bool seen = false;
        for (GObj* c = chain; c; c = c->chainNext) seen = seen || c == t;
        if (seen) continue;
        *tail = t;
        t->chainNext = nullptr;
        tail = &t->chainNext;
        ++*count;
    }
    return chain;
}

int undoNameOf(GObj* chain, int count) {
    int genus = -1;
    for (GObj* c = chain; c; c = c->chainNext)
        genus = genus < 0 ? c->genus : GenusCommonAncestor(genus, c->genus);
    return genus < 0 ? -2 : UndoGenusNameIndex(genus, count);
}

int performHideShow(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    const bool show = b->action == kBtnShow;
    int count = 0;
    GObj* chain = targetChain(
        button, [&](GObj* t) { return show ? t->hidden != 0 : t->hidden == 0; }, &count);
    const bool together = presentation && !(BtnOf(presentation)->flags & 0x01);
    const bool fade = (b->flags & kBtnFade) && !together;
    int result = 0;
    if (chain) {
        if (fade) {
            SelClearSelection();
            if (show)
                for (GObj* c = chain; c; c = c->chainNext) GObjSetHidden(c, 0, 0);
            // Run by a presentation, the fade is fast: half the step, no idle tasks meanwhile.
            chain = ObjFadeAnimate(chain, show ? 3 : 0, presentation ? 1 : 0);
        }
        const UndoDescriptor d = {show ? kUndoShown : kUndoHidden, undoNameOf(chain, count), 0,
                                  nullptr};
        if (!chain) {
            // Every faded target went away during the fade: nothing is left to record.
        } else if (!(fade && show)) {
            if (UndoRecordObjectList(&d, chain, 1) == kAlertNoMemory) result = kAlertNoMemory;
        } else if (UndoRecordObjectList(&d, chain, 0) == kAlertNoMemory) {
            result = kAlertNoMemory;
        }
    }
    SelClearSelection();
    if (show && (b->flags & kBtnSelectAfterShow)) {
        for (int i = 0; i < targetCount(button); ++i) {
            GObj* t = target(button, i);
            if (t && t->defined && t->selNext == kNoLink) SelAddObject(t);
        }
    }
    return result;
}

int performAnimate(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running > 0) {
        MotionStopOwned(button);
        return 0;
    }
    BtnMotionRefreshFlags(button);
    int count = 0;
    GObj* chain = targetChain(
        button, [](GObj*) { return true; }, &count);
    if (!chain) return 0;
    RunningMotion* list = MotionBuildForTargets(chain);
    if (!list) return kAlertNoMemory;
    MotionApplyRecords(list, button);
    int newObjects = 0, started = 0, code = 0;
    while (list && list != kMotionNoLink) {
        RunningMotion* next = list->next;
        list->next = kMotionNoLink;
        BtnRunBegin(button);
        int fresh = 0;
        const int rc = MotionStart(button, list, &fresh);
        if (rc == 0) {
            ++started;
            newObjects |= fresh;
        } else {
            code = rc;
        }
        list = next;
    }
    if (newObjects) {
        chain = targetChain(
            button, [](GObj*) { return true; }, &count);
        const UndoDescriptor d = {21, undoNameOf(chain, count), 0, nullptr};
        MoveRecordUndo(&d, chain);
    }
    if (!started && code && code != kAlertPathGone) return code;
    return 0;
}

int performScroll(GObj* button) {
    ButtonObject* b = BtnOf(button);
    GObj* point = target(button, 0);
    SketchRecord* s = CurrentSketch;
    if (!s || !point || !point->defined) return 0;
    const bool centre = b->flags != 0;
    auto clamp = [](double v) { return int32_t(std::clamp(std::lround(v), -30000L, 30000L)); };
    const int32_t ox = s->window.left, oy = s->window.top;
    for (int u = 1; u <= 8; ++u) {
        if (!point->defined) break;
        const GeomPoint at = PointObjPosition(point);
        int32_t tx = clamp(at.x), ty = clamp(at.y);
        if (centre) {
            tx -= (s->window.right - s->window.left) / 2;
            ty -= (s->window.bottom - s->window.top) / 2;
            ViewPaintRefresh(1);
        }
        const int32_t x = (ox * (8 - u) + tx * u) / 8;
        const int32_t y = (oy * (8 - u) + ty * u) / 8;
        UiSetSketchTopLeft(
            {int16_t(std::clamp(x, -30000, 30000)), int16_t(std::clamp(y, -30000, 30000))});
    }
    return 0;
}

int performPageLink(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    if (presentation) {
        ButtonObject* p = BtnOf(presentation);
        if (!(p->flags & 0x01) || p->member < memberCount(presentation))
            return kAlertLinkInPresentation;
    }
    SketchRecord* s = CurrentSketch;
    DocRecord* doc = s ? s->doc : nullptr;
    int index = -1;
    if (!doc || !DocFindSketchById(doc, b->pageId, &index)) return kAlertPageMissing;
    const int rc = DocActivateSketchAt(index, b->value);
    return rc == kAlertNoSuchButton ? 0 : rc;
}

int performWebLink(GObj* button, GObj* presentation) {
    ButtonObject* b = BtnOf(button);
    if (presentation) return kAlertUrlInPresentation;
    if (!b->url || !b->url[0]) return kAlertNoAddress;
    char16_t name[kLabelTextMax + 1];
    int length = 0;
    const char16_t* caption = LabelGetText(button, kLabelProvisional, &length);
    length = std::min(length, kLabelTextMax);
    if (caption && length) std::memcpy(name, caption, size_t(length) * sizeof(char16_t));
    name[length] = 0;
    // The link was read from the button's document: remote when that was downloaded, and when
    // the page has no document to tell.
    const SketchRecord* s = CurrentSketch;
    const bool local = s && s->doc && !s->doc->remote;
    return UiOpenUrl(name, b->url, local ? kLinkOriginLocal : kLinkOriginRemote);
}

bool isParameter(GObj* obj) {
    return obj->objClass == kClassCalc && obj->constraint == kRowFree;
}

// The object's value or position; false when it has none.
bool moveValue(GObj* obj, bool value, double* x, double* y) {
    if (!obj || !obj->defined) return false;
    if (value) {
        *y = 0;
        return CalcObjValue(obj, x) && std::isfinite(*x);
    }
    const GeomPoint at = PointObjPosition(obj);
    *x = at.x;
    *y = at.y;
    return true;
}

// The move of the pairs (object, destination) at the speed index (3 instant); follow keeps
// moving towards a destination that moves.
int btnMove(GObj* button, int speedIndex, bool follow) {
    static constexpr double kPresets[3] = {1.0, 3.0, 5.0};
    const bool instant = speedIndex >= 3 || speedIndex < 0;
    const double speed = instant ? 0 : kPresets[speedIndex] * MotionSpeedUnit();
    const int pairs = targetCount(button) / 2;
    int code = 0;
    bool anything = false;
    double largestValue = 0, largestSquare = 0;
    bool pointMoves = false;
    std::vector<double> distance(size_t(pairs), -1.0);
    for (int i = 0; i < pairs; ++i) {
        GObj* obj = target(button, 2 * i);
        GObj* dest = target(button, 2 * i + 1);
        const bool value = obj && GenusIsA(obj->genus, 18);
        double x = 0, y = 0, dx = 0, dy = 0;
        if (!moveValue(obj, value, &x, &y)) {
            code = value ? 109 : 108;
            continue;
        }
        double d = 100;
        if (moveValue(dest, value, &dx, &dy)) {
            d = value ? std::fabs(dx - x) : (dx - x) * (dx - x) + (dy - y) * (dy - y);
            if (d == 0) {
                code = value ? 111 : kMotionNothingToMove;
                continue;
            }
        }
        distance[size_t(i)] = d;
        anything = true;
        if (value) {
            largestValue = std::max(largestValue, d);
        } else {
            pointMoves = true;
            largestSquare = std::max(largestSquare, d);
        }
    }
    (void)largestValue;
    if (!anything) return code;
    double ticks = 0;
    if (speed > 0) ticks = pointMoves ? std::sqrt(largestSquare) / speed : 400 / speed;
    int newObjects = 0;
    std::vector<GObj*> moved;
    int twice = 0;
    for (int i = 0; i < pairs; ++i) {
        if (distance[size_t(i)] < 0) continue;
        GObj* obj = target(button, 2 * i);
        GObj* dest = target(button, 2 * i + 1);
        const bool value = GenusIsA(obj->genus, 18);
        if (value && !isParameter(obj)) {
            code = 104;
            continue;
        }
        const double length = value ? distance[size_t(i)] : std::sqrt(distance[size_t(i)]);
        const double pairSpeed = instant || !(ticks > 0) ? 0 : length / ticks;
        RunningMotion* m = MotionNew(4, obj, dest, follow ? 2 : 0, pairSpeed);
        if (!m) return kAlertNoMemory;
        BtnRunBegin(button);
        int fresh = 0;
        const int rc = MotionStart(button, m, &fresh);
        if (rc) {
            code = rc;
            continue;
        }
        newObjects |= fresh;
        if (std::find(moved.begin(), moved.end(), obj) != moved.end()) ++twice;
        moved.push_back(obj);
    }
    if (newObjects) {
        GObj* chain = nullptr;
        int count = 0;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            bool seen = false;
            for (GObj* c = chain; c; c = c->chainNext) seen = seen || c == *it;
            if (seen) continue;
            (*it)->chainNext = chain;
            chain = *it;
            ++count;
        }
        const UndoDescriptor d = {21, undoNameOf(chain, count), 0, nullptr};
        MoveRecordUndo(&d, chain);
        code = 0;
    }
    SketchRecord* s = CurrentSketch;
    if (twice && s && s == FrontSketch) {
        const bool paused = s->motionPaused;
        if (!paused) MotionPauseResume();
        char16_t caption[64], text[256];
        StrGroupLoadW(kStrGroupAlerts, 8, caption, 64);
        StrGroupLoadW(kStrGroupAlerts, 60, text, 256);
        UiMessageBox(kMsgBoxOk, text, nullptr, 0, caption);
        if (!paused) MotionPauseResume();
    }
    return code;
}

int performPresentation(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running > 0) {
        presentStop(button);
        return 0;
    }
    if (b->flags & 0x02) SelClearSelection();
    if (b->flags & 0x04) MotionStopAll(0);
    if (b->flags & 0x08) {
        SketchRecord* s = CurrentSketch;
        if (s && !Rect16IsEmpty(&s->tracedArea)) EraseTracesCommand(0);
    }
    if (b->flags & 0x01) {
        b->member = 0;
        return presentNext(button);
    }
    BtnRunBegin(button);
    for (int i = 0; i < memberCount(button); ++i) {
        GObj* m = target(button, i);
        if (!m || m->objClass != kClassButton || m == button) continue;
        if (BtnOf(m)->running > 0) BtnPerformBody(m, nullptr);
        BtnPerformBody(m, button);
    }
    if (((b->flags >> 4) & 3) == 2 && b->running > 1) BtnSchedule(button, b->value);
    if (b->running == 1 && !listed(button)) endOwnRun(button);
    return 0;
}

int presentNext(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if (b->running == 0) {
        b->running = 1;
        SketchInvalidateObject(button);
    }
    int result = 0;
    while (b->member < memberCount(button)) {
        GObj* m = target(button, b->member);
        ++b->member;
        if (!m || m->objClass != kClassButton || m == button) continue;
        const int rc = BtnPerformBody(m, button);
        if (rc) result = rc;
        if (b->running > 1) return result;
        if (b->value > 0 && b->member < memberCount(button)) {
            BtnSchedule(button, b->value);
            return result;
        }
    }
    if (b->running == 1) presentStop(button);
    return result;
}

void presentStop(GObj* button) {
    ButtonObject* b = BtnOf(button);
    const bool sequence = b->flags & 0x01;
    const uint16_t mode = b->flags & 0x30;
    if (sequence)
        b->member = memberCount(button);
    else if (mode == 0x10)
        b->flags &= uint16_t(~0x30);
    for (int i = 0; i < memberCount(button); ++i) {
        GObj* m = target(button, i);
        if (m && m->objClass == kClassButton && BtnOf(m)->owner == button && BtnOf(m)->running > 0)
            BtnPerformBody(m, nullptr);
    }
    if (!sequence && mode == 0x10) b->flags = uint16_t((b->flags & ~0x30) | mode);
    if (listed(button)) BtnUnschedule(button);
    if (b->running == 1) {
        endOwnRun(button);
        if (sequence) b->member = 0;
    }
}

}  // namespace

int BtnPerformBody(GObj* button, GObj* presentation) {
    if (!button || button->objClass != kClassButton) return 0;
    ButtonObject* b = BtnOf(button);
    int result = 0;
    switch (b->action) {
        case kBtnHide:
        case kBtnShow:
            result = performHideShow(button, presentation);
            break;
        case kBtnAnimate:
            result = performAnimate(button);
            break;
        case kBtnMove:
            if (b->running > 0) {
                MotionStopOwned(button);
                break;
            }
            result = btnMove(button, b->flags, !(b->value & 1));
            break;
        case kBtnScroll:
            result = performScroll(button);
            break;
        case kBtnPageLink:
            result = performPageLink(button, presentation);
            break;
        case kBtnWebLink:
            result = performWebLink(button, presentation);
            break;
        case kBtnPresentation:
            result = performPresentation(button);
            break;
        case kBtnSound:
        case kBtnSound2:
            if (b->sound) {
                stopSound(button);
                break;
            }
            {
                SoundRecord* sound = nullptr;
                GObj* second = b->action == kBtnSound2 ? target(button, 1) : nullptr;
                result = SoundStart(target(button, 0), second, &sound);
                if (result == 0 && sound) {
                    b->sound = sound;
                    BtnRunBegin(button);
                    BtnSchedule(button, 0);
                }
                break;
            }
        default:
            break;
    }
    if (presentation && presentation != button && b->running > 0 && !b->owner) {
        b->owner = presentation;
        BtnRunBegin(presentation);
    }
    return result;
}

int BtnPress(GObj* button) {
    if (!button) return 0;
    SketchRecord* sketch = CurrentSketch;
    BtnSetPressed(button, 1);
    const int rc = BtnPerformBody(button, nullptr);
    if (CurrentSketch != sketch) SketchSetCurrent(sketch, nullptr);
    BtnSetPressed(button, 0);
    if (sketch && sketch->doc && sketch == sketch->doc->frontPage) ViewPaintRefresh(1);
    if (rc && rc != kAlertQuiet) AlertShowError(rc, 0);
    return rc;
}

int BtnPressSelected() {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    std::vector<GObj*> buttons;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
        if (o->objClass != kClassButton) return 0;
        buttons.push_back(o);
    }
    int performed = 0;
    for (GObj* o : buttons) {
        if (BtnOf(o)->action == kBtnWebLink) continue;
        performed = 1;
        const int rc = BtnPerformBody(o, nullptr);
        if (rc && rc != kAlertQuiet) {
            AlertShowError(rc, 0);
            break;
        }
        if (rc) break;
    }
    return performed;
}

int BtnPressTest(GObj* button, Point16 pt) {
    if (!button) return 0;
    const Rect16& f = BtnOf(button)->face;
    const int x = pt.x - button->bounds.left, y = pt.y - button->bounds.top;
    return x >= f.left && x < f.right && y >= f.top && y < f.bottom;
}

void BtnSetPressed(GObj* button, int pressed) {
    if (pressed)
        button->flags |= kGObjFlagPressed;
    else
        button->flags &= ~kGObjFlagPressed;
    SketchInvalidateObject(button);
}

int BtnKeyIsValid(char16_t key) {
    return key != 0 && key != u' ' && key != u'!' && key != u'+' && key != u'-';
}

void BtnKeyClear(GObj* button) {
    if (button) BtnOf(button)->key = 0;
}

int BtnHasUserCaption(GObj* button) {
    return button && button->label.level == kLabelTyped;
}

namespace {

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

template <class M>
std::vector<GObj*> buttonsWhere(M match) {
    std::vector<GObj*> out;
    SketchRecord* s = CurrentSketch;
    if (!s) return out;
    for (GObj* o = s->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->objClass == kClassButton && GObjIsShownAndDefined(o) && match(BtnOf(o)->key))
            out.push_back(o);
    return out;
}

}  // namespace

int BtnKeyPress(char16_t key) {
    if (!BtnKeyIsValid(key)) return 0;
    const std::vector<GObj*> exact = buttonsWhere([&](char16_t k) { return k == key; });
    for (GObj* o : exact) {
        BtnSetPressed(o, 1);
        BtnPerformBody(o, nullptr);
        BtnSetPressed(o, 0);
    }
    if (!exact.empty()) return 1;
    const std::vector<GObj*> loose =
        buttonsWhere([&](char16_t k) { return k && asciiLower(k) == asciiLower(key); });
    for (GObj* o : loose) BtnPerformBody(o, nullptr);
    return !loose.empty();
}

// --- Hide and show buttons ---

void BtnRefreshCaption(GObj* button) {
    if (button->label.level >= kLabelMeasured) return;
    char16_t caption[kLabelTextMax + 1];
    BtnCaptionTextBody(button, caption, kLabelTextMax + 1);
    LabelSetText(button, caption, 1);
}

void BtnSetAction(GObj* button, int action) {
    ButtonObject* b = BtnOf(button);
    if (b->action == action) return;
    const int before = b->action;
    b->action = action;
    if (!BtnHasUserCaption(button)) {
        char16_t caption[kLabelTextMax + 1];
        BtnCaptionTextBody(button, caption, kLabelTextMax + 1);
        LabelSetText(button, caption, 1);
        return;
    }
    if ((before != kBtnHide && before != kBtnShow) || (action != kBtnHide && action != kBtnShow))
        return;
    int length = 0;
    const char16_t* text = LabelGetText(button, kLabelTyped, &length);
    if (!text) return;
    for (int item = 17; item <= 25; item += 2) {
        char16_t from[32], to[32];
        StrGroupLoadW(kStrGroupButtons, action == kBtnShow ? item : item + 1, from, 32);
        StrGroupLoadW(kStrGroupButtons, action == kBtnShow ? item + 1 : item, to, 32);
        const int n = int(textUnits(from));
        if (!n || length < n || std::memcmp(text, from, size_t(n) * sizeof(char16_t)) != 0)
            continue;
        std::u16string replaced(to);
        replaced.append(text + n, size_t(length - n));
        if (replaced.size() > size_t(kLabelTextMax)) replaced.resize(size_t(kLabelTextMax));
        SketchInvalidateObject(button);
        LabelSetTextUser(button, replaced.c_str(), 1);
        return;
    }
}

void BtnSyncHideShow(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if ((b->action != kBtnHide && b->action != kBtnShow) || !(b->flags & kBtnAlternate)) return;
    bool anyShown = false;
    for (int i = 0; i < targetCount(button); ++i)
        if (GObj* t = target(button, i); t && t->hidden == 0) anyShown = true;
    BtnSetAction(button, anyShown ? kBtnHide : kBtnShow);
}

void BtnSyncTogglesOfBody(GObj* obj) {
    if (!obj) return;
    const int count = ArenaCountOf(obj->children);
    for (int i = 0; i < count; ++i) {
        GObj* child = GObjListAt(obj->children, i);
        if (child && child->objClass == kClassButton) BtnSyncHideShow(child);
    }
}

// --- Captions ---

int BtnCaptionTextBody(GObj* button, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 6;
    buffer[0] = 0;
    if (!button) return 6;
    const ButtonObject* b = BtnOf(button);
    const int n = targetCount(button);
    int item = b->action;
    PlaceholderArg args[2] = {PlaceholderArg::Int(0), PlaceholderArg::Int(0)};
    int kind = 6;
    // A target's name as it stands: asked at a higher level than its own, the label would be
    // built again at that level, and an automatic name ("f") would give way to an empty typed one.
    auto nameOf = [](GObj* t) { return PlaceholderArg::ObjectLabel(ObjRefOf(t), t->label.level); };
    auto nameOrGenus = [&](int first, int step, int count) {
        if (count == 1 && named(target(button, first))) return nameOf(target(button, first));
        return PlaceholderArg::GenusName(std::max(commonGenus(button, first, step), 1), count > 1);
    };
    switch (b->action) {
        case kBtnHide:
        case kBtnShow:
            args[0] = nameOrGenus(0, 1, n);
            kind = 4;
            break;
        case kBtnAnimate:
            item = 2;
            break;
        case kBtnMove:
            if (n == 2 && named(target(button, 0)) && named(target(button, 1))) {
                item = 5;
                args[0] = nameOf(target(button, 0));
                args[1] = nameOf(target(button, 1));
            } else {
                item = 4;
                args[0] = nameOrGenus(0, 2, (n + 1) / 2);
            }
            kind = 4;
            break;
        case kBtnScroll:
            item = 6;
            break;
        case kBtnPageLink: {
            item = 7;
            SketchRecord* s = CurrentSketch;
            int index = -1;
            SketchRecord* page =
                s && s->doc ? DocFindSketchById(s->doc, b->pageId, &index) : nullptr;
            if (page && page->title && page->title[0]) {
                item = 8;
                args[0] = PlaceholderArg::Wide(page->title);
            }
            break;
        }
        case kBtnWebLink:
            item = b->url && b->url[0] ? 9 : 7;
            if (item == 9) args[0] = PlaceholderArg::Wide(b->url);
            break;
        case kBtnPresentation:
            item = (b->flags & 0x01) ? 13 : n == 1 ? 12 : 11;
            args[0] = PlaceholderArg::Int(n);
            break;
        case kBtnSound:
            item = 15;
            args[0] = nameOrGenus(0, 1, 1);
            kind = 4;
            break;
        case kBtnSound2:
            item = 16;
            args[0] = nameOrGenus(0, 1, 1);
            args[1] = nameOrGenus(1, 1, 1);
            kind = 4;
            break;
        default:
            break;
    }
    char16_t templ[256];
    StrGroupLoadW(kStrGroupButtons, item, templ, 256);
    TextExpandPlaceholders(buffer, args, templ, 2, size);
    return kind;
}

// --- Links ---

void BtnUpdateLinksBody(SketchRecord* page, int direction) {
    if (!page) return;
    DocRecord* doc = page->doc;
    for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext) {
        if (o->objClass != kClassButton || BtnOf(o)->action != kBtnPageLink) continue;
        ButtonObject* b = BtnOf(o);
        if (direction) {
            int index = -1;
            const bool found = doc && DocFindSketchById(doc, b->pageId, &index);
            b->flags = uint16_t(found ? index : b->pageId);
        } else {
            SketchRecord* target = doc ? DocSketchAt(doc, b->flags) : nullptr;
            b->pageId = target ? target->sketchId : b->flags;
            // The caption names the page, known only now.
            SketchRecord* previous = nullptr;
            SketchSetCurrent(page, &previous);
            BtnRefreshCaption(o);
            SketchSetCurrent(previous, nullptr);
        }
    }
}

// --- Creation ---

namespace {

// Whether the last BtnCreate ended in a cancelled sheet (no button, and nothing to report).
bool createCancelled = false;

// The property sheet on a button just made (not yet recorded): its action page first. Cancel
// destroys it and puts the selection the sheet replaced back; OK records the creation when asked.
// The button, or null when it is gone.
GObj* runSheetOnNew(GObj* button, uint16_t status, bool recordUndo) {
    std::vector<ObjRef> saved;
    for (GObj* o = CurrentSketch->selection; o; o = o->selNext) saved.push_back(ObjRefOf(o));
    const ObjRef ref = ObjRefOf(button);
    const int confirmed = PropDialogRun(1, button, PropPageForKind(button), nullptr);
    button = ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    if (!button) return nullptr;
    if (!confirmed) {
        createCancelled = true;
        GObjDestroy(button, 1, 1);
        SelClearSelection();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (ObjRefIsLive(*it)) SelAddObject(ObjRefDeref(*it));
        return nullptr;
    }
    return recordUndo ? GObjRecordCreateUndo(status, button, 1) : button;
}

}  // namespace

int BtnSetAnimateCaption(GObj* button, int genus, int plural) {
    char16_t templ[64], caption[kLabelTextMax + 1];
    StrGroupLoadW(kStrGroupButtons, 3, templ, 64);
    const PlaceholderArg arg = PlaceholderArg::GenusName(genus, plural);
    TextExpandPlaceholders(caption, &arg, templ, 1, kLabelTextMax + 1);
    button->label.level = kLabelAutomatic;  // kept over the plain automatic caption
    return LabelSetText(button, caption, 1);
}

GObj* BtnCreate(int action, GObj* targets, int options) {
    createCancelled = false;
    ArenaList parents = 0;
    for (GObj* t = targets; t; t = t->chainNext) {
        if (GObjListAppend(&parents, t) != 1) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    ButtonData data;
    data.action = action;
    switch (action) {
        case kBtnHide:
        case kBtnShow:
            // The options last applied on a hide/show page (the preferences keep them).
            data.flags = uint16_t((KernelPrefs.hideShowOptions & (kBtnSelectAfterShow | kBtnFade)) |
                                  kBtnAlternate);
            break;
        case kBtnMove:
            data.flags = 1;
            break;
        case kBtnPresentation: {
            GObj* last = nullptr;
            for (GObj* t = targets; t; t = t->chainNext) last = t;
            if (last && last->objClass == kClassButton && BtnOf(last)->action == kBtnPageLink) {
                data.flags = 0x01;
                data.value = 0;
            } else {
                data.value = 600;
            }
            break;
        }
        default:
            break;
    }
    uint16_t pageId = 0;
    if (action == kBtnPageLink) {
        SketchRecord* s = CurrentSketch;
        DocRecord* doc = s ? s->doc : nullptr;
        const int pages = doc ? doc->lists[kDocPages].count : 0;
        if (pages < 2) {
            data.action = kBtnWebLink;
        } else {
            SketchRecord* first = DocSketchAt(doc, 0);
            SketchRecord* page = doc->frontPage == first ? DocSketchAt(doc, 1) : first;
            pageId = page->sketchId;
        }
    }
    const bool sheet = (options & kBtnCreateOpenSheet) != 0;
    const bool recordUndo = (options & kBtnCreateRecordUndo) != 0;
    uint16_t status = 0;
    // A caption naming its targets gives them, or the parents a target is named after, their
    // automatic names and advances the page's name counters: the creation's step gives them back,
    // and a button the sheet's Cancel takes back leaves them as they were.
    std::vector<GObj*> named;
    for (GObj* t = targets; t; t = t->chainNext) {
        named.push_back(t);
        for (int i = 0, n = ArenaCountOf(t->parents); i < n; ++i)
            if (GObj* parent = GObjListAt(t->parents, i)) named.push_back(parent);
    }
    ObjChange* naming = recordUndo ? ObjChangeBegin(named.data(), int(named.size())) : nullptr;
    GObj* button = GObjCreate(kBtnConstruction, 0, parents, &data, 0, 1,
                              recordUndo && !sheet ? 1 : 0, &status);
    if (!button) {
        ObjChangeAbandon(naming);
        return nullptr;
    }
    BtnOf(button)->pageId = pageId;
    if (action == kBtnAnimate) {
        // Targets of one kind name it: "Animirajte točke".
        const int genus = commonGenus(button, 0, 1);
        if (genus >= 1 && genus < kGenusFirstUnion)
            BtnSetAnimateCaption(button, genus, targetCount(button) > 1);
    }
    ObjClassRelayout(1, button);
    if (sheet) button = runSheetOnNew(button, status, recordUndo);
    if (!button) {
        ObjChangeRevert(naming);
        return nullptr;
    }
    if (ObjChangeAppend(naming) == 100) AlertShowError(kAlertNoMemory, 0);
    if (options & kBtnCreateSelect) {
        SelClearSelection();
        SelAddObject(button);
    }
    return button;
}

void CmdActionButton(int32_t type) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    GObj* chain = SelBuildChainEarliestFirst();
    int count = 0;
    for (GObj* c = chain; c; c = c->chainNext) ++count;
    if (type == 53) type = kBtnPageLink;
    const bool sound = type == kBtnSound || type == kBtnSound2;
    // The sound's radians question may switch the angle unit: a button not made gives it back,
    // the button's record takes it back with it.
    const CalcCommandStart before = sound ? CalcCommandStartOf(s) : CalcCommandStart{};
    if (sound) {
        // A plot stands for its function; two functions play one voice each, the same function
        // twice one voice.
        GObj* voices[2] = {};
        int n = 0;
        for (GObj* c = chain; c && n < 2; c = c->chainNext) {
            GObj* f = GenusIsA(c->genus, kGenusFunctionPlot) ? target(c, 0) : c;
            if (f) voices[n++] = f;
        }
        if (n == 0) return;
        if (n == 2 && voices[0] == voices[1]) n = 1;
        if (!SoundCommand(voices[0], n == 2 ? voices[1] : nullptr)) {
            CalcCommandTakeBack(before);
            return;
        }
        voices[0]->chainNext = n == 2 ? voices[1] : nullptr;
        if (n == 2) voices[1]->chainNext = nullptr;
        chain = voices[0];
        type = n == 2 ? kBtnSound2 : kBtnSound;
    }
    if (type == kBtnPresentation) {
        for (GObj* c = chain; c; c = c->chainNext) {
            if (c->objClass != kClassButton) continue;
            if (BtnOf(c)->action == kBtnWebLink) {
                AlertShowError(kAlertUrlInPresentation, 0);
                return;
            }
            if (BtnOf(c)->action == kBtnPageLink && c->chainNext) {
                AlertShowError(kAlertLinkInPresentation, 0);
                return;
            }
        }
    }
    if (type == 11) {
        GObj* targets = SelBuildChainEarliestFirst();
        std::vector<GObj*> list;
        for (GObj* c = targets; c; c = c->chainNext) list.push_back(c);
        auto relink = [&] {
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->chainNext = i + 1 < list.size() ? list[i + 1] : nullptr;
            return list.empty() ? nullptr : list[0];
        };
        GObj* hide = BtnCreate(kBtnHide, relink(), kBtnCreateRecordUndo);
        GObj* show = BtnCreate(kBtnShow, relink(), kBtnCreateRecordUndo);
        if (hide) BtnOf(hide)->flags &= uint16_t(~kBtnAlternate);
        if (show) BtnOf(show)->flags &= uint16_t(~kBtnAlternate);
        if (!hide || !show) AlertShowError(kAlertNoMemory, 0);
        return;
    }
    const int targetsUsed = type == kBtnPageLink || type == kBtnWebLink;
    // The rows whose texts end in an ellipsis (animation, move, scroll, link, presentation) let
    // the user set the new button up on its action page first; Cancel there makes none.
    const bool sheet = type >= kBtnAnimate && type <= kBtnPresentation;
    const int options = kBtnCreateRecordUndo | kBtnCreateSelect | (sheet ? kBtnCreateOpenSheet : 0);
    if (BtnCreate(type, targetsUsed ? nullptr : chain, options)) {
        if (sound) CalcCommandKeepUnit(before);
        return;
    }
    if (sound) CalcCommandTakeBack(before);
    if (!createCancelled) AlertShowError(kAlertNoMemory, 0);
}
