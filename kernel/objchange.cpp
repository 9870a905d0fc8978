// Change records of commands that restyle objects in place; see objchange.h.
#include "kernel/objchange.h"

#include <cstddef>
#include <cstring>

#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "draw/picture.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/label.h"
#include "text/textsvc.h"

namespace {

// Result code of an allocation that failed.
constexpr int kNoMemory = 100;

// What a restyling command may change on one object. Filled over a zeroed record, so two looks
// compare bytewise.
struct Look {
    uint32_t colour;
    int32_t lineDash, lineWidth, pointSize, traced, layerKey;
    float opacity;
    uint32_t styleFlags;
    int32_t selectable;    // 0 keeps it out of rectangle selection
    StyleSlot textStyle;   // the object's style slot
    StyleSlot shownStyle;  // the style its text is drawn in (a text's own style, else textStyle)
    int32_t labelShown, labelLevel;
    uint16_t labelReserved;
    double labelAnchor;
    int16_t labelOffsetX, labelOffsetY;
    MfsStyle labelStyle;
    int32_t labelLength;                    // units of labelText
    char16_t labelText[kLabelTextMax + 1];  // zero-terminated
};

struct Entry {
    ObjRef ref;
    Look before, after;
};

// The page settings the restyling commands change.
struct PageState {
    uint32_t colours[sizeof(DocSettingsBlock::colours) / sizeof(uint32_t)];
    MfsStyle textStyles[sizeof(DocSettingsBlock::textStyles) / sizeof(MfsStyle)];
    LabelCounters counters[kLabelCounterCount];
    uint32_t stylesUsed;  // the default text styles set on this page; kept last
};

}  // namespace

struct ObjChange {
    SketchRecord* sketch;  // the page taken; the record belongs to its history
    int modifiedBefore;    // the document's modified flag when the state was taken
    int count;             // entries in use
    bool pageChanged;      // after commit: the page settings differ
    int namedGenus;        // the genus that names the record; 0: the changed objects' own
    PageState pageBefore, pageAfter;
    Entry* entries;  // count entries (kernel heap)
};

