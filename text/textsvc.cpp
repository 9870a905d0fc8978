// Forwarders of the formatted-text services and their interim defaults; see textsvc.h.
#include "text/textsvc.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "docfile/pickle.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/gobj.h"
#include "kernel/objchange.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "text/balloon.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/labelplace.h"
#include "text/mfseditor.h"
#include "text/mfsnode.h"
#include "text/mfsstyle.h"
#include "text/numformat.h"
#include "text/objmark.h"
#include "text/txtedit.h"
#include "tools/editcmd.h"
#include "tools/toolsvc.h"

namespace {

// Clears *caret before looking at the editor, so a null editor gives the caller an all-zero record
// (bare caret at 0, hidden, not blinking) instead of stale values. A null caret is ignored.
void mfsEditorCaretGet(MfsEditor* editor, MfsEditorCaret* caret) {
    if (!caret) return;
    *caret = MfsEditorCaret{};
    if (!editor) return;
    *caret = MfsEditorCaret{editor->selStart, editor->selEnd,      editor->caretShown,
                            editor->caretTop, editor->caretBottom, editor->blinkDeadline};
}
// Writes back the six fields that mfsEditorCaretGet reads. The values are stored as given, with no
// clamping and no redraw, so the caller must keep selStart at or below selEnd and within the text.
void mfsEditorCaretSet(MfsEditor* editor, const MfsEditorCaret* caret) {
    if (!editor || !caret) return;
    editor->selStart = caret->selStart;
    editor->selEnd = caret->selEnd;
    editor->caretShown = caret->caretShown;
    editor->caretTop = caret->caretTop;
    editor->caretBottom = caret->caretBottom;
    editor->blinkDeadline = caret->blinkDeadline;
}

// The record's entry keeps no result; callers that need it call TxtBeginEditBody.
void txtBeginEdit(GObj* obj, int minimumHeight, int isNew, int mode) {
    TxtBeginEditBody(obj, minimumHeight, isNew, mode);
}

// The reference of a dynamic text under the point, by its index.
int captionRowHit(GObj* caption, Point16 point, int* row) {
    // The object found for the row is dropped and only the index passes on. On a miss *row stays
    // untouched, so a caller may read it only after a result of 1.
    GObj* object = nullptr;
    int index = 0;
    if (!CaptionRowsOfKind87(caption, point, &object, &index)) return 0;
    if (row) *row = index;
    return 1;
}

// The stored label record through the label code.
int labelPickle(PickleContext* ctx) {
    return LabelPickle(ctx);
}
// One automatic-label counter (selector 0 ... 20) or, for selector 21, the whole block of the
// older format, of the sketch on the context's object side, made current for the call.
int labelCounterPickle(PickleContext* ctx) {
    // The side tagged as object carries the sketch in its base, whether the context reads or
    // writes. If the source is not tagged so, the destination is taken without a further test.
    const PickleSide& objectSide =
        ctx->source.kind == kPickleSideObject ? ctx->source : ctx->destination;
    SketchRecord* previous = nullptr;
    // The pickling routines work on the current sketch, which need not be the one in the context,
    // so it is switched here and the old one kept in previous.
    SketchSetCurrent(static_cast<SketchRecord*>(objectSide.base), &previous);
    const int slot = ctx->destination.selector;
    // Slots 0 to 20 are single counters; 21 equals kLabelCounterCount, one past the last slot, so
    // it cannot collide with a real counter.
    const int rc = slot == 21 ? LabelCountersPickle(ctx) : LabelCounterPickle(ctx, slot);
    // Restored before rc is returned, on success and failure alike. A return added between the two
    // switches would leave the wrong sketch current.
    SketchSetCurrent(previous, nullptr);
    return rc;
}

// Designated initialisers must follow the member order of TextServices, so a new service goes at
// the same place in both. An entry left out is null, and apart from LabelCounterPickle the
// forwarders call their entry without testing it.
const TextServices kDefault = {
    .BalloonFree = BalloonFreeNow,
    .BalloonTickAll = BalloonCloseAll,
    .BalloonTimerTick = BalloonTick,
    .CaptionTextEditUndo = CaptionTextEditUndoBody,
    .CaptionResizeUndo = CaptionResizeUndoBody,
    .CaptionUndoFree = CaptionUndoFreeBody,
    .DescrObjectMarkup = DescrObjectMarkupBody,
    .LabelAutoName = LabelAutoNameBody,
    .LabelAutoShowPoint = LabelAutoShowPointBody,
    .LabelBuild = LabelBuildBody,
    .LabelComputeAnchor = LabelComputeAnchorBody,
    .LabelDescribe = LabelDescribeBody,
    .LabelGetNameAndText = LabelGetNameAndTextBody,
    .LabelGetRect = LabelGetRectBody,
    .LabelGetText = LabelGetTextBody,
    .LabelInitObject = LabelInitObjectBody,
    .LabelInvalidate = LabelInvalidateBody,
    .LabelIsShown = LabelIsShownBody,
    .LabelLoadAlphabets = LabelLoadAlphabetsBody,
    .LabelPaint = LabelPaintBody,
    .LabelPropagateChange = LabelPropagateChangeBody,
    .LabelTextFree = LabelTextFreeBody,
    .MfsEditorBlink = MfsEditorBlinkBody,
    .MfsEditorCaretGet = mfsEditorCaretGet,
    .MfsEditorCaretSet = mfsEditorCaretSet,
    .MfsEditorFrameBox = TxtFrameBox,
    .MfsEditorFree = TxtEditorFreeBody,
    .MfsEditorUndo = MfsEditorUndoBody,
    .MfsFreeTree = MfsTreeFree,
    .NumFormatValue = NumFormatDouble,
    .SegMarkDataEqual = MarkStateEqualBody,
    .TxtBeginEdit = txtBeginEdit,
    .CaptionRowHit = captionRowHit,
    .LabelDragBegin = LabelDragBeginBody,
    .LabelDragMove = LabelDragMoveBody,
    .LabelDragEnd = LabelDragEndBody,
    .CaptionNewAtPoint = CaptionNewAtPointBody,
    .TxtEditorClick = TxtEditorClickBody,
    .LabelPickle = labelPickle,
    .LabelCounterPickle = labelCounterPickle,
    .BalloonTrackMouse = BalloonMouse,
    .BalloonContextMenu = BalloonMenu,
    .BalloonHitTest = BalloonFind,
};

// Never null: it starts at the default, and TextServicesInstall turns null into the default. The
// forwarders rely on this. Only the pointer is kept, so an installed record must live until
// another takes its place.
const TextServices* current = &kDefault;

}  // namespace

