// In-sketch text editing: the edit's life, the editor's callbacks and the tables a copy and a
// paste of references go through; reference clicks and their flying rectangle are in
// txtreference.cpp. See txtedit.h.
#include "text/txtedit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "draw/marquee.h"
#include "draw/plainport.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/mark.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/subgraph.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/numformat.h"
#include "text/richtext.h"
#include "text/txteditstate.h"
#include "tools/activity.h"
#include "tools/command.h"
#include "tools/hittest.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolsvc.h"

using txtedit::edit;
using txtedit::endReferencePress;
using txtedit::inflated;

txtedit::EditState txtedit::edit;

namespace {

constexpr int kFrameInflateX = 5;
constexpr int kFrameInflateY = 3;
constexpr int kHandleSize = 5;
constexpr int kScrollMargin = 10;

// The references of the last copied selection of an edit: the sketch it was copied in (compared,
// never read), the objects the references named (by handle, so an object deleted since no
// longer answers), and the references' numbers in the copy, so that a paste of anything else is
// not mapped through them.
struct CopyTable {
    SketchRecord* sketch = nullptr;
    std::vector<ObjRef> objects;  // by parent number - 1
    std::vector<intptr_t> refs;   // creation parameters of the copied references, in order
};
CopyTable copyTable;
bool crossSketchAlertShown = false;  // alert 127 shows once in a program run

GObj* editedObject() {
    if (edit.mode == kTxtEditNone || !ObjRefIsLive(edit.object)) return nullptr;
    return ObjRefDeref(edit.object);
}

void markGroups(uint32_t mask) {
    for (int group = 0; group < 32; ++group)
        if (mask & (1u << group)) MenuMarkGroupDirty(group);
}

TextObject* textOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

}  // namespace

Rect16 txtedit::inflated(const Rect16& r) {
    return Rect16{int16_t(r.left - kFrameInflateX), int16_t(r.top - kFrameInflateY),
                  int16_t(r.right + kFrameInflateX), int16_t(r.bottom + kFrameInflateY)};
}