namespace {

GObj* objectOf(ObjRef ref) {
    return ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

bool ownsTextStyle(GObj* obj) {
    return ObjClassShownStyle(obj) != &obj->textStyle;
}

void takeLook(GObj* obj, Look* look) {
    std::memset(look, 0, sizeof *look);
    look->colour = obj->colour;
    look->lineDash = obj->lineDash;
    look->lineWidth = obj->lineWidth;
    look->pointSize = obj->pointSize;
    look->traced = obj->traced;
    look->layerKey = obj->layerKey;
    look->opacity = obj->opacity;
    look->styleFlags = obj->styleFlags;
    look->selectable = obj->selectable;
    look->textStyle = obj->textStyle;
    look->shownStyle = *ObjClassShownStyle(obj);
    const LabelText& l = obj->label;
    look->labelShown = l.shown;
    look->labelLevel = l.level;
    look->labelReserved = l.reserved;
    look->labelAnchor = l.anchorParameter;
    look->labelOffsetX = l.offsetX;
    look->labelOffsetY = l.offsetY;
    look->labelStyle = l.style;
    int length = 0;
    const char16_t* text = LabelRecordText(&l, &length);
    if (length > kLabelTextMax) length = kLabelTextMax;
    look->labelLength = length;
    if (text && length > 0) std::memcpy(look->labelText, text, size_t(length) * sizeof(char16_t));
}

void takePage(SketchRecord* s, PageState* page) {
    std::memset(page, 0, sizeof *page);
    std::memcpy(page->colours, s->settings.colours, sizeof page->colours);
    std::memcpy(page->textStyles, s->settings.textStyles, sizeof page->textStyles);
    std::memcpy(page->counters, s->labelCounters, sizeof page->counters);
    page->stylesUsed = s->stylesUsed;
}

void putPage(SketchRecord* s, const PageState& page) {
    std::memcpy(s->settings.colours, page.colours, sizeof page.colours);
    std::memcpy(s->settings.textStyles, page.textStyles, sizeof page.textStyles);
    std::memcpy(s->labelCounters, page.counters, sizeof page.counters);
    s->stylesUsed = page.stylesUsed;
}

// Pixels around an object's bounds that its look may draw beyond them: a point's size and a pen's
// width change what is drawn before its bounds are computed again.
constexpr int kLookMargin = 12;

void invalidateLook(GObj* obj) {
    Rect16 r = {};
    GObjUnionBounds(obj, &r);
    if (Rect16IsEmpty(&r)) return;
    r.left = int16_t(r.left - kLookMargin);
    r.top = int16_t(r.top - kLookMargin);
    r.right = int16_t(r.right + kLookMargin);
    r.bottom = int16_t(r.bottom + kLookMargin);
    SketchUnionUpdateRect(&r);
}

// Gives obj the look `to`, where it differs from `from`, with what each field's writers do
// besides: a picture is recoloured, a ring is relinked by its new key, a text relaid out.
void putLook(GObj* obj, const Look& from, const Look& to) {
    invalidateLook(obj);
    if (obj->label.shown) LabelInvalidate(obj);
    if (to.colour != from.colour) {
        obj->colour = to.colour;
        if (PicBasePicture(obj)) PicRecolourImage(obj, to.colour);
    }
    obj->lineDash = to.lineDash;
    obj->lineWidth = to.lineWidth;
    obj->pointSize = to.pointSize;
    obj->traced = to.traced;
    obj->opacity = to.opacity;
    obj->styleFlags = to.styleFlags;
    obj->selectable = to.selectable;
    if (to.layerKey != from.layerKey) {
        const bool ringed = obj->ringNext != kNoLink && GObjIsListed(obj);
        if (ringed) GObjUnlinkFromClassList(obj);
        obj->layerKey = to.layerKey;
        if (ringed) GObjLinkToClassList(obj);
    }
    if (std::memcmp(&to.shownStyle, &from.shownStyle, sizeof to.shownStyle) != 0 ||
        std::memcmp(&to.textStyle, &from.textStyle, sizeof to.textStyle) != 0) {
        if (ownsTextStyle(obj)) {
            const ObjClassRow& row = ObjClassTable[obj->objClass];
            if (row.textRecords && row.textRecords->applyStyle)
                row.textRecords->applyStyle(obj, &to.shownStyle);
        }
        obj->textStyle = to.textStyle;
        GObjLabelTakesStyle(obj);
        if (ownsTextStyle(obj)) TextObjRelayout(obj);
    }
    LabelText& l = obj->label;
    if (to.labelLength != from.labelLength ||
        std::memcmp(to.labelText, from.labelText, sizeof to.labelText) != 0) {
        l.level = to.labelLevel;
        LabelSetText(obj, to.labelText, 1);
    }
    l.shown = to.labelShown;
    l.level = to.labelLevel;
    l.reserved = to.labelReserved;
    l.anchorParameter = to.labelAnchor;
    l.offsetX = to.labelOffsetX;
    l.offsetY = to.labelOffsetY;
    if (std::memcmp(&l.style, &to.labelStyle, sizeof l.style) != 0) {
        l.style = to.labelStyle;
        LabelTreeFree(obj);
        l.width = -1;
    }
    if (ObjClassTable[obj->objClass].classFlags & kObjClassRecomputeAll)
        GObjRecompute(obj, nullptr, 0);
    ObjClassRelayout(0, obj);
    invalidateLook(obj);
    if (l.shown) LabelInvalidate(obj);
}

void freeChange(ObjChange* change) {
    if (!change) return;
    KernelFree(change->entries);
    KernelFree(change);
}

// The type-27 callback of a change record: 2 puts the states before back, 3 the states after.
int changeAction(void* data, int phase, PlaceholderArg*) {
    auto* change = static_cast<ObjChange*>(data);
    if (phase == 0 || phase == 1) {
        freeChange(change);
        return 0;
    }
    if (phase != 2 && phase != 3) return 0;
    const bool undo = phase == 2;
    for (int i = 0; i < change->count; ++i) {
        const Entry& e = change->entries[i];
        if (GObj* obj = objectOf(e.ref))
            putLook(obj, undo ? e.after : e.before, undo ? e.before : e.after);
    }
    if (change->pageChanged && CurrentSketch)
        putPage(CurrentSketch, undo ? change->pageBefore : change->pageAfter);
    return 0;
}

void putModified(DocRecord* doc, int modified) {
    if (doc) doc->modified = modified;
}

}  // namespace

ObjChange* ObjChangeBegin(GObj* const* objects, int count) {
    SketchRecord* s = CurrentSketch;
    if (!s || count < 0) return nullptr;
    auto* change = static_cast<ObjChange*>(KernelAlloc(sizeof(ObjChange), kAllocZero));
    if (!change) return nullptr;
    change->sketch = s;
    change->modifiedBefore = s->doc ? s->doc->modified : 0;
    takePage(s, &change->pageBefore);
    if (count > 0) {
        change->entries = static_cast<Entry*>(KernelAlloc(sizeof(Entry) * size_t(count), 0));
        if (!change->entries) {
            freeChange(change);
            return nullptr;
        }
    }
    for (int i = 0; i < count; ++i) {
        GObj* obj = objects[i];
        if (!obj) continue;
        Entry& e = change->entries[change->count++];
        std::memset(&e, 0, sizeof e);
        e.ref = ObjRefOf(obj);
        takeLook(obj, &e.before);
    }
    return change;
}

ObjChange* ObjChangeBeginSelection() {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    int n = 0;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) ++n;
    auto** list = static_cast<GObj**>(KernelAlloc(sizeof(GObj*) * size_t(n > 0 ? n : 1), 0));
    if (!list) return nullptr;
    int i = 0;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) list[i++] = o;
    ObjChange* change = ObjChangeBegin(list, n);
    KernelFree(list);
    return change;
}

