// Forwarders of the formatted-text services and their interim defaults; see textsvc.h.
#include "text/textsvc.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "docfile/pickle.h"
#include "kernel/gobj.h"
#include "text/mfsnode.h"
#include "tools/toolsvc.h"

namespace {

// INTERIM: balloons are not built; there is nothing to free.
void balloonFree(InfoBalloon*) {}
// INTERIM: BalloonTickAll: balloons are not built; closing them only clears their activity bit.
void balloonTickAll(int) {
    ActivityWord &= ~uint32_t(0x10);
}
// INTERIM: balloons are not built; none is ever running.
int balloonTimerTick() {
    return 0;
}
// INTERIM: caption undo entries are not built; nothing to perform.
void captionMergeUndo(void*) {}
// INTERIM: caption undo entries are not built; nothing to perform.
void captionResizeUndo(void*) {}
// INTERIM: caption undo entries are not built; nothing to discard.
void captionUndoFree(void*) {}
// INTERIM: labels are not built; no label is shown.
void labelAutoShowPoint(GObj*) {}
// INTERIM: label texts are not built; records the level and passes the change on.
int labelBuild(GObj* obj, int level, const char16_t*, int propagate, int) {
    obj->label.level = level;
    if (propagate) LabelPropagateChange(obj);
    return 0;
}
// INTERIM: labels are not built; no anchor to place.
void labelComputeAnchor(GObj*) {}

// INTERIM: labels and genus names are not built; gives an empty text.
int labelGetNameAndText(char16_t* out, GObj*, int, int, int capacity, int terminate) {
    if (out && terminate && capacity > 0) out[0] = 0;
    return terminate ? 1 : 0;
}

// INTERIM: labels are not built; no label has a rectangle.
int labelGetRect(GObj*, Rect16*) {
    return 0;
}

// INTERIM: labels are not built; every label text is empty.
// INTERIM: descriptions are not built; an object has none.
MfsNode* descrObjectMarkup(GObj*) {
    return nullptr;
}
// INTERIM: automatic names are not built; none is stored.
int labelAutoName(GObj*) {
    return 0;
}
// INTERIM: descriptive labels are not built; none is stored.
int labelDescribe(GObj*) {
    return 0;
}

const char16_t* labelGetText(GObj*, int, int* length) {
    if (length) *length = 0;
    return u"";
}

// INTERIM: labels are not built; no label record to fill.
void labelInitObject(GObj*) {}
// INTERIM: labels are not built; no rectangle to invalidate.
void labelInvalidate(GObj*) {}
// INTERIM: labels are not built; no label is shown.
int labelIsShown(GObj*) {
    return 0;
}
// INTERIM: automatic-label alphabets are not built.
void labelLoadAlphabets(SketchRecord*) {}
// INTERIM: labels are not built; nothing to draw.
void labelPaint(GObj*, DrawPort*) {}
// INTERIM: labels are not built; no dependent label to rebuild.
void labelPropagateChange(GObj*) {}
// INTERIM: labels are not built, so no label record owns a text or tree yet.
void labelTextFree(LabelText*) {}
// INTERIM: the text editor is not built; no caret to blink.
void mfsEditorBlink(MfsEditor*) {}
// INTERIM: the text editor is not built; nothing to undo.
void mfsEditorUndo(MfsEditor*, int) {}
// INTERIM: MfsEditorCaretGet: the editor is not built; every editor reads as a hidden caret at 0.
void mfsEditorCaretGet(MfsEditor*, MfsEditorCaret* caret) {
    if (caret) *caret = MfsEditorCaret{};
}
// INTERIM: MfsEditorCaretSet: the editor is not built; the caret fields are not stored.
void mfsEditorCaretSet(MfsEditor*, const MfsEditorCaret*) {}
// INTERIM: MfsEditorFree: the editor is not built; ending an edit only clears its activity bit.
MfsNode* mfsEditorFree(MfsEditor*, int) {
    ActivityWord &= ~uint32_t(0x08);
    return nullptr;
}
// INTERIM: MfsEditorFrameBox: the editor is not built; no editor has a frame box.
int mfsEditorFrameBox(MfsEditor*, Rect16*) {
    return 0;
}

// INTERIM: fixed notation with the precision; multiples of pi are not written as fractions.
void numFormatValue(char16_t* out, double x, int capacity, int precision) {
    if (!out || capacity <= 0) return;
    char buf[64];
    int p = precision < 0 ? 0 : precision > 15 ? 15 : precision;
    auto r = std::isfinite(x) ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, p)
                              : std::to_chars_result{buf, std::errc::value_too_large};
    int n = r.ec == std::errc() ? int(r.ptr - buf) : 0;
    if (n > capacity - 1) n = capacity - 1;
    for (int i = 0; i < n; ++i) out[i] = char16_t(buf[i]);
    out[n] = 0;
}