namespace {

void invalidate(const Rect16& r) {
    Rect16 grown = inflated(r);
    grown.right = int16_t(grown.right + kHandleSize + 1);
    grown.bottom = int16_t(grown.bottom + kHandleSize + 1);
    SketchUnionUpdateRect(&grown);
}

// The framed value box of a parameter's caption, or null.
MfsNode* valueBoxOf(GObj* obj) {
    NodeSlot* slot = NodeSlotAt(textOf(obj)->refs, kCaptionSlotExtra);
    return slot ? slot->node : nullptr;
}

// The frame follows the laid-out tree: its height never below the minimum height (cleared once
// the text is taller).
void fitFrame(MfsEditor* e) {
    MfsNode* tree = e->tree;
    const int width = tree ? tree->width + tree->overhang : 0;
    int height = tree ? tree->top + tree->descent : 0;
    if (edit.minimumHeight > 0) {
        if (height > edit.minimumHeight)
            edit.minimumHeight = 0;
        else
            height = edit.minimumHeight;
    }
    e->frame.right = int16_t(e->frame.left + width + 1);
    e->frame.bottom = int16_t(e->frame.top + height);
    e->originX = e->frame.left;
    e->originBaseline = int16_t(e->frame.top + (tree ? tree->top : 0));
}

void onIdle(int) {
    if (SketchIdlePoll()) ViewPaintRefresh(0);
}

int onChanged(MfsEditor* e, int) {
    invalidate(e->frame);
    if (e->tree && e->tree->dirty) {
        e->renderContext.x = e->originX;
        e->renderContext.baseline = e->originBaseline;
        MfsLayoutBorrowing(&e->renderContext, e->tree);
    }
    fitFrame(e);
    if (edit.mode == kTxtEditParam) {
        // The caption's value box keeps the editor's size while the edit runs.
        if (GObj* obj = editedObject()) {
            if (MfsNode* box = valueBoxOf(obj); box && e->tree) {
                int w = 0, top = 0, descent = 0, editing = 0;
                const bool cached = RichTextValueBoxCache(box, &w, &top, &descent, &editing);
                if (!cached || !editing || w != e->tree->width || top != e->tree->top ||
                    descent != e->tree->descent) {
                    RichTextValueBoxSetEditing(box, e->tree->width, e->tree->top, e->tree->descent);
                    if (MfsNode* root = textOf(obj)->tree) MfsMarkTreeDirty(root);
                    SketchInvalidateObject(obj);
                    ObjClassRelayout(0, obj);
                    SketchInvalidateObject(obj);
                }
            }
        }
    }
    invalidate(e->frame);
    return 1;
}

void onStyle(MfsEditor*, MfsStyle*) {
    MenuMarkGroupDirty(kMenuGroupTextStyle);
}

std::vector<MfsNode*> referenceNodes(MfsNode* tree) {
    std::vector<MfsNode*> refs;
    CaptionVisitRefs(
        tree,
        [](MfsNode* node, void* user) {
            static_cast<std::vector<MfsNode*>*>(user)->push_back(node);
            return 1;
        },
        &refs);
    return refs;
}

int parentNumberOf(const MfsNode* ref) {
    return int(ref->param & kCaptionRefParentMask);
}

void setParentNumber(MfsNode* ref, int number) {
    ref->param = ref->param - parentNumberOf(ref) + number;
}

std::vector<intptr_t> paramsOf(const std::vector<MfsNode*>& refs) {
    std::vector<intptr_t> params;
    for (const MfsNode* ref : refs) params.push_back(ref->param);
    return params;
}

bool objectInSketch(const SketchRecord* sketch, const GObj* obj) {
    for (const GObj* o = sketch ? sketch->firstObject : nullptr; o; o = o->listNext)
        if (o == obj) return true;
    return false;
}

// The object a pasted reference named through the copy table, when it can be referenced here:
// the table was made in this sketch from what is pasted, and the object still exists in it.
GObj* copiedObject(const MfsNode* ref, bool tableFits) {
    const int number = parentNumberOf(ref);
    if (!tableFits || number < 1 || number > int(copyTable.objects.size())) return nullptr;
    const ObjRef handle = copyTable.objects[size_t(number - 1)];
    GObj* obj = ObjRefIsLive(handle) ? ObjRefDeref(handle) : nullptr;
    return obj && objectInSketch(edit.sketch, obj) ? obj : nullptr;
}

// The reference node becomes the plain text it shows. 0, with the node kept, when out of memory.
bool replaceByItsText(MfsNode* ref) {
    MfsNode* parent = ref->parent;
    if (!parent) return false;
    MfsWriteContext ctx{nullptr, nullptr, uint16_t(kMfsWritePlain | kMfsWriteChoicesResolved),
                        kEncodingUtf8, nullptr};
    std::string bytes(MfsWriteTemplate(ref, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(ref, bytes.data(), bytes.size(), &ctx);
    MfsNode* text = bytes.empty() ? MfsNewNode(kMfsEmpty, nullptr, 0)
                                  : MfsNewTextFromBytes(nullptr, bytes.data(),
                                                        int32_t(bytes.size()), kEncodingUtf8);
    if (!text) return false;
    MfsReplaceChild(ref, text, parent);
    MfsTreeFree(ref);
    return true;
}

// Pasted references carry parent numbers of the text they were copied from. Through the copy
// table each is numbered again in this edit's references, its object joining them; one the
// table cannot place (nothing copied, copied in another sketch, something else pasted, its
// object deleted since) becomes the plain text it showed. A paste from another sketch shows
// alert 127, once in a program run. The editor hands the parsed tree under a row of its own.
int onPasteFilter(MfsEditor*, MfsNode* parsed) {
    const std::vector<MfsNode*> refs = referenceNodes(parsed);
    if (refs.empty()) return 1;
    const bool copied = !copyTable.refs.empty() && paramsOf(refs) == copyTable.refs;
    const bool tableFits = copied && copyTable.sketch == edit.sketch;
    if (copied && !tableFits && !crossSketchAlertShown) {
        crossSketchAlertShown = true;
        AlertShowError(kAlertReferencesFromAnotherSketch, 0);
    }
    for (MfsNode* ref : refs) {
        MfsNode* parent = ref->parent;
        if (!parent) return 0;
        if (GObj* obj = edit.mode == kTxtEditText ? copiedObject(ref, tableFits) : nullptr) {
            int number = 0;
            const int n = edit.references ? ArenaCountOf(edit.references) : 0;
            for (int i = 0; i < n && !number; ++i)
                if (GObjListAt(edit.references, i) == obj) number = i + 1;
            if (!number && n < kCaptionRefParentMask && GObjListAppend(&edit.references, obj))
                number = n + 1;
            if (number) {
                setParentNumber(ref, number);
                continue;
            }
            // No room for the object in the list: the reference becomes plain text.
        }
        if (!replaceByItsText(ref)) return 0;
    }
    return 1;
}

// The copy table of the copied subtree: the objects its references name, in this sketch.
int onCopyFilter(MfsEditor*, MfsNode** subtree) {
    copyTable = CopyTable{};
    if (!subtree || !*subtree || edit.mode != kTxtEditText) return 1;
    const int n = edit.references ? ArenaCountOf(edit.references) : 0;
    const std::vector<MfsNode*> refs = referenceNodes(*subtree);
    if (refs.empty() || n == 0) return 1;
    copyTable.sketch = edit.sketch;
    for (int i = 0; i < n; ++i)
        copyTable.objects.push_back(ObjRefOf(GObjListAt(edit.references, i)));
    copyTable.refs = paramsOf(refs);
    return 1;
}

void overlayDraw(Overlay*, const Rect16*, DrawPort* port) {
    MfsEditor* e = edit.editor;
    if (!e || !port) return;
    if (edit.mode == kTxtEditText) {
        const Rect16 frame = inflated(e->frame);
        const RECT r = {frame.left, frame.top, frame.right, frame.bottom};
        MarqueeDrawWithGrip(&r, port, 1);
        // Each reference shows a translucent marquee around its box.
        if (e->tree && !e->tree->dirty) {
            for (const MfsNode* ref : referenceNodes(e->tree)) {
                Rect16 box = {0, int16_t(-ref->top), int16_t(ref->width), int16_t(ref->descent)};
                if (!TextNodeFindPath(e->tree, ref, &box)) continue;
                Rect16 screen = {
                    MfsClamp16(box.left + e->originX), MfsClamp16(box.top + e->originBaseline),
                    MfsClamp16(box.right + e->originX), MfsClamp16(box.bottom + e->originBaseline)};
                MarqueeDrawTranslucent(&screen, port, 0);
            }
        }
    }
    DrawPort* saved = e->renderContext.port;
    e->renderContext.port = port;
    MfsEditorDraw(e);
    e->renderContext.port = saved;
}

bool treeEmpty(MfsNode* tree) {
    if (!tree) return true;
    MfsRecountTree(tree);
    return tree->caretCount == 0;
}

// The two trees write the same markup.
bool sameMarkup(MfsNode* a, MfsNode* b) {
    if (!a || !b) return a == b;
    MfsWriteContext ctx{nullptr, nullptr, 0, 8, nullptr};
    const size_t na = MfsWriteTemplate(a, nullptr, 0, &ctx);
    const size_t nb = MfsWriteTemplate(b, nullptr, 0, &ctx);
    if (na != nb) return false;
    std::u16string sa(na, u'\0'), sb(nb, u'\0');
    MfsWriteTemplate(a, sa.data(), na, &ctx);
    MfsWriteTemplate(b, sb.data(), nb, &ctx);
    return sa == sb;
}

// The edited tree, normalised, says what the original says once normalised too (a one-row
// column without wrapping reads as its row): the edit changed nothing.
bool sameAsNormalised(MfsNode* tree, MfsNode* original, const MfsStyle* style) {
    if (sameMarkup(tree, original)) return true;
    MfsNode* copy = original ? MfsCopyTree(original) : nullptr;
    if (!copy) return false;
    copy = MfsNormalize(copy, style);
    const bool same = sameMarkup(tree, copy);
    MfsTreeFree(copy);
    return same;
}

int wrapOf(MfsNode* tree) {
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(tree));
    return column ? column->wrapWidth : -1;
}

// The width the edit gave the text for typing goes back to the text's own unless the user
// dragged it.
void restoreWrap(MfsNode** tree) {
    if (wrapOf(*tree) != edit.editWrap) return;
    if (edit.originalWrap == -1) {
        MfsNode* column = MfsFindColumn(*tree);
        if (column && MfsChildCount(column) == 1) MfsColumnToRow(tree);
    } else {
        MfsSetWrapWidth(tree, edit.originalWrap, 1);
    }
}

// The references the committed tree no longer shows leave the edit's list, in place (nothing is
// allocated), and the reference nodes are numbered again in the list that remains.
void dropUnusedReferences(MfsNode* tree) {
    const int n = edit.references ? ArenaCountOf(edit.references) : 0;
    if (n == 0) return;
    const std::vector<MfsNode*> refs = referenceNodes(tree);
    std::vector<int> number(size_t(n) + 1, 0);
    for (const MfsNode* ref : refs)
        if (const int k = parentNumberOf(ref); k >= 1 && k <= n) number[size_t(k)] = 1;
    uint32_t* items = ArenaItems(edit.references);
    int kept = 0;
    for (int k = 1; k <= n; ++k) {
        if (!number[size_t(k)]) continue;
        items[kept] = items[k - 1];
        number[size_t(k)] = ++kept;
    }
    if (kept == 0) {
        ArenaFree(&edit.references);  // a text without references has no parents
        return;
    }
    ArenaSetCount(edit.references, uint32_t(kept));
    for (MfsNode* ref : refs)
        if (const int k = parentNumberOf(ref); k >= 1 && k <= n)
            setParentNumber(ref, number[size_t(k)]);
}

// A new text with references becomes a dynamic text whose parents they are, placed after them.
void adoptReferences(GObj* obj) {
    ArenaList parents = edit.references;
    edit.references = 0;
    if (!parents || ArenaCountOf(parents) == 0 || !GObjSetParents(obj, parents)) {
        ArenaFree(&parents);
        return;
    }
    obj->constraint = kRowDynamicText;
    obj->genus = ConstraintTable[kRowDynamicText].genus;
    GObjMoveAfterParents(obj);
    TextObject* t = textOf(obj);
    NodeSlotList* refs = nullptr;
    CaptionRebuildRefList(ArenaCountOf(obj->parents), &refs, t->tree);
    NodeSlotListFree(t->refs);
    t->refs = refs;
    CaptionRefreshRefs(obj);
}

// References whose object is gone (marks of the edit whose record could not be made) become the
// text they showed, or go when even that cannot be made: the text never names a lost object.
void dropGoneReferences(MfsNode* tree) {
    const int n = ArenaCountOf(edit.references);
    for (MfsNode* ref : referenceNodes(tree)) {
        const int k = parentNumberOf(ref);
        if (k < 1 || k > n || ObjRefIsLive(ArenaItemAt(edit.references, k - 1))) continue;
        if (replaceByItsText(ref)) continue;
        if (MfsNode* parent = ref->parent) {
            MfsReplaceChild(ref, nullptr, parent);
            MfsTreeFree(ref);
        }
    }
}

// The style common to the whole text over the object's own (the attributes the text leaves open
// stay the object's), and its colour as the object's colour.
void wholeTextStyle(GObj* obj, MfsNode* tree, MfsRenderContext* rc, MfsStyle* style,
                    uint32_t* colour) {
    *style = textOf(obj)->style;
    *colour = obj->colour;
    MfsStyle common{};
    MfsRecountTree(tree);
    MfsCommonStyle(tree, rc, 0, tree->caretCount, &common);
    for (int16_t MfsStyle::*field :
         {&MfsStyle::font, &MfsStyle::size, &MfsStyle::bold, &MfsStyle::italic,
          &MfsStyle::underline, &MfsStyle::overMark, &MfsStyle::width, &MfsStyle::red,
          &MfsStyle::green, &MfsStyle::blue, &MfsStyle::steps})
        if (common.*field != 0) style->*field = common.*field;
    if (common.red > 0 && common.green > 0 && common.blue > 0)
        *colour = uint32_t(common.red - 1) | uint32_t(common.green - 1) << 8 |
                  uint32_t(common.blue - 1) << 16;
}

// Commits a text edit: the new tree replaces the object's as one undoable change.
void commitText(GObj* obj, MfsNode* tree, MfsRenderContext* rc) {
    TextObject* t = textOf(obj);
    if (tree) dropGoneReferences(tree);
    restoreWrap(&tree);
    tree = MfsNormalize(tree, &rc->style);
    MfsMarkTreeDirty(tree);
    MfsLayoutBorrowing(rc, tree);
    GObjSetHidden(obj, edit.savedHidden, 0);
    if (treeEmpty(tree)) {
        MfsTreeFree(tree);
        if (edit.isNew) {
            SelRemoveBySearch(obj);
            SketchInvalidateObject(obj);
            GObjDestroy(obj, 1, 1);
        } else {
            SelClearSelection();
            SelAddObject(obj);
            if (!CmdDeleteSelected()) SketchInvalidateObject(obj);
        }
        return;
    }
    dropUnusedReferences(tree);
    MfsStyle style{};
    uint32_t colour = 0;
    wholeTextStyle(obj, tree, rc, &style, &colour);
    if (edit.isNew) {
        MfsTreeFree(t->tree);
        t->tree = tree;
        t->style = style;
        obj->colour = colour;
        adoptReferences(obj);
        ObjClassRelayout(0, obj);
        obj->chainNext = nullptr;
        const UndoDescriptor d = {kUndoActionConstruct, -1, 0, nullptr};
        UndoRecordObjectList(&d, obj, 0);
    } else if (sameAsNormalised(tree, t->tree, &rc->style)) {
        // Nothing changed: no undo step.
        MfsTreeFree(tree);
    } else {
        // The references of the edit become the text's parents.
        ArenaList parents = edit.references;
        edit.references = 0;
        const int parentCount = parents ? ArenaCountOf(parents) : 0;
        NodeSlotList* refs = nullptr;
        CaptionRebuildRefList(parentCount, &refs, tree);
        if (!CaptionRecordTextEditStyled(tree, parents, refs, 0, &style, colour, obj)) {
            MfsTreeFree(tree);
            ArenaFree(&parents);
            NodeSlotListFree(refs);
        }
    }
    ObjClassRelayout(0, obj);
    SelClearSelection();
    SelAddObject(obj);
    SketchInvalidateObject(obj);
}

// Ends a value edit: the value box shows the number again; with commit the typed text becomes
// the parameter's value (a text that does not read as a number beeps and keeps the old one).
void commitParam(GObj* obj, MfsNode* tree, int commit) {
    if (MfsNode* box = valueBoxOf(obj)) {
        RichTextValueBoxEndEdit(box);
        // The box's change reaches the caption's root, so that its relayout measures it.
        if (MfsNode* root = textOf(obj)->tree) MfsMarkTreeDirty(root);
    }
    if (commit && tree) {
        if (CalcParamFromEditText(obj, tree) < 0) MessageBeep(0);
        tree = nullptr;
    }
    MfsTreeFree(tree);
    SketchInvalidateObject(obj);
    ObjClassRelayout(0, obj);
    SketchInvalidateObject(obj);
    SelClearSelection();
    SelAddObject(obj);
}

void onEnd(MfsEditor* e, int commit) {
    if (edit.editor != e) return;
    endReferencePress();
    if (edit.mode == kTxtEditText) MarkClear(kMarkFlagReferable);
    invalidate(e->frame);
    OverlayRemove(&edit.overlay);
    GObj* obj = editedObject();
    MfsNode* tree = e->tree;
    e->tree = nullptr;
    if (edit.sketch && edit.sketch->textEditor == e) edit.sketch->textEditor = nullptr;
    const int mode = edit.mode;
    edit.mode = kTxtEditNone;
    edit.editor = nullptr;
    edit.pendingHigh = 0;
    ActivityWord &= ~kActivityTextEdit;
    // The marks that reference clicks made are one undo step, before the text's own.
    if (edit.newMarks) BatchCommit(&edit.newMarks);
    if (mode == kTxtEditText && obj) {
        // A text edit always commits.
        commitText(obj, tree, &e->renderContext);
        if (CommandBarVisible(kBarFormat)) UiShowFormatBar(0);
    } else if (mode == kTxtEditParam && obj) {
        commitParam(obj, tree, commit);
    } else {
        MfsTreeFree(tree);
    }
    ArenaFree(&edit.references);
    markGroups((1u << kMenuGroupSelection) | (1u << 5) | (1u << 6) | (1u << 7) |
               (1u << kMenuGroupTextStyle));
    edit.object = ObjRef{};
    edit.sketch = nullptr;
}

// Marks what a click may reference during the edit (kMarkFlagReferable): every object whose class
// gives reference markup, but the edited text and whatever depends on it, whose reference would
// make the text its own ancestor. The list is in dependency order, so one pass finds them all.
void markReferable(GObj* edited) {
    const uint32_t below = GraphNewGeneration();
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        bool dependent = o == edited;
        const int n = ArenaCountOf(o->parents);
        for (int i = 0; i < n && !dependent; ++i) {
            const GObj* parent = GObjListAt(o->parents, i);
            dependent = parent && parent->visitMark == below;
        }
        if (dependent)
            o->visitMark = below;
        else if (CaptionCanRef(o))
            MarkSetSlot(kMarkFlagReferable, o, nullptr, 0);
    }
}

const MfsEditorCallbacks kCallbacks = {onIdle,        onChanged,    onStyle,
                                       onPasteFilter, onCopyFilter, onEnd};

}  // namespace

