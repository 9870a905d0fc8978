// Text-bearing object classes; see textobj.h.
#include "geometry/textobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/docstyles.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/loadstore.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/descr.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/textargs.h"

namespace {

constexpr int kGenusTextObject = 56;
constexpr int kPickleBadPass = 31;
constexpr int kVersionCurrent = 5;
constexpr int kPlainVersionMax = 2;

TextObject* textOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

bool isTextBearing(const GObj* obj) {
    return obj && (obj->objClass == kClassText || obj->objClass == kClassMeasure ||
                   obj->objClass == kClassCalc);
}

int loadMode() {
    return CurrentSketch ? CurrentSketch->loadMode : kLoadInteractive;
}

// Recomputation and reference allocation pause while a clip is read or a tool document built.
bool paused() {
    const int mode = loadMode();
    return mode == kLoadClipRead || mode == kLoadToolBuild;
}

bool toolOwned(const GObj* obj) {
    return obj->toolIndex >= 0;
}

bool isReferenceText(const GObj* obj) {
    return obj->constraint == kRowDynamicText || obj->constraint == kRowMergedText;
}

void storeStyle(uint8_t* p, const MfsStyle& s) {
    const int16_t v[11] = {s.font,  s.size, s.bold,  s.italic, s.underline, s.overMark,
                           s.width, s.red,  s.green, s.blue,   s.steps};
    for (int i = 0; i < 11; ++i) StoreU16(p + 2 * i, uint16_t(v[i]));
}

MfsStyle loadStyle(const uint8_t* p) {
    int16_t v[11];
    for (int i = 0; i < 11; ++i) v[i] = int16_t(LoadU16(p + 2 * i));
    return MfsStyle{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]};
}

// Bytes of UTF-16 text converted into the encoding (8: copied as little-endian units); *lossy is
// set when a character had no place in it.
bool fromWide(const std::u16string& wide, int encoding, std::string* out, int* lossy) {
    out->clear();
    *lossy = 0;
    if (wide.empty()) return true;
    if (encoding == kEncodingUtf16) {
        out->resize(wide.size() * 2);
        for (size_t i = 0; i < wide.size(); ++i) StoreU16(out->data() + 2 * i, wide[i]);
        return true;
    }
    const int n = CodePageFromWide(encoding, 0, wide.data(), int(wide.size()), nullptr, lossy);
    if (n <= 0) return false;
    out->resize(size_t(n));
    char* dst = out->data();
    *lossy = 0;
    return CodePageFromWide(encoding, n, wide.data(), int(wide.size()), &dst, lossy) > 0;
}

}  // namespace

// --- Stored text record ------------------------------------------------------------------------

int TextRecordRead(std::span<const uint8_t> bytes, TextRecordView* view) {
    *view = TextRecordView{};
    if (bytes.size() < kTextRecordHead || LoadU32(bytes.data()) != kTextRecordMagic)
        return kPickleBadRecord;
    const uint64_t total = LoadU32(bytes.data() + 4);
    if (total < kTextRecordHead || total % 4 != 0 || total > bytes.size()) return kPickleBadRecord;
    view->total = uint32_t(total);
    const uint64_t a = LoadU32(bytes.data() + 8);
    const uint8_t* r = bytes.data();
    if (a >= kTextRecordFields && kTextRecordHead + uint64_t(kTextRecordFields) <= total) {
        view->hasFields = 1;
        view->style = loadStyle(r + kTextRecordHead);
        view->x = int16_t(LoadU16(r + kTextRecordHead + 22));
        view->y = int16_t(LoadU16(r + kTextRecordHead + 24));
    }
    // The count and every byte it names must lie inside the record; else the text is empty.
    const uint64_t at = kTextRecordHead + a;
    if (at + 2 > total) return 0;
    const uint64_t n = LoadU16(r + at);
    if (at + 2 + n > total) return 0;
    view->text = n ? r + at + 2 : nullptr;
    view->length = size_t(n);
    return 0;
}

size_t TextRecordSizeFor(size_t n) {
    return (kTextRecordHead + kTextRecordFields + 2 + n + 1 + 3) & ~size_t(3);
}