// INTERIM: segment marks are not built; no mark data matches.
int segMarkDataEqual(const void*, GObj*) {
    return 0;
}

// INTERIM: TxtBeginEdit: in-place text editing is not built; nothing starts.
void txtBeginEdit(GObj*, int, int, int) {}
// INTERIM: CaptionRowHit: dynamic text captions are not built; no caption has rows.
int captionRowHit(GObj*, Point16, int*) {
    return 0;
}

// INTERIM: label records are not built; writes nothing and reads nothing.
int labelPickle(PickleContext* ctx) {
    if (ctx->pass == kPicklePassMeasure) ctx->destination.size = 0;
    return 0;
}
// INTERIM: label counters are not built; writes {0, 0, 0} and reads nothing.
int labelCounterPickle(PickleContext* ctx) {
    const size_t size = ctx->destination.selector == 21 ? 0 : 6;
    if (ctx->pass == kPicklePassMeasure) {
        ctx->destination.size = int32_t(size);
        return 0;
    }
    PickleSide& dst = ctx->destination;
    if (dst.kind != kPickleSideObject && size) {
        if (!dst.cursor || dst.size < int32_t(size)) return kPickleBadRecord;
        std::memset(dst.cursor, 0, size);
    }
    return 0;
}

const TextServices kDefault = {
    .BalloonFree = balloonFree,
    .BalloonTickAll = balloonTickAll,
    .BalloonTimerTick = balloonTimerTick,
    .CaptionMergeUndo = captionMergeUndo,
    .CaptionResizeUndo = captionResizeUndo,
    .CaptionUndoFree = captionUndoFree,
    .DescrObjectMarkup = descrObjectMarkup,
    .LabelAutoName = labelAutoName,
    .LabelAutoShowPoint = labelAutoShowPoint,
    .LabelBuild = labelBuild,
    .LabelComputeAnchor = labelComputeAnchor,
    .LabelDescribe = labelDescribe,
    .LabelGetNameAndText = labelGetNameAndText,
    .LabelGetRect = labelGetRect,
    .LabelGetText = labelGetText,
    .LabelInitObject = labelInitObject,
    .LabelInvalidate = labelInvalidate,
    .LabelIsShown = labelIsShown,
    .LabelLoadAlphabets = labelLoadAlphabets,
    .LabelPaint = labelPaint,
    .LabelPropagateChange = labelPropagateChange,
    .LabelTextFree = labelTextFree,
    .MfsEditorBlink = mfsEditorBlink,
    .MfsEditorCaretGet = mfsEditorCaretGet,
    .MfsEditorCaretSet = mfsEditorCaretSet,
    .MfsEditorFrameBox = mfsEditorFrameBox,
    .MfsEditorFree = mfsEditorFree,
    .MfsEditorUndo = mfsEditorUndo,
    .MfsFreeTree = MfsTreeFree,
    .NumFormatValue = numFormatValue,
    .SegMarkDataEqual = segMarkDataEqual,
    .TxtBeginEdit = txtBeginEdit,
    .CaptionRowHit = captionRowHit,
    .LabelPickle = labelPickle,
    .LabelCounterPickle = labelCounterPickle,
};

const TextServices* current = &kDefault;

}  // namespace

const TextServices* TextServicesDefault() {
    return &kDefault;
}

const TextServices* TextServicesInstall(const TextServices* services) {
    const TextServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

void BalloonTickAll(int mode) {
    current->BalloonTickAll(mode);
}
void BalloonFree(InfoBalloon* balloon) {
    current->BalloonFree(balloon);
}
int BalloonTimerTick() {
    return current->BalloonTimerTick();
}
void CaptionMergeUndo(void* payload) {
    current->CaptionMergeUndo(payload);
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
void TxtBeginEdit(GObj* obj, int x, int y, int flags) {
    current->TxtBeginEdit(obj, x, y, flags);
}
int CaptionRowHit(GObj* caption, Point16 point, int* row) {
    return current->CaptionRowHit(caption, point, row);
}
int LabelPickle(PickleContext* ctx) {
    return current->LabelPickle ? current->LabelPickle(ctx) : labelPickle(ctx);
}
int LabelCounterPickle(PickleContext* ctx) {
    return current->LabelCounterPickle ? current->LabelCounterPickle(ctx) : labelCounterPickle(ctx);
}