int TxtEditMode() {
    return edit.mode;
}

GObj* TxtEditedObject() {
    return editedObject();
}

int TxtIsStyledEditing() {
    return edit.mode == kTxtEditText ? 1 : 0;
}

namespace {

// Ends a running edit before another begins: one edit at a time.
void endRunning(SketchRecord* sketch) {
    if (!sketch->textEditor) return;
    MfsEditor* old = sketch->textEditor;
    sketch->textEditor = nullptr;
    MfsEditorFree(old, 1);
}

// Starts the editor of the edit in the sketch: the slot, the activity, the overlay.
void attach(SketchRecord* sketch, GObj* obj, MfsEditor* e) {
    edit.editor = e;
    edit.object = ObjRefOf(obj);
    edit.sketch = sketch;
    edit.pendingHigh = 0;
    SelClearSelection();
    sketch->textEditor = e;
    ActivityWord |= kActivityTextEdit;
    if (sketch->doc) sketch->doc->modified = 1;
    OverlayPush(&edit.overlay, overlayDraw);
    onChanged(e, 0);
    SketchStartActivityTick(sketch);
    // The edit marks the document modified, so the rows that read that state (Save) follow.
    markGroups((1u << kMenuGroupSelection) | (1u << kMenuGroupModified) | (1u << 5) | (1u << 6) |
               (1u << 7));
}

// Mode 1: the parameter's value as a one-run text over its caption's value box.
// A new editor of tree for the edit mode, with this module's callbacks; null, with the tree freed
// and no edit running, when it cannot be made.
MfsEditor* newEditor(MfsNode* tree, const MfsRenderContext* rc, const Rect16* frame, int mode,
                     int minimumHeight) {
    const MfsEditorCallbacks* previous = MfsEditorSetDefaultCallbacks(&kCallbacks);
    edit.mode = mode;
    edit.minimumHeight = minimumHeight;
    MfsEditor* e = MfsEditorNew(tree, rc, frame);
    MfsEditorSetDefaultCallbacks(previous);
    if (!e) {
        edit.mode = kTxtEditNone;
        MfsTreeFree(tree);
    }
    return e;
}

int beginParam(SketchRecord* sketch, GObj* obj) {
    if (!CalcIsParameter(obj)) return 100;
    MfsNode* box = valueBoxOf(obj);
    Rect16 field{};
    if (!box || box->dirty || !TextObjRefBounds(kCaptionSlotExtra, obj, &field)) return 100;
    endRunning(sketch);
    MfsNode* tree = CalcParamEditText(obj);
    if (!tree) return 100;
    MfsRenderContext rc{};
    DrawPort* view = nullptr;
    if (UiCurrentViewDrawCtx(&view)) rc.port = view;
    rc.style = textOf(obj)->style;
    rc.opacity = 1.0f;
    MfsLayoutBorrowing(&rc, tree);
    const Rect16 frame = {int16_t(field.left + kFrameInflateX), int16_t(field.top + kFrameInflateY),
                          int16_t(field.right - kFrameInflateX),
                          int16_t(field.bottom - kFrameInflateY)};
    edit.isNew = 0;
    MfsEditor* e = newEditor(tree, &rc, &frame, kTxtEditParam, 0);
    if (!e) return 101;
    attach(sketch, obj, e);
    return 0;
}

}  // namespace