int TextRecordWrite(const MfsStyle& style, int16_t x, int16_t y, std::span<const uint8_t> text,
                    std::span<uint8_t> out, size_t* written) {
    *written = 0;
    if (text.size() > kTextRecordMaxText) return kPickleAbort;
    const size_t size = TextRecordSizeFor(text.size());
    if (out.size() < size) return kPickleBadRecord;
    uint8_t* r = out.data();
    std::memset(r, 0, size);
    StoreU32(r, kTextRecordMagic);
    StoreU32(r + 4, uint32_t(size));
    StoreU32(r + 8, kTextRecordFields);
    storeStyle(r + kTextRecordHead, style);
    StoreU16(r + kTextRecordHead + 22, uint16_t(x));
    StoreU16(r + kTextRecordHead + 24, uint16_t(y));
    uint8_t* t = r + kTextRecordHead + kTextRecordFields;
    StoreU16(t, uint16_t(text.size()));
    if (!text.empty()) std::memcpy(t + 2, text.data(), text.size());
    *written = size;
    return 0;
}

int TextRecordVersion(const PickleSide& side) {
    return side.desc.fileKind > 0 ? side.desc.fileKind : kVersionCurrent;
}

int TextRecordEncode(MfsNode* tree, int version, int encoding, std::string* out) {
    out->clear();
    if (!tree) return 0;
    if (version > kPlainVersionMax) {
        MfsWriteContext wc{};
        wc.encoding = encoding;
        // Fonts are stored as indices into the page's font list, as the styles are.
        wc.font = FontListMapIdCallback;
        const size_t unit = encoding == kEncodingUtf16 ? 2 : 1;
        const size_t units = MfsWriteTemplate(tree, nullptr, 0, &wc);
        if (units * unit > kTextRecordMaxText) return kPickleAbort;
        out->resize(units * unit);
        wc.flags = 0;
        MfsWriteTemplate(tree, out->data(), units, &wc);
        return (wc.flags & kMfsWriteLossy) ? kPickleTextLossy : 0;
    }
    // Older records hold the plain text.
    MfsWriteContext wc{};
    wc.flags = kMfsWritePlain;
    const size_t n = MfsWriteTemplate(tree, nullptr, 0, &wc);
    std::string utf8(n, '\0');
    MfsWriteTemplate(tree, utf8.data(), n, &wc);
    if (encoding == kEncodingUtf8) {
        *out = std::move(utf8);
    } else {
        std::u16string wide;
        if (!utf8.empty()) {
            const int w =
                CodePageToWide(kEncodingUtf8, 0, utf8.data(), int(utf8.size()), nullptr, nullptr);
            wide.resize(size_t(std::max(w, 0)));
            char16_t* dst = wide.data();
            if (w > 0)
                CodePageToWide(kEncodingUtf8, w, utf8.data(), int(utf8.size()), &dst, nullptr);
        }
        int lossy = 0;
        if (!fromWide(wide, encoding, out, &lossy)) return kPickleNoMemory;
        if (out->size() > kTextRecordMaxText) return kPickleAbort;
        return lossy ? kPickleTextLossy : 0;
    }
    return out->size() > kTextRecordMaxText ? int(kPickleAbort) : 0;
}