// Returns the default whatever is installed, so a caller can copy it and replace single entries.
const TextServices* TextServicesDefault() {
    return &kDefault;
}

// Installations nest when each caller hands the returned pointer back: installing A returns the
// default, installing B then returns A, and installing A again undoes B. The result is never null.
const TextServices* TextServicesInstall(const TextServices* services) {
    const TextServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

// Like the forwarders below, this reads current at each call, so a newly installed record takes
// effect from the next call on.
void BalloonTickAll(int mode) {
    current->BalloonTickAll(mode);
}
void BalloonFree(InfoBalloon* balloon) {
    current->BalloonFree(balloon);
}
int BalloonTimerTick() {
    return current->BalloonTimerTick();
}
int BalloonTrackMouse(Point16 point, int event, GObj* obj, int* cursor) {
    return current->BalloonTrackMouse(point, event, obj, cursor);
}
int BalloonContextMenu(Point16 point, int run) {
    return current->BalloonContextMenu(point, run);
}
InfoBalloon* BalloonHitTest(Point16 point, void** link) {
    return current->BalloonHitTest(point, link);
}
void CaptionTextEditUndo(void* payload) {
    current->CaptionTextEditUndo(payload);
}
void CaptionResizeUndo(void* payload) {
    current->CaptionResizeUndo(payload);
}
void CaptionUndoFree(void* payload) {
    current->CaptionUndoFree(payload);
}
MfsNode* DescrObjectMarkup(GObj* obj) {
    return current->DescrObjectMarkup(obj);
}
int LabelAutoName(GObj* obj) {
    return current->LabelAutoName(obj);
}
void LabelAutoShowPoint(GObj* obj) {
    current->LabelAutoShowPoint(obj);
}
int LabelBuild(GObj* obj, int level, const char16_t* text, int propagate, int derived) {
    return current->LabelBuild(obj, level, text, propagate, derived);
}
void LabelComputeAnchor(GObj* obj) {
    current->LabelComputeAnchor(obj);
}
int LabelDescribe(GObj* obj) {
    return current->LabelDescribe(obj);
}
int LabelGetNameAndText(char16_t* out, GObj* obj, int form, int level, int capacity,
                        int terminate) {
    return current->LabelGetNameAndText(out, obj, form, level, capacity, terminate);
}
int LabelGetRect(GObj* obj, Rect16* rect) {
    return current->LabelGetRect(obj, rect);
}
const char16_t* LabelGetText(GObj* obj, int level, int* length) {
    return current->LabelGetText(obj, level, length);
}
void LabelInitObject(GObj* obj) {
    current->LabelInitObject(obj);
}
void LabelInvalidate(GObj* obj) {
    current->LabelInvalidate(obj);
}
int LabelIsShown(GObj* obj) {
    return current->LabelIsShown(obj);
}
void LabelLoadAlphabets(SketchRecord* sketch) {
    current->LabelLoadAlphabets(sketch);
}
void LabelPaint(GObj* obj, DrawPort* port) {
    current->LabelPaint(obj, port);
}
// This has no entry of its own in the record; it compares the installed painter with the default
// one. A record that replaces LabelPaint gets no preparation, while one that changes only other
// entries still gets it.
void LabelPaintPrepare(GObj* obj, DrawPort* port) {
    // A replaced painting service does its own work when it paints.
    if (current->LabelPaint == LabelPaintBody) LabelPaintPrepareBody(obj, port);
}
void LabelPropagateChange(GObj* obj) {
    current->LabelPropagateChange(obj);
}
void LabelTextFree(LabelText* label) {
    current->LabelTextFree(label);
}
void MfsEditorBlink(MfsEditor* editor) {
    current->MfsEditorBlink(editor);
}
void MfsEditorCaretGet(MfsEditor* editor, MfsEditorCaret* caret) {
    current->MfsEditorCaretGet(editor, caret);
}
void MfsEditorCaretSet(MfsEditor* editor, const MfsEditorCaret* caret) {
    current->MfsEditorCaretSet(editor, caret);
}
// The default entry clears the sketch's textEditor pointer before it ends the editor, so code that
// runs during the commit no longer finds the editor through the sketch.
MfsNode* MfsEditorFree(MfsEditor* editor, int commit) {
    return current->MfsEditorFree(editor, commit);
}
int MfsEditorFrameBox(MfsEditor* editor, Rect16* box) {
    return current->MfsEditorFrameBox(editor, box);
}
void MfsEditorUndo(MfsEditor* editor, int isRedo) {
    current->MfsEditorUndo(editor, isRedo);
}
void MfsFreeTree(MfsNode* node) {
    current->MfsFreeTree(node);
}
void NumFormatValue(char16_t* out, double x, int capacity, int precision) {
    current->NumFormatValue(out, x, capacity, precision);
}
int SegMarkDataEqual(const void* data, GObj* obj) {
    return current->SegMarkDataEqual(data, obj);
}
void TxtBeginEdit(GObj* obj, int minimumHeight, int isNew, int mode) {
    current->TxtBeginEdit(obj, minimumHeight, isNew, mode);
}
int CaptionRowHit(GObj* caption, Point16 point, int* row) {
    return current->CaptionRowHit(caption, point, row);
}
int LabelDragBegin(GObj* obj, Point16 point) {
    return current->LabelDragBegin(obj, point);
}
void LabelDragMove(Point16 point) {
    current->LabelDragMove(point);
}
void LabelDragEnd(Point16 point, int real) {
    current->LabelDragEnd(point, real);
}
GObj* CaptionNewAtPoint(int x, int y, int width, int height) {
    return current->CaptionNewAtPoint(x, y, width, height);
}
void TxtEditorClick(MfsEditor* editor, Point16 point, int modifiers) {
    current->TxtEditorClick(editor, point, modifiers);
}
int LabelCounterPickle(PickleContext* ctx) {
    // The one forwarder that accepts a null entry: a record without this service falls back to the
    // default routine.
    return current->LabelCounterPickle ? current->LabelCounterPickle(ctx) : labelCounterPickle(ctx);
}

// With a styled edit the colour goes to the edited text (components plus one); without an edit
// it colours the selected objects.
void TxtApplyColour(const uint8_t rgb[3], int flag) {
    if (!rgb) return;
    if (CurrentSketch && CurrentSketch->textEditor) {
        // While a parameter's value is being edited the colour is dropped; it does not fall
        // through to the selected objects.
        if (!TxtIsStyledEditing()) return;
        // The other attributes stay 0, which means unchanged, so only the colour is altered. The
        // added one keeps black apart from unset: the bytes 255, 128, 0 become 256, 129, 1.
        MfsStyle style{};
        style.red = int16_t(rgb[0] + 1);
        style.green = int16_t(rgb[1] + 1);
        style.blue = int16_t(rgb[2] + 1);
        TxtApplyStyle(&style, flag, 0);
        return;
    }
    // Here the bytes are packed without the added one, red lowest: 255, 128, 0 gives 0x0080FF, and
    // black is simply 0.
    const uint32_t colour = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    SelectionSetColour(colour, flag);
}

// During a text edit, the editor's style at the selection; otherwise the sketch's default text
// style (slot 1).
int TxtGetCurrentTextStyle(MfsStyle* out) {
    // A value edit is not a styled edit, so it too reads the default slot. TxtToggleStyleAttr
    // compares against this result to decide whether an attribute is switched on or off.
    if (MfsEditor* e = TxtIsStyledEditing() ? TxtEditEditor() : nullptr) {
        *out = e->currentStyle;
        return 1;
    }
    StyleSlotLoad(out, 1);
    return 1;
}

// During a text edit the style goes to the editor (held at a bare caret); unless temporary, a
// style chosen at a caret or over the whole text also becomes the sketch's default text style.
// Without an edit it goes to the selected texts, and unless temporary into the default.
void TxtApplyStyle(const MfsStyle* style, int temporary, int sizeStep) {
    // Returns before an undo step is begun, so nothing is left open.
    if (!style) return;
    MfsEditor* e = TxtIsStyledEditing() ? TxtEditEditor() : nullptr;
    // A temporary style never reaches the default; the editor branch below can only narrow this
    // further.
    bool toDefault = !temporary;
    // Without an edit the style goes to the selected objects and the page's default: one undo
    // step for both.
    ObjChange* change = e ? nullptr : ObjChangeBeginSelection();
    if (e) {
        MfsEditorApplyStyle(style, e);
        // The caret count is also the last caret position. With a count of 12, a selection of 0 to
        // 12 or a bare caret at 5 changes the default, while 3 to 7 changes only the selected
        // text.
        const int count = e->tree ? e->tree->caretCount : 0;
        toDefault =
            toDefault && (e->selStart == e->selEnd || (e->selStart == 0 && e->selEnd == count));
    } else if (CurrentSketch && CurrentSketch->selection) {
        // With nothing selected this is skipped, and a style that is not temporary still becomes
        // the default.
        SketchApplyTextStyle(style, sizeStep, temporary);
    }
    if (toDefault) {
        MfsStyle slot{};
        // The slot is loaded first because a change often sets a single attribute; storing the
        // change itself would overwrite the rest of the default, such as its font, with 0.
        StyleSlotLoad(&slot, 1);
        MfsCopyStyle(style, &slot);
        StyleSlotStore(1, &slot);
    }
    // Committed only after the default is stored, so that both changes fall into the one step. In
    // an edit no step was begun, and the test of e skips the commit. Only running out of memory is
    // reported.
    if (!e && ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    // Reached on every path past the null check, so the menus follow a temporary style as well.
    MenuMarkGroupDirty(4);
}