int TxtBeginEditBody(GObj* obj, int minimumHeight, int isNew, int mode) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || !obj) return 100;
    if (sketch->textEditor && editedObject() == obj) return 0;
    if (mode == kTxtEditParam) return beginParam(sketch, obj);
    if (mode != kTxtEditText || obj->objClass != kClassText) return 100;
    TextObject* t = textOf(obj);
    if (!t->tree) return 100;
    endRunning(sketch);
    ArenaList references = 0;
    if (obj->parents && !ArenaDuplicate(obj->parents, &references)) return 100;
    MfsNode* tree = MfsCopyTree(t->tree);
    if (!tree) {
        ArenaFree(&references);
        return 100;
    }
    MfsRenderContext rc{};
    DrawPort* view = nullptr;
    if (UiCurrentViewDrawCtx(&view)) rc.port = view;
    rc.style = t->style;
    rc.opacity = 1.0f;
    MfsMarkTreeDirty(tree);
    MfsLayoutBorrowing(&rc, tree);
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(tree));
    edit.originalWrap = column ? column->wrapWidth : -1;
    if (!column || column->wrapWidth == 0) {
        MfsSetWrapWidth(&tree, std::max(tree->width + tree->overhang + 5, 20), 1);
    } else if (!isNew && column->rowCount + 1 < 2 && column->wrapWidth > 0) {
        MfsSetWrapWidth(&tree, column->wrapWidth + 220, column->wrapMode);
    }
    MfsMarkTreeDirty(tree);
    MfsLayoutBorrowing(&rc, tree);
    edit.editWrap = wrapOf(tree);
    int mx = 0, my = 0;
    CaptionTextMargins(obj, &mx, &my);
    Rect16 frame{};
    frame.left = int16_t(obj->bounds.left + mx);
    frame.top = int16_t(obj->bounds.top + my);
    frame.right = int16_t(frame.left + tree->width + tree->overhang + 1);
    frame.bottom = int16_t(frame.top + std::max(tree->top + tree->descent, minimumHeight));
    MfsEditor* e = newEditor(tree, &rc, &frame, mode, minimumHeight);
    if (!e) {
        ArenaFree(&references);
        return 101;
    }
    edit.references = references;
    edit.isNew = isNew;
    edit.savedHidden = obj->hidden;
    GObjSetHidden(obj, 4, 0);
    // The text palette comes with the edit when the sketch's option asks for it.
    if (const DocSettingsBlock* settings = SketchCurrentSettings();
        settings && settings->textPaletteOnEdit) {
        MenuMarkGroupDirty(kMenuGroupTextPalette);
        UiShowFormatBar(1);
    }
    attach(sketch, obj, e);
    markReferable(obj);
    return 0;
}