int TextRecordDecode(std::span<const uint8_t> text, int version, int encoding,
                     const MfsParseContext* args, MfsNode** out) {
    *out = nullptr;
    if (text.empty()) {
        *out = MfsNewNode(kMfsEmpty, nullptr, 0);
        return *out ? 0 : int(kPickleNoMemory);
    }
    if (version <= kPlainVersionMax) {
        if (encoding != kEncodingUtf16) {
            *out = MfsNewTextFromBytes(nullptr, reinterpret_cast<const char*>(text.data()),
                                       int32_t(text.size()), encoding);
            return *out ? 0 : int(kPickleNoMemory);
        }
        // Plain UTF-16 text is read by 16-bit units (the byte forms would take every zero high
        // byte for a character), then built from UTF-8 so line breaks split as in the others.
        std::u16string wide(text.size() / 2, u'\0');
        for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(LoadU16(text.data() + 2 * i));
        std::string utf8;
        int lossy = 0;
        if (!fromWide(wide, kEncodingUtf8, &utf8, &lossy)) return kPickleNoMemory;
        *out = MfsNewTextFromBytes(nullptr, utf8.data(), int32_t(utf8.size()), kEncodingUtf8);
        return *out ? 0 : int(kPickleNoMemory);
    }
    MfsParseContext ctx{};
    if (args) ctx = *args;
    ctx.encoding = encoding;
    if (!ctx.font) ctx.font = FontListIdAtCallback;
    const size_t unit = encoding == kEncodingUtf16 ? 2 : 1;
    const int rc = MfsParseTemplate(&ctx, out, text.data(), text.size() / unit);
    switch (rc) {
        case 0:
            return 0;
        case 1:
            return 9;
        case 2:
            *out = nullptr;
            return kPickleNoMemory;
        default:
            MfsTreeFree(*out);
            *out = nullptr;
            return kPickleUnknown;
    }
}

int TextRecordSize(const uint8_t* record, size_t available, size_t* size, int stored) {
    *size = 0;
    if (!stored) {
        if (available < 2) return kPickleBadRecord;
        *size = (size_t(LoadU16(record)) + 7) & ~size_t(3);
        return 0;
    }
    if (available < 8 || LoadU32(record) != kTextRecordMagic) return kPickleBadRecord;
    const size_t total = LoadU32(record + 4);
    if (total % 4 != 0) return kPickleBadRecord;
    *size = total;
    return 0;
}

int TextObjLabelRecordNext(TextRecordReader* reader, const uint8_t** next) {
    *next = nullptr;
    if (!reader->cursor || reader->cursor >= reader->end) return kPickleBadRecord;
    const size_t available = size_t(reader->end - reader->cursor);
    size_t size = 0;
    if (int rc = TextRecordSize(reader->cursor, available, &size, 1)) return rc;
    if (size < kTextRecordHead || size > available) return kPickleBadRecord;
    reader->cursor += size;
    *next = reader->cursor;
    return 0;
}

int TextObjLabelTrimEnd(std::span<uint8_t> record, int* position) {
    TextRecordView view;
    if (TextRecordRead(record, &view) != 0) return kPickleBadRecord;
    const uint64_t at = kTextRecordHead + uint64_t(LoadU32(record.data() + 8));
    // The terminator must fit inside the record too.
    if (at + 2 + view.length + 1 > view.total) return kPickleBadRecord;
    uint8_t* text = record.data() + at + 2;
    int end = std::clamp(*position, 0, int(view.length));
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '=')) --end;
    StoreU16(record.data() + at, uint16_t(end));
    text[end] = 0;
    *position = end;
    return 0;
}

int TextObjLabelTrimEnd(const char16_t* text, int length) {
    bool equals = false;
    while (length > 0 && (text[length - 1] == u' ' || text[length - 1] == u'=')) {
        equals = equals || text[length - 1] == u'=';
        --length;
    }
    return equals ? length : -1;
}

// --- The text record and references -------------------------------------------------------------

int TextObjNewRecord(const MfsStyle* style, Point16 pos, CaptionText* out) {
    *out = CaptionText{};
    out->style = *style;
    out->x = pos.x;
    out->y = pos.y;
    out->tree = MfsNewNode(kMfsEmpty, nullptr, 0);
    return out->tree ? 1 : 0;
}

