// Links and inline items of formatted texts.
#include "text/richtext.h"

#include <cstring>

#include "draw/curport.h"
#include "draw/portgdi.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/mfsstyle.h"
#include "text/mfstextport.h"

namespace {

// The walk of RichTextFirstItem and the resolver: node, its children, then its following siblings.
template <typename Visit>
MfsNode* walk(MfsNode* node, Visit& visit) {
    // The first non-null result of the visitor ends the whole walk. A visitor that returns null
    // throughout, like the one in RichTextResolveLinks, reaches every node that is shown. Started
    // inside a tree, the walk covers the later siblings but does not climb to the parent.
    for (; node; node = node->next) {
        if (MfsNode* hit = visit(node)) return hit;
        // Only the shown alternative is entered, so items and links in the other alternatives are
        // not found.
        if (node->type == kMfsChoice) {
            if (MfsNode* hit = walk(MfsChoiceSelected(node), visit)) return hit;
        } else if (MfsNode* hit = walk(node->firstChild, visit)) {
            return hit;
        }
    }
    return nullptr;
}

// ---- framed value box: data[0] flags (bit 0 being edited), data[1..3] cached width, top, descent

constexpr uintptr_t kBoxEditing = 1;
constexpr int kBoxMarginX = 5;
constexpr int kBoxMarginY = 3;

// Tells an inline item from other nodes, but not which kind of item it is. The data slots mean
// different things in each kind, so the check box functions also compare the draw function.
MfsItemNode* asItem(MfsNode* node) {
    return node && node->type == kMfsInlineItem ? static_cast<MfsItemNode*>(node) : nullptr;
}
const MfsItemNode* asItem(const MfsNode* node) {
    return node && node->type == kMfsInlineItem ? static_cast<const MfsItemNode*>(node) : nullptr;
}

int16_t cached(const MfsItemNode* box, int i) {
    return int16_t(intptr_t(box->data[i]));
}
// Clamped to 16 bits before storing, so that cached() reads the same number back, sign included:
// -3 is widened to pointer size and its low 16 bits are -3 again.
void setCached(MfsItemNode* box, int i, int v) {
    box->data[i] = uintptr_t(intptr_t(MfsClamp16(v)));
}

// Returns 1 only when some metric differs from the node's last ones, so the comparison has to come
// before the assignments.
int setMetrics(MfsNode* node, int width, int ascent, int top, int descent) {
    const bool changed = node->width != width || node->overhang != 0 || node->ascent != ascent ||
                         node->top != top || node->descent != descent || node->caretCount != 1;
    node->width = width;
    node->overhang = 0;
    node->ascent = ascent;
    node->top = top;
    node->descent = descent;
    node->caretCount = 1;
    return changed ? 1 : 0;
}

int valueBoxMeasure(MfsNode* node, MfsRenderContext*) {
    auto* box = static_cast<MfsItemNode*>(node);
    MfsNode* content = node->firstChild;
    int w, t, d, a;
    // Outside an edit the content sets the size, which is also cached. During an edit, or without
    // content, the cached size is used, so the box keeps the size given to
    // RichTextValueBoxSetEditing whatever the content measures.
    if (content && !(box->data[0] & kBoxEditing)) {
        w = content->width + content->overhang;
        t = content->top;
        d = content->descent;
        a = content->ascent;
        setCached(box, 1, w);
        setCached(box, 2, t);
        setCached(box, 3, d);
    } else {
        w = cached(box, 1);
        t = cached(box, 2);
        d = cached(box, 3);
        // The cache has no slot for the ascent, so the top stands in for it.
        a = t;
    }
    if (content) {
        content->x = kBoxMarginX;
        content->y = 0;
    }
    // The horizontal margin counts on both sides, the vertical one once above and once below.
    // Content 40 wide with top 12 and descent 4 gives a box 50 wide with top 15 and descent 7.
    return setMetrics(node, w + 2 * kBoxMarginX, a + kBoxMarginY, t + kBoxMarginY, d + kBoxMarginY);
}

// The sketch's value-box colour: the background colour of its settings (white without a sketch).
void valueBoxColour(uint8_t rgb[3]) {
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const uint32_t c = settings ? settings->colours[kColourBackground] : 0xFFFFFFu;
    // Red is in the lowest byte: 0xC08040 gives red 64, green 128 and blue 192.
    rgb[0] = uint8_t(c & 0xFF);
    rgb[1] = uint8_t((c >> 8) & 0xFF);
    rgb[2] = uint8_t((c >> 16) & 0xFF);
}

// Paints in layers: the background, the content, then the frame on top. During an edit the content
// is left out and only the background and frame appear.
void valueBoxDraw(MfsNode* node, MfsRenderContext* rc) {
    auto* box = static_cast<MfsItemNode*>(node);
    const int left = rc->x, top = rc->baseline - node->ascent;
    const int right = rc->x + node->width, bottom = rc->baseline + node->descent;
    uint8_t rgb[3];
    valueBoxColour(rgb);
    // TxtFillRectRgb includes the right and bottom edges, hence the minus 1. A box at x 10 with
    // width 50 fills columns 10 to 59.
    const Rect16 fill{MfsClamp16(left), MfsClamp16(top), MfsClamp16(right - 1),
                      MfsClamp16(bottom - 1)};
    TxtFillRectRgb(&fill, rc->port, rgb);
    MfsNode* content = node->firstChild;
    if (content && !(box->data[0] & kBoxEditing)) {
        // Works on a copy so that the shift to the content does not move the caller's context. The
        // baseline needs no shift, as valueBoxMeasure sets the content's y to 0.
        MfsRenderContext inner = *rc;
        inner.x = MfsClamp16(rc->x + content->x);
        MfsDraw(&inner, content, MfsCurrentDrawClip());
    }
    CurPortSaved saved;
    CurPortSave(&saved);
    const CurPortState pen{rc->port, DrawPortStyleColor(rc), rc->opacity, 1.5f, 2};
    CurPortSet(&pen);
    // The inset of 0.75 is half the pen width of 1.5, so a stroke centred on the outline stays
    // inside the box: with left at 10 it covers 10 to 11.5.
    const float l = float(left) + 0.75f, t = float(top) + 0.75f;
    const float r = float(right) - 0.75f, b = float(bottom) - 0.75f;
    const GpPointF outline[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    CurPortFramePolygon(outline, 4);
    CurPortRestore(&saved);
}

// The written stand-in of a value box: a copy of its content, or an empty leaf.
MfsNode* valueBoxTree(MfsNode* node) {
    return node->firstChild ? MfsCopyTree(node->firstChild) : MfsNewNode(kMfsEmpty, nullptr, 0);
}

// ---- check box: data[0] value, data[1] state

int checkBoxMeasure(MfsNode* node, MfsRenderContext* rc) {
    int ascent = 0, descent = 0, leading = 0;
    MfsTextPortCurrent()->DrawPortTextMetrics(rc, &ascent, &descent, &leading);
    // A negative ascent counts as 0 and an odd one is rounded up to even. An ascent of 13 becomes
    // 14 with a quarter of 3, giving width 16, top 11 and descent 3, so the box reaches a little
    // below the baseline.
    if (ascent < 0) ascent = 0;
    if (ascent & 1) ++ascent;
    const int quarter = ascent / 4;
    return setMetrics(node, ascent + kCheckBoxMargin, ascent - quarter, ascent - quarter, quarter);
}

void checkBoxDraw(MfsNode* node, MfsRenderContext* rc) {
    const auto* box = static_cast<const MfsItemNode*>(node);
    // The margin is taken from the left, right and top but not from the bottom. Because the
    // measured width has one margin added, the drawn box comes out square: width 16, ascent 11 and
    // descent 3 give 12 by 12.
    const float left = float(rc->x + kCheckBoxMargin);
    const float top = float(rc->baseline - node->ascent + kCheckBoxMargin);
    const float right = float(rc->x + node->width - kCheckBoxMargin);
    const float bottom = float(rc->baseline + node->descent);
    // Below 3 pixels a side there is no room for a frame and a tick, so nothing is drawn.
    if (right - left < 3 || bottom - top < 3) return;
    const int state = int(box->data[1]);
    const COLORREF face = state == 1   ? RGB(255, 255, 255)
                          : state == 2 ? RGB(190, 190, 190)
                                       : RGB(235, 235, 235);
    const COLORREF ink = DrawPortStyleColor(rc);
    CurPortSaved saved;
    CurPortSave(&saved);
    const CurPortState pen{rc->port, face, rc->opacity, 1.0f, 2};
    CurPortSet(&pen);
    CurPortFillRect(left + 0.5f, top + 0.5f, right + 0.5f, bottom + 0.5f);
    // The frame and the mark inside use the text colour; the face colour was needed only for the
    // fill above.
    CurPortSetColor(ink, rc->opacity);
    const GpPointF frame[4] = {{left + 0.5f, top + 0.5f},
                               {right - 0.5f, top + 0.5f},
                               {right - 0.5f, bottom - 0.5f},
                               {left + 0.5f, bottom - 0.5f}};
    CurPortFramePolygon(frame, 4);
    const float w = right - left, h = bottom - top;
    // Value 1 draws a tick and 2 a filled square over the middle 40 percent of each side, from 3.6
    // to 8.4 in a box of 12. With other values, 0 among them, the box stays empty.
    if (box->data[0] == 1) {
        CurPortSetPen(w >= 10 ? 2.0f : 1.5f, 2);
        // The tick as one open line (the primitive takes five points: the last repeats).
        const GpPointF a{left + w * 0.22f, top + h * 0.5f}, b{left + w * 0.42f, top + h * 0.72f};
        const GpPointF c{left + w * 0.8f, top + h * 0.25f};
        const GpPointF tick[5] = {a, b, c, c, c};
        CurPortDrawPolyline(tick);
    } else if (box->data[0] == 2) {
        CurPortFillRect(left + w * 0.3f + 0.5f, top + h * 0.3f + 0.5f, right - w * 0.3f + 0.5f,
                        bottom - h * 0.3f + 0.5f);
    }
    CurPortRestore(&saved);
}

// ---- generic item: data[0] code, data[1] owner data, data[2] callback, data[3] user data

void callbackItemDraw(MfsNode* node, MfsRenderContext*) {
    auto* item = static_cast<MfsItemNode*>(node);
    // The callback gets no render context, only the node and the three values stored with it. The
    // user pointer in data[3] is passed before the owner data in data[1]. A null callback draws
    // nothing.
    auto callback = reinterpret_cast<RichTextItemCallback>(item->data[2]);
    if (callback)
        callback(node, int(item->data[0]), reinterpret_cast<void*>(item->data[3]),
                 intptr_t(item->data[1]));
}

MfsItemNode* newItem() {
    return static_cast<MfsItemNode*>(MfsNewNode(kMfsInlineItem, nullptr, 0));
}

}  // namespace

// ---- links -------------------------------------------------------------------------------------

int RichTextMakeLink(RichTextLink** list, MfsNode** slot, int withItem, int action, GObj* target) {
    if (!list || !slot || !*slot) return 0;
    auto* link = static_cast<RichTextLink*>(RtAlloc(sizeof(RichTextLink)));
    if (!link) return 0;
    std::memset(link, 0, sizeof *link);
    // The record's address becomes the choice's parameter; RichTextLinkOfNode later matches nodes
    // to records by it.
    MfsNode* choice = MfsNewNode(kMfsChoice, nullptr, reinterpret_cast<intptr_t>(link));
    MfsNode* span = choice ? MfsNewNode(kMfsStyleSpan, nullptr, 0) : nullptr;
    // The choice owns the span only once it has been added, so a failure here frees the two
    // separately. The caller's tree and list have not been touched up to this point.
    if (!span || !MfsChoiceAddAlternative(choice, span)) {
        MfsTreeFree(span);
        MfsTreeFree(choice);
        RtFree(link);
        return 0;
    }
    MfsNode* subtree = *slot;
    // The choice has to take the subtree's place first, while the subtree still points to its old
    // parent; the next step moves it under the span.
    if (subtree->parent) MfsReplaceChild(subtree, choice, subtree->parent);
    MfsAppendChild(span, subtree);
    // Makes the new span the shown alternative. RichTextSetLinkState, called at the end, restyles
    // only what the choice shows.
    choice->typeParam = 1;
    MfsMarkDirty(choice);
    *slot = choice;
    link->node = choice;
    link->item = withItem ? RichTextFirstItem(span->firstChild) : nullptr;
    // Colours are stored plus 1, so 1, 1, 256 is pure blue (0, 0, 255).
    link->red = 1;
    link->green = 1;
    link->blue = 256;
    link->action = action;
    link->target = target ? target->ref : 0;
    link->next = *list;
    *list = link;
    // Comes last because it reads the node, item and colours filled in above.
    RichTextSetLinkState(kLinkNormal, link, nullptr);
    return 1;
}

void RichTextSetLinkState(int state, RichTextLink* link, const MfsStyle* colour) {
    if (!link) return;
    // The colour is kept in the record, so later calls with a null style go on using it until
    // another one is given.
    if (colour) {
        link->red = colour->red;
        link->green = colour->green;
        link->blue = colour->blue;
    }
    if (link->item) RichTextCheckBoxSetState(link->item, state);
    // If the choice shows something other than a style span, the call ends with the stored colour
    // and the item's state updated and no text restyled.
    MfsNode* shown = link->node ? MfsChoiceSelected(link->node) : nullptr;
    if (!shown || shown->type != kMfsStyleSpan) return;
    auto* span = static_cast<MfsStyleNode*>(shown);
    MfsStyle change{};
    // The normal state writes 1 rather than leaving the field at 0, so that the merge takes away
    // an underline set earlier by a hover or press.
    change.underline = state == kLinkNormal ? 1 : 2;
    change.red = link->red;
    change.green = link->green;
    change.blue = link->blue;
    MfsStyleMerge(&span->style, &change, &span->style);
    MfsMarkDirty(span);
    MfsChoiceMarkDirty(link->node);
}

// The parameter is looked up in the list instead of being cast back to a record, so a choice made
// for another list, or one whose record has left this list, gives null.
RichTextLink* RichTextLinkOfNode(RichTextLink* list, const MfsNode* node) {
    if (!node || node->type != kMfsChoice) return nullptr;
    for (RichTextLink* l = list; l; l = l->next)
        if (node->param == reinterpret_cast<intptr_t>(l)) return l;
    return nullptr;
}

void RichTextResolveLinks(MfsNode* tree, RichTextLink** list) {
    if (!list) return;
    // The old pointers may belong to nodes that no longer exist, so they are cleared without being
    // followed. Whatever is still null after the walk has no choice node in the shown tree.
    for (RichTextLink* l = *list; l; l = l->next) l->node = nullptr;
    auto bind = [list](MfsNode* n) -> MfsNode* {
        if (RichTextLink* l = RichTextLinkOfNode(*list, n)) l->node = n;
        return nullptr;
    };
    walk(tree, bind);
    for (RichTextLink* l = *list; l; l = l->next) {
        // Links made without an item skip this step. The old item pointer is only tested for null
        // here, as its node may be gone too.
        if (!l->item || !l->node) continue;
        MfsNode* shown = MfsChoiceSelected(l->node);
        // The item is looked for in the shown alternative itself, then below it, and last among
        // the nodes after the choice.
        MfsNode* item = shown && shown->type == kMfsInlineItem ? shown : nullptr;
        if (!item && shown) item = RichTextFirstItem(shown->firstChild);
        if (!item) item = RichTextFirstItem(l->node->next);
        l->item = item;
        // A link that had an item and finds none now counts as gone, and the next loop frees it
        // even though its choice node exists.
        if (!item) l->node = nullptr;
    }
    // Relinks the list in place: tail is the slot that takes the next kept record, so dropped
    // records need no special case at the head. The successor is read before a record can be
    // freed.
    RichTextLink** tail = list;
    for (RichTextLink* l = *list; l;) {
        RichTextLink* next = l->next;
        if (l->node) {
            *tail = l;
            tail = &l->next;
        } else {
            RtFree(l);
        }
        l = next;
    }
    *tail = nullptr;
}

MfsNode* RichTextNodeAt(MfsNode* tree, Point16 point, Point16 origin) {
    if (!tree) return nullptr;
    MfsNode* node = tree;
    // Each child's x and y are relative to its parent's origin, so they add up on the way down.
    // With the origin at x 10, a child at x 5 and its child at x 3, the inner box starts at 18.
    int ox = origin.x, base = origin.y;
    // The loop below tests children only, so a root without any is tested here. A root with
    // children is not tested against its own box.
    if (!node->firstChild) {
        const bool inside = point.x >= ox && point.x < ox + node->width &&
                            point.y >= base - node->top && point.y < base + node->descent;
        return inside ? node : nullptr;
    }
    while (node->firstChild) {
        MfsNode* hit = nullptr;
        // The first child that holds the point wins, and the search does not come back: if that
        // child's own children miss, the result is null even when a later sibling overlaps the
        // point.
        for (MfsNode* c = node->firstChild; c && !hit; c = c->next) {
            const int x = ox + c->x, b = base + c->y;
            if (point.x >= x && point.x < x + c->width && point.y >= b - c->top &&
                point.y < b + c->descent)
                hit = c;
        }
        if (!hit) return nullptr;
        ox += hit->x;
        base += hit->y;
        node = hit;
    }
    return node;
}

// Takes the origin before the point, the reverse of RichTextNodeAt; both are Point16, so the
// compiler does not catch a swap.
RichTextLink* RichTextLinkAt(MfsNode* tree, Point16 origin, Point16 point, RichTextLink* list) {
    return RichTextLinkOfNode(list, RichTextNodeAt(tree, point, origin));
}

MfsNode* RichTextFirstItem(MfsNode* node) {
    auto isItem = [](MfsNode* n) { return n->type == kMfsInlineItem ? n : nullptr; };
    return walk(node, isItem);
}

void RichTextFreeLinks(RichTextLink** list) {
    if (!list) return;
    // Only the records are freed. The choice nodes stay in the tree with their old parameter,
    // which no longer matches a record in this list.
    for (RichTextLink* l = *list; l;) {
        RichTextLink* next = l->next;
        RtFree(l);
        l = next;
    }
    *list = nullptr;
}

GObj* RichTextLinkTarget(const RichTextLink* link) {
    // Being live is not enough: an object detached by an undo still exists while the undo record
    // holds it, but it is no longer listed and must not be acted on.
    if (!link || !link->target || !ObjRefIsLive(link->target)) return nullptr;
    GObj* obj = ObjRefDeref(link->target);
    return obj && GObjIsListed(obj) ? obj : nullptr;
}

// ---- inline items ------------------------------------------------------------------------------

MfsNode* RichTextNewValueBox(MfsNode* content) {
    MfsItemNode* box = newItem();
    if (!box) {
        // The content belongs to this function from the call on, even when it fails, so the caller
        // must not free it.
        MfsTreeFree(content);
        return nullptr;
    }
    box->measure = valueBoxMeasure;
    box->draw = valueBoxDraw;
    box->tree = valueBoxTree;
    if (content) MfsAppendChild(box, content);
    MfsMarkDirty(box);
    return box;
}

bool RichTextValueBoxCache(const MfsNode* node, int* width, int* top, int* descent, int* editing) {
    const MfsItemNode* box = asItem(node);
    // A dirty box has not been measured since its last change, so its cached size may be out of
    // date; the outputs are then left untouched.
    if (!box || node->dirty) return false;
    if (width) *width = cached(box, 1);
    if (top) *top = cached(box, 2);
    if (descent) *descent = cached(box, 3);
    if (editing) *editing = int(box->data[0] & kBoxEditing);
    return true;
}

void RichTextValueBoxSetEditing(MfsNode* node, int width, int top, int descent) {
    MfsItemNode* box = asItem(node);
    if (!box) return;
    // Worked out before the slots are overwritten. The start of an edit counts as a change even at
    // the same size, because measuring and drawing then stop using the content; repeated calls
    // with the same size cause no new layout.
    const bool changed = !(box->data[0] & kBoxEditing) || cached(box, 1) != width ||
                         cached(box, 2) != top || cached(box, 3) != descent;
    box->data[0] |= kBoxEditing;
    setCached(box, 1, width);
    setCached(box, 2, top);
    setCached(box, 3, descent);
    if (changed) MfsMarkDirty(node);
}

void RichTextValueBoxEndEdit(MfsNode* node) {
    MfsItemNode* box = asItem(node);
    if (!box) return;
    // The cached size is left in place. The next measure replaces it from the content, while a box
    // without content keeps the editor's last size.
    box->data[0] &= ~kBoxEditing;
    MfsMarkDirty(node);
}

MfsNode* RichTextNewCheckBox() {
    MfsItemNode* box = newItem();
    if (!box) return nullptr;
    box->measure = checkBoxMeasure;
    box->draw = checkBoxDraw;
    box->data[0] = 1;
    return box;
}

void RichTextCheckBoxSetValue(MfsNode* node, int value) {
    if (MfsItemNode* box = asItem(node); box && box->draw == checkBoxDraw) {
        box->data[0] = uintptr_t(value);
        MfsMarkDirty(node);
    }
}

void RichTextCheckBoxSetState(MfsNode* node, int state) {
    // RichTextSetLinkState passes whatever item the link has, so another kind must be ignored
    // here: in a value box data[1] is the cached width, which a state would overwrite.
    if (MfsItemNode* box = asItem(node); box && box->draw == checkBoxDraw) {
        box->data[1] = uintptr_t(state);
        MfsMarkDirty(node);
    }
}

int RichTextCheckBoxValue(const MfsNode* node) {
    const MfsItemNode* box = asItem(node);
    // A node that is not a check box also gives 0, the same as a clear box.
    return box && box->draw == checkBoxDraw ? int(box->data[0]) : 0;
}

int RichTextCheckBoxState(const MfsNode* node) {
    const MfsItemNode* box = asItem(node);
    return box && box->draw == checkBoxDraw ? int(box->data[1]) : 0;
}

MfsNode* RichTextNewCallbackItem(int code, intptr_t data,
                                 int (*measure)(MfsNode*, MfsRenderContext*),
                                 RichTextItemCallback callback, void* user) {
    MfsItemNode* item = newItem();
    if (!item) return nullptr;
    item->measure = measure;
    item->draw = callbackItemDraw;
    // The slot order has to match what callbackItemDraw reads back, since the slots are untyped
    // integers.
    item->data[0] = uintptr_t(code);
    item->data[1] = uintptr_t(data);
    item->data[2] = reinterpret_cast<uintptr_t>(callback);
    item->data[3] = reinterpret_cast<uintptr_t>(user);
    return item;
}

void TxtFillRectRgb(const Rect16* rect, DrawPort* port, const uint8_t* rgb) {
    if (!rect || !port || !rgb) return;
    MfsRenderContext rc{};
    rc.port = port;
    // The style holds colours plus 1, with 0 for unset, so black is stored as 1, 1, 1 and a full
    // component as 256, which needs more than a byte.
    rc.style.red = int16_t(rgb[0] + 1);
    rc.style.green = int16_t(rgb[1] + 1);
    rc.style.blue = int16_t(rgb[2] + 1);
    rc.opacity = 1.0f;
    // The brush's rectangle leaves out its right and bottom edges; the given ones are filled.
    const Rect16 covered{rect->left, rect->top, MfsClamp16(rect->right + 1),
                         MfsClamp16(rect->bottom + 1)};
    // The calls nest: the pen is pushed after the GDI section begins and popped before it ends.
    DrawPortBeginGdi(&rc);
    DrawPortPushPen(&rc);
    DrawPortFillRect(&rc, &covered);
    DrawPortPopPen();
    DrawPortEndGdi(&rc);
}