MfsNode* TxtEditorFreeBody(MfsEditor* editor, int commit) {
    if (!editor) return nullptr;
    if (CurrentSketch && CurrentSketch->textEditor == editor) CurrentSketch->textEditor = nullptr;
    if (edit.sketch && edit.sketch->textEditor == editor) edit.sketch->textEditor = nullptr;
    MfsNode* tree = MfsEditorFreeBody(editor, commit);
    ActivityWord &= ~kActivityTextEdit;
    return tree;
}

int TxtFrameBox(MfsEditor* editor, Rect16* box) {
    if (!editor) return 0;
    if (box) *box = inflated(editor->frame);
    return 1;
}

int TxtHitTestFrame(Point16 point, int* onHandle) {
    if (onHandle) *onHandle = 0;
    MfsEditor* e = edit.editor;
    if (!e) return 0;
    const Rect16 frame = inflated(e->frame);
    const Rect16 handle = {frame.right, int16_t(frame.bottom - 2), int16_t(frame.right + 5),
                           int16_t(frame.bottom + 3)};
    if (Rect16ContainsPoint(&handle, point)) {
        if (onHandle) *onHandle = 1;
        return 1;
    }
    return Rect16ContainsPoint(&frame, point) ? 1 : 0;
}

void TxtEditorClickBody(MfsEditor* editor, Point16 point, int modifiers) {
    if (!editor) return;
    int onHandle = 0;
    if (editor == edit.editor && TxtHitTestFrame(point, &onHandle) && onHandle) {
        MfsEditorDragWidth(editor, point.x);
        return;
    }
    MfsEditorMouseSelect(editor, point, (modifiers & 0x02) ? 1 : 0);
}