namespace {

// The reference slots the object's construction row gives it for the tree; 0 for none.
int refSlotCount(GObj* obj, MfsNode* tree) {
    if (obj->constraint < 0 || obj->constraint >= kConstraintCount) return 0;
    const int count = ConstraintTable[obj->constraint].refSlots;
    if (count == kRefSlotsNone) return 0;
    if (count != kRefSlotsComputed) return count;
    if (obj->constraint == kRowDynamicText)
        return CaptionCountRefs(GObjParentCount(obj), 0, nullptr, tree);
    if (obj->constraint == kRowFree && GenusIsA(obj->genus, kGenusFunction)) return 1;
    if (obj->constraint == kRowFree && GenusIsA(obj->genus, kGenusMeasurement)) return 8;
    return 0;
}

// Makes the list for tree into *out (null for none). False when out of memory.
bool newRefs(GObj* obj, MfsNode* tree, NodeSlotList** out) {
    *out = nullptr;
    if (paused()) return true;
    const int count = refSlotCount(obj, tree);
    if (count <= 0) return true;
    *out = NodeSlotListNew(count);
    return *out != nullptr;
}

// Gives the object its new list; dynamic and pegged texts count their references into it.
void setRefs(GObj* obj, NodeSlotList* list) {
    TextObject* t = textOf(obj);
    NodeSlotListFree(t->refs);
    t->refs = list;
    if (list && isReferenceText(obj)) CaptionCountRefs(GObjParentCount(obj), 2, list, t->tree);
}

}  // namespace

int TextObjAllocRefs(GObj* obj) {
    NodeSlotList* list = nullptr;
    if (!newRefs(obj, textOf(obj)->tree, &list)) return 0;
    if (paused()) return 1;
    setRefs(obj, list);
    return 1;
}

void TextObjClearRefs(GObj* obj) {
    TextObject* t = textOf(obj);
    if (!t->refs) return;
    // A text object (a dynamic or merged text) keeps its references, which name the nodes of its
    // tree and the parents they show, and has them rescanned by their objects: the nodes those
    // objects rebuild lose their content and are filled again at the next refresh.
    if (obj->objClass == kClassText && GenusIsA(obj->genus, kGenusTextObject)) {
        CaptionScanRefs(obj);
        return;
    }
    // The slots of other texts (a value's number and unit nodes) are made again with the caption.
    for (int i = 0; i < t->refs->count; ++i) t->refs->slots[i] = NodeSlot{};
}

void TextObjRecompute(GObj* obj) {
    if (toolOwned(obj) || paused() || textOf(obj)->ownText) return;
    TextObjClearRefs(obj);
    GObjRecomputeRedraw(obj);
}

int TextNodeFindPath(MfsNode* tree, const MfsNode* node, Rect16* rect) {
    if (!tree) return 0;
    if (tree == node) return 1;
    const Rect16 saved = *rect;
    auto enter = [&](MfsNode* child) {
        rect->left = int16_t(rect->left + child->x);
        rect->right = int16_t(rect->right + child->x);
        rect->top = int16_t(rect->top + child->y);
        rect->bottom = int16_t(rect->bottom + child->y);
    };
    if (tree->type == kMfsChoice) {
        auto* choice = static_cast<MfsChoiceNode*>(tree);
        const int selected = tree->typeParam;
        if (selected >= 1 && selected <= choice->altCount) {
            MfsNode* alt = choice->alts[selected - 1].tree;
            if (alt) {
                enter(alt);
                if (TextNodeFindPath(alt, node, rect)) return 1;
                *rect = saved;
            }
        }
        return 0;
    }
    for (MfsNode* c = tree->firstChild; c; c = c->next) {
        enter(c);
        if (TextNodeFindPath(c, node, rect)) return 1;
        *rect = saved;
    }
    return 0;
}

int TextObjRefBounds(int index, GObj* obj, Rect16* out) {
    if (!obj || !obj->defined) return 0;
    TextObject* t = textOf(obj);
    NodeSlot* slot = NodeSlotAt(t->refs, index);
    if (!slot || !slot->node || !t->tree) return 0;
    const MfsNode* n = slot->node;
    Rect16 r = {0, int16_t(-n->top), int16_t(n->width), int16_t(n->descent)};
    if (!TextNodeFindPath(t->tree, n, &r)) return 0;
    int mx = 0, my = 0;
    CaptionTextMargins(obj, &mx, &my);
    // Node offsets are relative to the root's origin on its baseline.
    const int dx = obj->bounds.left + mx;
    const int dy = obj->bounds.top + my + t->tree->top;
    *out = {MfsClamp16(r.left + dx), MfsClamp16(r.top + dy), MfsClamp16(r.right + dx),
            MfsClamp16(r.bottom + dy)};
    return 1;
}