namespace {

// Compares the state now with the state taken: keeps only the objects whose look differs and
// notes whether the page settings do. genus receives the kept objects' common genus. Whether
// anything differed.
bool settle(ObjChange* change, int* genus) {
    SketchRecord* s = change->sketch;
    int kept = 0;
    *genus = 0;
    for (int i = 0; i < change->count; ++i) {
        Entry& e = change->entries[i];
        GObj* obj = objectOf(e.ref);
        if (!obj) continue;
        takeLook(obj, &e.after);
        if (std::memcmp(&e.before, &e.after, sizeof(Look)) == 0) continue;
        *genus = GenusCommonAncestor(*genus, obj->genus);
        if (kept != i) std::memcpy(&change->entries[kept], &e, sizeof e);
        ++kept;
    }
    change->count = kept;
    takePage(s, &change->pageAfter);
    // Which default styles were set is no state of the page's own (nothing reads or stores it):
    // it follows a change but makes none.
    change->pageChanged =
        std::memcmp(&change->pageBefore, &change->pageAfter, offsetof(PageState, stylesUsed)) != 0;
    return kept > 0 || change->pageChanged;
}

}  // namespace

void ObjChangeNameAfter(ObjChange* change, int genus) {
    if (change) change->namedGenus = genus;
}

int ObjChangeCommit(ObjChange* change) {
    if (!change) {
        // Without a sketch there was nothing to change.
        if (!CurrentSketch) return 0;
        if (CurrentDoc) DocSetModified(CurrentDoc, 1);
        return kNoMemory;
    }
    SketchRecord* s = change->sketch;
    DocRecord* doc = s->doc;
    // Keep only the objects whose look differs; their common genus names the action.
    int genus = 0;
    if (!settle(change, &genus)) {
        putModified(doc, change->modifiedBefore);
        freeChange(change);
        return 0;
    }
    const int kept = change->count;
    const int nameIndex = change->namedGenus ? UndoGenusNameIndex(change->namedGenus, 1)
                          : kept             ? UndoGenusNameIndex(genus, kept)
                                             : -2;
    const UndoDescriptor d = {kUndoActionChange, nameIndex, 0, nullptr};
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&d, 1, kUndoCallbackLength, &cursor);
    if (!record) {
        freeChange(change);
        if (doc) DocSetModified(doc, 1);
        return kNoMemory;
    }
    UndoWriteEntryHeader(&cursor, kUndoCallback, kUndoCallbackLength);
    void* data = change;
    UndoActionCallback callback = changeAction;
    std::memcpy(cursor, &data, sizeof data);
    std::memcpy(cursor + sizeof(void*), &callback, sizeof callback);
    UndoCommit(record, 0);
    putModified(doc, change->modifiedBefore);
    return 1;
}