int TxtEditorTrack(GObj*, const int16_t* point, int, int code, void*, int* cursor) {
    MfsEditor* e = edit.editor;
    if (cursor) *cursor = 12;
    if (!e || !point) return 0;
    const Point16 p = {point[0], point[1]};
    switch (code) {
        case kTrackCodeMove:
            MfsEditorMouseMove(e, p);
            return 1;
        case kTrackCodeRelease:
            MfsEditorMouseUp(e, p);
            return 0;
        case kTrackCodeCancel:
            MfsEditorMouseUp(e, p);
            return 0;
        default:
            return 1;
    }
}

void TxtScrollCaretIntoView() {
    MfsEditor* e = edit.editor;
    SketchRecord* s = edit.sketch;
    if (!e || !s || e->selStart != e->selEnd) return;
    Rect16 caret = MfsEditorCaretRect(e);
    caret = Rect16{int16_t(caret.left - kScrollMargin), int16_t(caret.top - kScrollMargin),
                   int16_t(caret.right + kScrollMargin), int16_t(caret.bottom + kScrollMargin)};
    const Rect16 w = s->window;
    if (w.right <= w.left || w.bottom <= w.top) return;
    int dx = 0, dy = 0;
    if (caret.right > w.right) dx = caret.right - w.right;
    if (caret.left < w.left + dx) dx = caret.left - w.left;
    if (caret.bottom > w.bottom) dy = caret.bottom - w.bottom;
    if (caret.top < w.top + dy) dy = caret.top - w.top;
    if (dx || dy) UiSetSketchTopLeft(Point16{int16_t(w.left + dx), int16_t(w.top + dy)});
}