int TextObjFunctionHit(GObj* obj, Point16 pt, int* part) {
    if (part) *part = 0;
    if (!obj || obj->objClass != kClassCalc || !CalcIsParameter(obj)) return 0;
    Rect16 r;
    if (!TextObjRefBounds(kCaptionSlotExtra, obj, &r)) return 0;
    if (pt.x < r.left || pt.x > r.right || pt.y < r.top || pt.y > r.bottom) return 0;
    if (part) *part = kCaptionSlotExtra;
    return 1;
}

// --- Layout, hits and drawing ------------------------------------------------------------------

void TextObjRelayout(GObj* obj) {
    TextObject* t = textOf(obj);
    if (!t->tree) return;
    DrawPort* port = DrawPortAcquire(nullptr);
    MfsRenderContext rc{};
    rc.port = port;
    rc.style = t->style;
    rc.opacity = 1.0f;
    MfsMarkTreeDirty(t->tree);
    MfsLayout(&rc, t->tree);
    DrawPortRelease(nullptr);
    int mx = 0, my = 0;
    CaptionTextMargins(obj, &mx, &my);
    const int width = t->tree->width + 2 * mx;
    const int height = t->tree->top + t->tree->descent + 2 * my;
    obj->bounds = {t->x, t->y, MfsClamp16(t->x + width), MfsClamp16(t->y + height)};
    if (isReferenceText(obj)) CaptionRefsStore(obj);
}

void TextObjFollowBox(GObj* obj) {
    if (!isTextBearing(obj)) return;
    textOf(obj)->x = obj->bounds.left;
    textOf(obj)->y = obj->bounds.top;
}

// The tree's lines: the children of a column, directly or under a style span.
static MfsNode* linesOf(MfsNode* tree) {
    if (!tree) return nullptr;
    if (tree->type == kMfsStyleSpan && tree->firstChild && !tree->firstChild->next)
        tree = tree->firstChild;
    return tree->type == kMfsColumn ? tree : nullptr;
}

int TextObjHitTest(Point16 pt, GObj* obj) {
    TextObject* t = textOf(obj);
    MfsNode* column = GObjIsSelected(obj) ? nullptr : linesOf(t->tree);
    if (!column || MfsChildCount(column) < 2) return ObjClassBoxHitTest(pt, obj);
    int mx = 0, my = 0;
    CaptionTextMargins(obj, &mx, &my);
    const int widen = 2 * KernelPrefs.selectionMagnetism + 3;
    // Line origins are relative to the column's origin, on the root's baseline; the tree lies
    // inside the box by the text margins.
    int x0 = obj->bounds.left + mx;
    int y0 = obj->bounds.top + my + t->tree->top;
    if (column != t->tree) {
        x0 += column->x;
        y0 += column->y;
    }
    for (MfsNode* line = column->firstChild; line; line = line->next) {
        const int left = x0 + line->x - widen;
        const int right = x0 + line->x + line->width + widen;
        const int top = y0 + line->y - line->top - 1;
        const int bottom = y0 + line->y + line->descent + 1;
        if (pt.x >= left && pt.x <= right && pt.y >= top && pt.y <= bottom) return 1;
    }
    return 0;
}

void TextObjTextDispatch(GObj* obj) {
    TextObject* t = textOf(obj);
    if (t->tree) MfsMarkTreeDirty(t->tree);
    if (!toolOwned(obj)) ObjClassTextDispatch(obj);
}

void TextObjDrawScaled(DrawPort* port, GObj* obj) {
    TextObject* t = textOf(obj);
    const Rect16 bounds = obj->bounds;
    const int16_t x = t->x, y = t->y;
    const double f = PrintScale.factor;
    auto map = [f](int v, int origin) {
        return MfsClamp16(int(std::floor((v + origin) * f + 0.5)));
    };
    t->x = map(x, PrintScale.origin.x);
    t->y = map(y, PrintScale.origin.y);
    TextObjRelayout(obj);
    GObjClassRows[obj->objClass].draw(port, obj);
    t->x = x;
    t->y = y;
    TextObjRelayout(obj);
    obj->bounds = bounds;
}