int ObjChangeAppend(ObjChange* change) {
    if (!change) return 0;
    SketchRecord* s = change->sketch;
    if (s != CurrentSketch || !s->undoTop) {
        freeChange(change);
        return 0;
    }
    // The record is the page's mark: what the command marked besides goes back. On failure the
    // callback has freed the change and the mark stays.
    DocRecord* doc = s->doc;
    const int modified = change->modifiedBefore;
    int genus = 0;
    if (!settle(change, &genus)) {
        putModified(doc, modified);
        freeChange(change);
        return 0;
    }
    if (!UndoAppendAction(changeAction, change)) return kNoMemory;
    putModified(doc, modified);
    return 1;
}

void ObjChangeAbandon(ObjChange* change) {
    freeChange(change);
}

int ObjChangeDiffers(ObjChange* change) {
    if (!change) return 0;
    Look now;
    for (int i = 0; i < change->count; ++i) {
        GObj* obj = objectOf(change->entries[i].ref);
        if (!obj) continue;
        takeLook(obj, &now);
        if (std::memcmp(&now, &change->entries[i].before, sizeof(Look)) != 0) return 1;
    }
    PageState page;
    takePage(change->sketch, &page);
    return std::memcmp(&page, &change->pageBefore, offsetof(PageState, stylesUsed)) != 0;
}

void ObjChangeRevert(ObjChange* change) {
    if (!change) return;
    for (int i = 0; i < change->count; ++i) {
        Entry& e = change->entries[i];
        GObj* obj = objectOf(e.ref);
        if (!obj) continue;
        takeLook(obj, &e.after);
        if (std::memcmp(&e.after, &e.before, sizeof(Look)) != 0) putLook(obj, e.after, e.before);
    }
    if (change->sketch == CurrentSketch) putPage(change->sketch, change->pageBefore);
    if (change->sketch->doc) change->sketch->doc->modified = change->modifiedBefore;
    freeChange(change);
}

void ObjChangeRevertMade(ObjChange* opened, ObjChange* made) {
    if (opened && made && opened->sketch == made->sketch) {
        Look now;
        for (int i = 0; i < opened->count; ++i) {
            const Entry& was = opened->entries[i];
            GObj* obj = objectOf(was.ref);
            if (!obj) continue;
            const Entry* then = nullptr;
            for (int k = 0; k < made->count && !then; ++k)
                if (made->entries[k].ref == was.ref) then = &made->entries[k];
            if (!then || std::memcmp(&then->before, &was.before, sizeof(Look)) == 0) continue;
            takeLook(obj, &now);
            if (std::memcmp(&now, &then->before, sizeof(Look)) == 0) putLook(obj, now, was.before);
        }
        SketchRecord* s = opened->sketch;
        if (s == CurrentSketch) {
            PageState page;
            takePage(s, &page);
            constexpr size_t kCompared = offsetof(PageState, stylesUsed);
            if (std::memcmp(&made->pageBefore, &opened->pageBefore, kCompared) != 0 &&
                std::memcmp(&page, &made->pageBefore, kCompared) == 0)
                putPage(s, opened->pageBefore);
        }
        if (s->doc && s->doc->modified == made->modifiedBefore)
            s->doc->modified = opened->modifiedBefore;
    }
    freeChange(opened);
    freeChange(made);
}