void TxtTabNext(int key, int shift) {
    MfsEditor* e = edit.editor;
    if (!e) return;
    if (edit.mode == kTxtEditParam && (key == 1 || key == 8 || key == 9)) {
        GObj* param = editedObject();
        SketchRecord* sketch = edit.sketch;
        TxtEditorFreeBody(e, key != 1);
        if (key != 9 || !param || !sketch) return;
        GObj* next = TxtNextParameter(param, shift);
        if (!next || next == param) return;
        SelClearSelection();
        SelAddObject(next);
        TxtEditSelected();
        return;
    }
    if (key == 1) {
        TxtEditorFreeBody(e, 1);
        return;
    }
    MfsEditKey(e, key, shift);
    TxtScrollCaretIntoView();
}

void TxtInsertText(const char16_t* text, int length) {
    if (!edit.editor) return;
    if (edit.mode == kTxtEditParam && length == 1) {
        char16_t c = text[0];
        if (LabelMapTypedChar(&c)) {
            MfsEditorInsertText(1, &c, edit.editor);
            TxtScrollCaretIntoView();
            return;
        }
    }
    MfsEditorInsertText(length, text, edit.editor);
    TxtScrollCaretIntoView();
}

void TxtTypeChar(char16_t c) {
    if (!edit.editor) return;
    if (c >= 0xD800 && c <= 0xDBFF) {
        edit.pendingHigh = c;
        return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (!edit.pendingHigh) return;  // a lone low half is dropped
        const char16_t pair[2] = {edit.pendingHigh, c};
        edit.pendingHigh = 0;
        TxtInsertText(pair, 2);
        return;
    }
    edit.pendingHigh = 0;
    TxtInsertText(&c, 1);
}

MfsEditor* TxtEditEditor() {
    return edit.editor;
}