int TextObjLineOffsets(GObj* upper, GObj* lower, int* y1, int* y2) {
    auto firstBaseline = [](GObj* obj, int* y) {
        if (!isTextBearing(obj)) return false;
        TextObject* t = textOf(obj);
        if (!t->tree || t->tree->dirty) return false;
        int mx = 0, my = 0;
        CaptionTextMargins(obj, &mx, &my);
        int base = obj->bounds.top + my + t->tree->top;
        if (MfsNode* column = linesOf(t->tree)) {
            if (column != t->tree) base += column->y;
            if (column->firstChild) base += column->firstChild->y;
        }
        *y = base;
        return true;
    };
    return firstBaseline(upper, y1) && firstBaseline(lower, y2) ? 1 : 0;
}

// --- Class-0 methods --------------------------------------------------------------------------

int TextObjInitData(GObj* obj, void* data) {
    auto* rec = static_cast<CaptionText*>(data);
    if (!obj) {
        if (rec) {
            MfsTreeFree(rec->tree);
            rec->tree = nullptr;
        }
        return 1;
    }
    TextObject* t = textOf(obj);
    // Everything that can fail is made first: a failure leaves the object and the record as they
    // were (a tree made here is freed).
    CaptionText made{};
    CaptionText* from = rec;
    Point16 pos{};
    const bool placed = !rec || (loadMode() == kLoadToolApply && obj->objClass == kClassText);
    if (placed) GObjPlaceNewPos(obj->objClass, &pos);
    if (!rec) {
        if (!TextObjNewRecord(&obj->textStyle, pos, &made)) return 0;
        from = &made;
    }
    NodeSlotList* list = nullptr;
    if (!newRefs(obj, from->tree, &list)) {
        MfsTreeFree(made.tree);
        return 0;
    }
    if (placed && rec) {
        rec->style = obj->textStyle;
        rec->x = pos.x;
        rec->y = pos.y;
    }
    // A record installed again replaces the text made before.
    MfsTreeFree(t->tree);
    t->tree = from->tree;
    from->tree = nullptr;
    t->refAnchor = 0;
    t->ownText = 0;
    t->pendingRecompute = 0;
    t->style = from->style;
    t->x = MfsClamp16(from->x);
    t->y = MfsClamp16(from->y);
    const int w = obj->bounds.right - obj->bounds.left, h = obj->bounds.bottom - obj->bounds.top;
    obj->bounds = {t->x, t->y, MfsClamp16(t->x + w), MfsClamp16(t->y + h)};
    if (!paused()) setRefs(obj, list);
    return 1;
}

// The tree was made by the markup code, which frees it (not the replaceable text services).
void TextObjFreeData(GObj* obj) {
    TextObject* t = textOf(obj);
    NodeSlotListFree(t->refs);
    t->refs = nullptr;
    MfsTreeFree(t->tree);
    t->tree = nullptr;
}

GObj* TextObjDuplicate(void* context, GObj* obj) {
    GObj* copy = ObjClassClone(context, obj);
    if (!copy) return nullptr;
    TextObject* src = textOf(obj);
    TextObject* c = textOf(copy);
    c->refs = nullptr;
    c->tree = nullptr;
    c->ownText = 0;
    c->style = src->style;
    c->x = src->x;
    c->y = src->y;
    return copy;
}

int TextObjSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                    int32_t* state) {
    const int format = desc ? desc->fileKind : 0;
    (void)handle;
    if (phase == 0) {
        if (obj->constraint != kRowDynamicText || format > 4 || !obj->parents) return 0;
        bool listable = true;
        const int n = GObjParentCount(obj);
        for (int i = 0; i < n && listable; ++i) {
            GObj* p = GObjListAt(obj->parents, i);
            if (p && p->objClass >= 0 && p->objClass < kObjClassCount &&
                !(GObjClassRows[p->objClass].classFlags & kObjClassListedInOldText))
                listable = false;
        }
        if (listable) return 0;
        *state = int32_t(obj->parents);
        obj->parents = 0;
        obj->constraint = kRowFree;
        obj->genus = kGenusCaption;
        return 5;
    }
    if (*state == 0) return 0;
    obj->parents = ArenaList(*state);
    *state = 0;
    obj->constraint = kRowDynamicText;
    obj->genus = kGenusTextObject;
    return 0;
}

// --- Stored record ------------------------------------------------------------------------------

namespace {

// Puts a read tree, style and position into the object; the references follow the new tree.
void install(GObj* obj, MfsNode* tree, const TextRecordView& view) {
    TextObject* t = textOf(obj);
    MfsTreeFree(t->tree);
    t->tree = tree;
    if (view.hasFields) {
        t->style = view.style;
        t->x = view.x;
        t->y = view.y;
        const int w = obj->bounds.right - obj->bounds.left;
        const int h = obj->bounds.bottom - obj->bounds.top;
        obj->bounds = {t->x, t->y, MfsClamp16(t->x + w), MfsClamp16(t->y + h)};
    }
    if (!t->refs) {
        TextObjAllocRefs(obj);
    } else {
        for (int i = 0; i < t->refs->count; ++i) t->refs->slots[i] = NodeSlot{};
        if (isReferenceText(obj)) CaptionCountRefs(GObjParentCount(obj), 2, t->refs, t->tree);
    }
}

}  // namespace

int TextObjStreamRecord(PickleContext* ctx) {
    if (ctx->pass != kPicklePassTransfer && ctx->pass != kPicklePassMeasure) return kPickleBadPass;
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    int result = 0;
    MfsNode* tree = nullptr;
    bool ownTree = false;
    TextRecordView view{};
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        TextObject* t = textOf(src.obj);
        tree = t->tree;
        view.hasFields = 1;
        view.style = t->style;
        view.style.font = int16_t(FontListMapId(view.style.font));
        view.x = t->x;
        view.y = t->y;
    } else {
        if (src.size < 0 || (!src.cursor && src.size > 0)) return kPickleNoData;
        if (int rc = TextRecordRead({src.cursor, size_t(src.size)}, &view)) return rc;
        if (view.hasFields) view.style.font = int16_t(FontListIdAt(view.style.font));
        MfsParseContext args{};
        DescrParseData descr{dst.kind == kPickleSideObject ? dst.obj : nullptr, 0};
        const int mode = loadMode();
        const bool withArgs = descr.obj && mode != kLoadToolBuild && mode != kLoadToolApply;
        if (withArgs) {
            args.argument = DescrArgCallback;
            args.callerData = &descr;
        }
        result = TextRecordDecode({view.text, view.length}, TextRecordVersion(src),
                                  src.desc.encoding, withArgs ? &args : nullptr, &tree);
        if (result >= kPickleAbort || result == kPickleUnknown) return result;
        ownTree = true;
    }
    auto done = [&](int code) {
        if (ownTree) MfsTreeFree(tree);
        return code;
    };
    if (dst.kind == kPickleSideObject) {
        if (ctx->pass == kPicklePassMeasure) return done(result);
        if (!dst.obj || src.kind == kPickleSideObject) return done(kPickleNoData);
        install(dst.obj, tree, view);
        if (ctx->advance) src.cursor += view.total;
        return result;
    }
    std::string text;
    // Characters the encoding cannot hold are written as substitutes and reported.
    const int encoded = TextRecordEncode(tree, TextRecordVersion(dst), dst.desc.encoding, &text);
    if (encoded != 0 && encoded != kPickleTextLossy) return done(std::max(encoded, result));
    ResultMerge(&result, encoded);
    const size_t size = TextRecordSizeFor(text.size());
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = int32_t(size);
        return done(result);
    }
    if (!dst.cursor) return done(kPickleNoData);
    const size_t room = dst.size >= 0 ? size_t(dst.size) : size;
    size_t written = 0;
    const int rc = TextRecordWrite(view.style, view.x, view.y,
                                   {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                   {dst.cursor, room}, &written);
    if (rc) return done(rc);
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += view.total;
        dst.cursor += written;
    }
    return done(result);
}