void TxtToggleStyleAttr(int value, int attribute, int extra) {
    if (attribute < 0 || attribute >= int(sizeof(MfsStyle) / sizeof(int16_t))) return;
    MfsStyle current{};
    if (!TxtGetCurrentTextStyle(&current)) return;
    auto* words = reinterpret_cast<int16_t*>(&current);
    MfsStyle change{};
    auto* set = reinterpret_cast<int16_t*>(&change);
    set[attribute] = int16_t(words[attribute] == value ? 1 : value);
    TxtApplyStyle(&change, extra, 0);
}

int TxtNotationCommand(int command, int shift) {
    MfsEditor* e = edit.editor;
    if (!e) return 0;
    static constexpr int kOverMarkAttribute = 5;
    static constexpr int kCodes[12] = {
        kMfsKeyFraction,      kMfsKeyRadical,       kMfsKeySuperscript,   kMfsKeySubscript,
        kMfsKeyParens,        kMfsKeySquare,        kMfsKeyCurly,         kMfsKeyBars,
        kMfsKeySymbol + 0xD0, kMfsKeySymbol + 0x70, kMfsKeySymbol + 0x40, kMfsKeySymbol + 0xB0};
    if (command >= 32800 && command <= 32803) {
        if (!TxtIsStyledEditing()) return 0;
        TxtToggleStyleAttr(command - 32800 + 2, kOverMarkAttribute, shift);
        return 1;
    }
    if (command < 32804 || command > 32815) return 0;
    MfsEditKey(e, kCodes[command - 32804], shift);
    TxtScrollCaretIntoView();
    return 1;
}

int TxtEditSelected() {
    SketchRecord* s = CurrentSketch;
    if (!s || s->textEditor) return 0;
    GObj* last = nullptr;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) last = o;
    if (!last || !CalcIsParameter(last) || last->hidden != 0 || !valueBoxOf(last)) return 0;
    if (TxtBeginEditBody(last, 0, 0, kTxtEditParam) != 0 || !edit.editor) return 0;
    MfsEditKey(edit.editor, 10, 0);
    return 1;
}

namespace {

// The value field of an eligible parameter: shown, with a value box meeting the window.
bool tabField(GObj* obj, const Rect16& window, Rect16* field) {
    if (!obj->defined || obj->hidden != 0 || !CalcIsParameter(obj) || !valueBoxOf(obj))
        return false;
    if (!TextObjRefBounds(kCaptionSlotExtra, obj, field)) return false;
    return field->right >= window.left && field->left <= window.right &&
           field->bottom >= window.top && field->top <= window.bottom;
}

// The distance key between two value fields: the larger of the horizontal and the vertical
// distance (the gap when apart, the difference of the left or top edges when they overlap).
int tabDistance(const Rect16& a, const Rect16& b) {
    const auto axis = [](int a0, int a1, int b0, int b1) {
        if (a1 < b0) return b0 - a1;
        if (b1 < a0) return a0 - b1;
        return std::abs(a0 - b0);
    };
    return std::max(axis(a.left, a.right, b.left, b.right), axis(a.top, a.bottom, b.top, b.bottom));
}

}  // namespace

GObj* TxtNextParameter(GObj* from, int backwards) {
    SketchRecord* s = CurrentSketch;
    if (!s) return nullptr;
    struct Entry {
        GObj* obj;
        Rect16 field;
    };
    std::vector<Entry> pool;
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        Rect16 f{};
        if (tabField(o, s->window, &f)) pool.push_back({o, f});
    }
    if (pool.empty()) return nullptr;
    // Each pick is the nearest to the previous; the first the nearest to the window's corner.
    std::vector<Entry> order;
    while (!pool.empty()) {
        size_t best = 0;
        int bestKey = 0;
        for (size_t i = 0; i < pool.size(); ++i) {
            const Rect16& f = pool[i].field;
            const int key = order.empty() ? f.left + f.top - s->window.left - s->window.top
                                          : tabDistance(order.back().field, f);
            const Rect16& b = pool[best].field;
            if (i == 0 || key < bestKey ||
                (key == bestKey && (f.left < b.left || (f.left == b.left && f.top < b.top)))) {
                best = i;
                bestKey = key;
            }
        }
        order.push_back(pool[best]);
        pool.erase(pool.begin() + long(best));
    }
    const size_t n = order.size();
    for (size_t i = 0; i < n; ++i)
        if (order[i].obj == from) return order[backwards ? (i + n - 1) % n : (i + 1) % n].obj;
    return order[0].obj;
}

const Overlay* TxtEditOverlay() {
    return &edit.overlay;
}

void TxtEditRestart() {
    GObj* obj = editedObject();
    MfsEditor* e = edit.editor;
    if (!obj || !e || edit.mode != kTxtEditParam) return;
    TxtEditorFreeBody(e, 0);
    ObjClassRelayout(0, obj);
    if (TxtBeginEditBody(obj, 0, 0, kTxtEditParam) == 0 && edit.editor)
        MfsEditKey(edit.editor, 10, 0);
}