// --- Text-record operations ---------------------------------------------------------------------

namespace {

// The object's style slot, which style application keeps equal to the text's style (but for a
// size step, which steps each from its own size).
StyleSlot* styleSlot(GObj* obj) {
    return &obj->textStyle;
}

// Writes the text as markup through the writer's state (an MfsWriteState).
int writeMarkup(GObj* obj, void* writeContext) {
    TextObject* t = textOf(obj);
    auto* state = static_cast<MfsWriteState*>(writeContext);
    if (!t->tree || !state) return 0;
    const size_t unit = size_t(state->unitSize > 0 ? state->unitSize : 2);
    const size_t room = state->capacity > state->length ? state->capacity - state->length : 0;
    uint8_t* at = state->buffer ? state->buffer + state->length * unit : nullptr;
    const size_t n = MfsWriteTemplate(t->tree, at, at ? room : 0, state->context);
    state->length += n;
    return 1;
}

void applyStyle(GObj* obj, const StyleSlot* style) {
    TextObject* t = textOf(obj);
    t->style = *style;
    obj->textStyle = *style;
    if (t->tree) MfsMarkTreeDirty(t->tree);
}

// The label-dependency question: whether a label change concerns the text. mode 0: its own label
// changed; 1: a parent's label changed; 2: a parent was updated by such a change.
int mayRecompute(GObj* obj, int mode) {
    if (toolOwned(obj) || paused() || textOf(obj)->ownText) return 0;
    const int g = obj->genus;
    if (g >= kGenusFirstUnion) return 1;
    if (GenusIsA(g, kGenusComputedText) && !GenusIsA(g, kGenusFunction)) return mode == 1;
    // A measurement's or calculation's caption quotes its parents' names (m AB, t + 1), directly
    // or through their own captions: every change of a name it is built from concerns it.
    if (GenusIsA(g, kGenusMeasurement)) return 1;
    if (GenusIsA(g, kGenusCaption)) return obj->constraint != kRowFree && mode != 0;
    return 1;
}

int argForms(GObj*, const TextArgRow** rows) {
    if (rows) *rows = nullptr;
    return 0;
}

void argFlags(GObj* obj, int, int* a, int* b, int* c) {
    *a = 1;
    *b = 0;
    *c = obj->defined ? 0 : 1;
}

// A copy of tree as a page read back holds it (DescrReadBack), so that a caption drawn as a
// frame hands on its text and not its frame's width, which markup keeps only for rows a wrap
// broke: a merged text lays out alike when it is made and when it is read. The plain copy when
// the markup does not read back.
MfsNode* copyAsRead(MfsNode* tree) {
    MfsNode* back = DescrReadBack(tree, 0);
    return back ? back : MfsCopyTree(tree);
}

MfsNode* argTree(GObj* obj, int, int* reparse, int* plainCopy, int* styled, MfsStyle* style,
                 int* keep, int) {
    TextObject* t = textOf(obj);
    if (t->pendingRecompute) {
        t->pendingRecompute = 0;
        TextObjRecompute(obj);
    }
    if (reparse) *reparse = 0;
    if (plainCopy) *plainCopy = 0;
    if (keep) *keep = 1;
    if (styled) *styled = 1;
    if (style) *style = t->style;
    return t->tree ? copyAsRead(t->tree) : nullptr;
}

const TextArgRoutines textArgs = {argForms, argFlags, argTree};

}  // namespace

const TextRecordOps TextObjRecordOps = {styleSlot,        writeMarkup, applyStyle, mayRecompute,
                                        TextObjRecompute, argForms,    argFlags,   argTree};

const TextArgRoutines* TextObjTextArgs(GObj*) {
    return &textArgs;
}

uint32_t TextObjPropertyMask(GObj*) {
    return 0x02;
}

int TextObjColourCategory(GObj*) {
    return kColourTexts;
}
