// The markup editor; see mfseditor.h.
#include "text/mfseditor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "draw/drawport.h"
#include "draw/portgdi.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/mfsstyle.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kBlinkMs = 500;
constexpr int kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 4;

const MfsEditorCallbacks* defaultCallbacks = nullptr;

// Set while a compound edit runs its steps on a staged copy of the tree (see staged): the steps
// take no undo snapshot, call neither onChanged nor onStyle and do not beep; the compound edit
// does that once for the whole.
int staging = 0;

// An editor without a port (no view to measure on) borrows one for the length of an operation.
class PortBorrow {
  public:
    explicit PortBorrow(MfsEditor* e) : e_(e && !e->renderContext.port ? e : nullptr) {
        if (e_) e_->renderContext.port = DrawPortAcquire(nullptr);
    }
    ~PortBorrow() {
        if (!e_) return;
        e_->renderContext.port = nullptr;
        DrawPortRelease(nullptr);
    }
    PortBorrow(const PortBorrow&) = delete;
    PortBorrow& operator=(const PortBorrow&) = delete;

  private:
    MfsEditor* e_;
};

void beep() {
    if (!staging) MessageBeep(0);
}

bool styleEmpty(const MfsStyle& s) {
    const MfsStyle none{};
    return std::memcmp(&s, &none, sizeof s) == 0;
}

// The render context at the editor's origin.
MfsRenderContext* rcOf(MfsEditor* e) {
    e->renderContext.x = e->originX;
    e->renderContext.baseline = e->originBaseline;
    return &e->renderContext;
}

int caretCount(MfsEditor* e) {
    if (!e->tree) return 0;
    MfsRecountTree(e->tree);
    return e->tree->caretCount;
}

void layOut(MfsEditor* e) {
    if (e->tree && e->tree->dirty) MfsLayout(rcOf(e), e->tree);
    e->originX = e->frame.left;
    e->originBaseline = int16_t(e->frame.top + (e->tree ? e->tree->top : 0));
}

// Normalises and lays the tree out after an edit.
void finish(MfsEditor* e) {
    if (!e->tree) return;
    e->tree = MfsNormalize(e->tree, &e->renderContext.style);
    MfsRecountTree(e->tree);
    layOut(e);
}

void changed(MfsEditor* e) {
    if (e->onChanged && !staging) e->onChanged(e, e->userData);
}

void reportStyle(MfsEditor* e) {
    MfsEditorStyleAtSelection(&e->currentStyle, e);
    if (e->onStyle && !staging) e->onStyle(e, &e->currentStyle);
}

void invalidateCaret(MfsEditor* e) {
    const Rect16 r = MfsEditorCaretRect(e);
    SketchUnionUpdateRect(&r);
}

// The undo snapshot of one edit, taken before the edit changes the tree: a fresh one at the start
// of a step or when none is valid. An edit that is then refused calls refused(), which puts back
// the snapshot this one replaced, so a refusal leaves the snapshot as it was. When no copy can be
// made the old snapshot is let go and the edit goes on without one.
class EditSnapshot {
  public:
    explicit EditSnapshot(MfsEditor* e) : e_(staging ? nullptr : e) {
        if (!e_) return;
        newUndoStep_ = e->newUndoStep;
        if (e->newUndoStep || !e->snapshotValid) {
            MfsNode* copy = e->tree ? MfsCopyTree(e->tree) : nullptr;
            if (copy) {
                replaced_ = true;
                previous_ = e->snapshot;
                previousValid_ = e->snapshotValid;
                previousStart_ = e->snapshotSelStart;
                previousEnd_ = e->snapshotSelEnd;
            } else {
                MfsTreeFree(e->snapshot);
            }
            e->snapshot = copy;
            e->snapshotValid = copy ? 1 : 0;
            e->snapshotSelStart = e->selStart;
            e->snapshotSelEnd = e->selEnd;
            MenuMarkGroupDirty(kMenuGroupUndo);
        }
        e->newUndoStep = 0;
    }
    ~EditSnapshot() {
        if (replaced_) MfsTreeFree(previous_);
    }
    EditSnapshot(const EditSnapshot&) = delete;
    EditSnapshot& operator=(const EditSnapshot&) = delete;

    void refused() {
        if (!e_) return;
        if (replaced_) {
            MfsTreeFree(e_->snapshot);
            e_->snapshot = previous_;
            e_->snapshotValid = previousValid_;
            e_->snapshotSelStart = previousStart_;
            e_->snapshotSelEnd = previousEnd_;
            previous_ = nullptr;
            replaced_ = false;
            MenuMarkGroupDirty(kMenuGroupUndo);
        }
        e_->newUndoStep = newUndoStep_;
    }

  private:
    MfsEditor* e_;
    bool replaced_ = false;
    MfsNode* previous_ = nullptr;
    int32_t previousValid_ = 0, previousStart_ = 0, previousEnd_ = 0, newUndoStep_ = 0;
};

// A compound edit (several engine edits in a row, each of which may be refused) done whole or
// not at all: steps() works on a copy of the tree, which takes the tree's place only when it
// answers true. A refusal leaves the editor as it was: the very nodes, laid out, the selection,
// the held style and the undo snapshot. When the edit begins an undo step, the tree it replaced
// becomes the snapshot, so the compound edit copies the tree once, as any first edit of a step.
template <typename Steps>
bool staged(MfsEditor* e, Steps steps) {
    MfsNode* original = e->tree;
    MfsNode* copy = nullptr;
    if (original && !(copy = MfsCopyTree(original))) return false;
    const MfsEditor saved = *e;
    e->tree = copy;
    if (copy) {
        MfsRecountTree(copy);
        MfsLayout(rcOf(e), copy);
    }
    ++staging;
    const bool done = steps();
    --staging;
    if (!done) {
        MfsTreeFree(e->tree);
        *e = saved;
        return false;
    }
    if (e->newUndoStep || !e->snapshotValid) {
        MfsTreeFree(e->snapshot);
        e->snapshot = original;
        e->snapshotValid = original ? 1 : 0;
        e->snapshotSelStart = saved.selStart;
        e->snapshotSelEnd = saved.selEnd;
        MenuMarkGroupDirty(kMenuGroupUndo);
    } else {
        MfsTreeFree(original);
    }
    e->newUndoStep = 0;
    return true;
}

// After a compound edit: onChanged, then onStyle with the style its steps left.
void notifyCompound(MfsEditor* e) {
    changed(e);
    if (e->onStyle) e->onStyle(e, &e->currentStyle);
}

int wrapWidthOf(MfsNode* tree) {
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(tree));
    return column ? column->wrapWidth : 0;
}

// A wrapping width the root lost is applied again.
void keepWrapWidth(MfsEditor* e, int width) {
    if (width != 0 && wrapWidthOf(e->tree) == 0) MfsSetWrapWidth(&e->tree, width, 1);
}

// Whether position p falls between the two units of a surrogate pair of a text run.
bool insidePair(MfsNode* node, int p) {
    for (; node; node = node->next) {
        if (node->type == kMfsText) {
            auto* t = static_cast<MfsTextNode*>(node);
            const int o = p - MfsPositionInTree(node);
            if (o > 0 && o < t->length && t->text[o - 1] >= 0xD800 && t->text[o - 1] <= 0xDBFF &&
                t->text[o] >= 0xDC00 && t->text[o] <= 0xDFFF)
                return true;
        } else if (node->type != kMfsChoice && insidePair(node->firstChild, p)) {
            return true;
        }
    }
    return false;
}

// Position p, moved one unit in direction step (+1 or -1) when it would split a surrogate pair:
// carets, selection ends and deletions never leave half a character.
int wholeChar(MfsEditor* e, int p, int step) {
    return e->tree && insidePair(e->tree, p) ? p + step : p;
}

int positionAt(MfsEditor* e, Point16 point) {
    if (!e->tree) return 0;
    layOut(e);
    const int p = MfsPointToCaret(e->tree, rcOf(e), POINT{point.x, point.y}, nullptr);
    return wholeChar(e, std::clamp(p, 0, caretCount(e)), -1);
}

void caretLine(MfsEditor* e, int position, POINT* top, POINT* bottom) {
    *top = POINT{e->originX, e->originBaseline};
    *bottom = *top;
    if (e->tree && caretCount(e) > 0) MfsCaretBox(e->tree, rcOf(e), position, top, bottom);
    if (bottom->y <= top->y) {
        int ascent = e->tree ? e->tree->top : 0, descent = e->tree ? e->tree->descent : 0;
        if (ascent + descent <= 0) ascent = std::max<int>(e->renderContext.style.size, 12);
        top->y = e->originBaseline - ascent;
        bottom->y = e->originBaseline + descent;
    }
}

void wordAt(MfsEditor* e, int position, int* start, int* end) {
    *start = *end = position;
    if (e->tree) MfsWordAt(e->tree, rcOf(e), position, 0, start, end);
}

// The free end moves to position (Shift) or the caret goes there.
void moveTo(MfsEditor* e, int position, int shift) {
    position = std::clamp(position, 0, caretCount(e));
    if (!shift) {
        e->anchorAtStart = 1;
        MfsEditorSetSel(position, position, e);
        return;
    }
    const int anchor = e->anchorAtStart ? e->selStart : e->selEnd;
    e->anchorAtStart = position >= anchor ? 1 : 0;
    MfsEditorSetSel(std::min(anchor, position), std::max(anchor, position), e);
}

int freeEnd(MfsEditor* e) {
    return e->anchorAtStart ? e->selEnd : e->selStart;
}

void horizontal(MfsEditor* e, int code, int shift) {
    const int count = caretCount(e);
    int from = shift ? freeEnd(e) : e->selEnd;
    int to = from;
    switch (code) {
        case 2:
            if (!shift && e->selStart != e->selEnd) {
                moveTo(e, e->selStart, 0);
                return;
            }
            to = wholeChar(e, from - 1, -1);
            break;
        case 3:
            if (!shift && e->selStart != e->selEnd) {
                moveTo(e, e->selEnd, 0);
                return;
            }
            to = wholeChar(e, from + 1, 1);
            break;
        case 11:
            to = 0;
            break;
        case 12:
            to = count;
            break;
        case 17:
        case 18: {
            const bool right = code == 17;
            if (!shift) from = right ? e->selEnd : e->selStart;
            int p = from;
            for (int tries = 0; tries < 2; ++tries) {
                int s = 0, t = 0;
                wordAt(e, p, &s, &t);
                to = right ? std::max(t, p) : std::min(s, p);
                if (to != from) break;
                p = right ? from + 1 : from - 1;
                if (p < 0 || p > count) break;
                to = p;
            }
            break;
        }
        default:
            break;
    }
    moveTo(e, to, shift);
}

void vertical(MfsEditor* e, int code, int shift) {
    const int step = code == 5 ? 2 : -2;
    const int start = shift ? freeEnd(e) : e->selEnd;
    Point16 point{};
    if (e->verticalRun) {
        point = e->goalPoint;
    } else {
        POINT top{}, bottom{};
        caretLine(e, start, &top, &bottom);
        point = Point16{int16_t(top.x), int16_t((top.y + bottom.y) / 2)};
    }
    const int from = positionAt(e, point);
    const int rangeTop = e->originBaseline - (e->tree ? e->tree->top : 0);
    const int rangeBottom = e->originBaseline + (e->tree ? e->tree->descent : 0);
    int y = point.y;
    if (step > 0) y = std::max(y, rangeTop);
    if (step < 0) y = std::min(y, rangeBottom - 1);
    int found = -1;
    while (true) {
        y += step;
        if (y < rangeTop || y > rangeBottom) break;
        const int p = positionAt(e, Point16{point.x, int16_t(y)});
        if (p != from) {
            found = p;
            break;
        }
    }
    if (found < 0) {
        const int target = step > 0 ? caretCount(e) : 0;
        if (target == start) return;
        moveTo(e, target, shift);
        return;
    }
    moveTo(e, found, shift);
    e->goalPoint = Point16{point.x, int16_t(y)};
    e->goalCaret = found;
    e->verticalRun = 1;
}

// Placeholders: text runs holding exactly "?".
void collectPlaceholders(MfsNode* node, int* starts, int* count, int capacity) {
    for (; node; node = node->next) {
        if (node->type == kMfsText) {
            auto* t = static_cast<MfsTextNode*>(node);
            if (t->length == 1 && t->text && t->text[0] == u'?' && *count < capacity)
                starts[(*count)++] = MfsPositionInTree(node);
        }
        collectPlaceholders(node->firstChild, starts, count, capacity);
    }
}

void tabPlaceholder(MfsEditor* e, int shift) {
    if (!e->tree) return;
    MfsRecountTree(e->tree);
    int starts[256];
    int n = 0;
    collectPlaceholders(e->tree, starts, &n, 256);
    if (n == 0) return;
    std::sort(starts, starts + n);
    const auto isSelection = [e](int s) { return e->selStart == s && e->selEnd == s + 1; };
    int pick = -1;
    if (!shift) {
        for (int i = 0; i < n && pick < 0; ++i)
            if (starts[i] >= e->selStart && !isSelection(starts[i])) pick = starts[i];
        if (pick < 0) pick = starts[0];
    } else {
        for (int i = n - 1; i >= 0 && pick < 0; --i)
            if (starts[i] + 1 <= e->selEnd && !isSelection(starts[i])) pick = starts[i];
        if (pick < 0) pick = starts[n - 1];
    }
    e->anchorAtStart = 1;
    MfsEditorSetSel(pick, pick + 1, e);
}

// The common insertion step. hole: where a selection moves to (may be null); target: where the
// caret goes (null: after the content). Consumes content.
int insertTree(MfsEditor* e, MfsNode* content, MfsNode* hole, MfsNode* target) {
    if (!content) return 0;
    if (hole && e->tree && e->selStart != e->selEnd && !staging) {
        // Moving a selection into a structure is several engine edits (the range moves out, its
        // rows are joined, the structure goes in): done whole or not at all.
        bool consumed = false;
        const bool done = staged(e, [&] {
            consumed = true;
            return insertTree(e, content, hole, target) != 0;
        });
        if (!consumed) MfsTreeFree(content);
        if (done) changed(e);
        MfsEditorShowCaret(e);
        return done ? 1 : 0;
    }
    if (e->selStart == e->selEnd && !styleEmpty(e->heldStyle)) {
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) {
            MfsTreeFree(content);
            return 0;
        }
        static_cast<MfsStyleNode*>(span)->style = e->heldStyle;
        MfsAppendChild(span, content);
        content = span;
        e->heldStyle = MfsStyle{};
    }
    MfsRecountTree(content);
    const int contentCount = content->caretCount;
    const int holeOffset = hole ? MfsPositionInTree(hole) : -1;
    const int caretOffset = target ? MfsPositionInTree(target) : contentCount;
    MfsEditorHideCaret(e);
    EditSnapshot snapshot(e);
    const int wrap = wrapWidthOf(e->tree);
    int s = e->selStart, t = e->selEnd;
    int moved = -1;
    int ok = 0;
    if (!e->tree) {
        e->tree = content;
        ok = 1;
    } else if (s != t && hole) {
        // The row the structure goes in is made first: once the range has moved into the hole,
        // the insertion must not fail.
        MfsNode* spare = MfsNewNode(kMfsRow, nullptr, 0);
        MfsNode* removed = nullptr;
        ok = spare ? MfsReplaceRange(&e->tree, &s, &t, rcOf(e), nullptr, &removed) : 0;
        // Rows moved into a structure are joined into one row.
        if (ok && removed && MfsFindColumn(removed) && !MfsColumnToRow(&removed)) {
            MfsTreeFree(removed);
            removed = nullptr;
            ok = 0;
        }
        if (ok && removed) {
            MfsRecountTree(removed);
            moved = removed->caretCount;
            MfsReplaceChild(hole, removed, hole->parent);
            MfsTreeFree(hole);
            MfsMarkStructureChanged(content);
        }
        if (ok) {
            int p = s;
            ok = MfsInsertAt(&e->tree, &p, rcOf(e), content, 1, &spare);
        } else {
            MfsTreeFree(content);
        }
        MfsTreeFree(spare);
    } else if (s != t) {
        ok = MfsReplaceRange(&e->tree, &s, &t, rcOf(e), content, nullptr);
    } else {
        int p = s;
        ok = MfsInsertAt(&e->tree, &p, rcOf(e), content, 1);
    }
    if (!ok) {
        snapshot.refused();
        MfsEditorShowCaret(e);
        return 0;
    }
    keepWrapWidth(e, wrap);
    finish(e);
    const int count = caretCount(e);
    if (moved >= 0) {
        e->selStart = std::clamp(s + holeOffset, 0, count);
        e->selEnd = std::clamp(e->selStart + moved, 0, count);
    } else {
        e->selStart = e->selEnd = std::clamp(s + caretOffset, 0, count);
    }
    e->anchorAtStart = 1;
    e->verticalRun = 0;
    changed(e);
    if (moved < 0) reportStyle(e);
    MfsEditorShowCaret(e);
    return 1;
}

// Deletes [*start, *end]; true unless the engine refused.
bool deleteRange(MfsEditor* e, int* start, int* end) {
    if (!e->tree) return false;
    MfsEditorHideCaret(e);
    EditSnapshot snapshot(e);
    e->heldStyle = MfsStyle{};
    const int wrap = wrapWidthOf(e->tree);
    const int before = caretCount(e);
    if (*start > *end) std::swap(*start, *end);
    *start = wholeChar(e, *start, -1);
    *end = wholeChar(e, *end, 1);
    const bool done = MfsReplaceRange(&e->tree, start, end, rcOf(e), nullptr, nullptr) != 0;
    if (done && caretCount(e) != before) {
        keepWrapWidth(e, wrap);
        finish(e);
        e->selStart = e->selEnd = std::clamp(*start, 0, caretCount(e));
        e->anchorAtStart = 1;
        reportStyle(e);
        changed(e);
    } else {
        snapshot.refused();  // nothing was deleted
    }
    MfsEditorShowCaret(e);
    return done;
}

// The row is cut at the caret; 0 (and a beep) where it cannot be.
int breakAtCaret(MfsEditor* e) {
    if (!e->tree) {
        beep();
        return 0;
    }
    MfsEditorHideCaret(e);
    EditSnapshot snapshot(e);
    const int wrap = wrapWidthOf(e->tree);
    const int at = e->selEnd;
    if (!MfsBreakLine(&e->tree, at, rcOf(e), 0)) {
        snapshot.refused();
        MfsEditorShowCaret(e);
        beep();
        return 0;
    }
    keepWrapWidth(e, wrap);
    finish(e);
    e->selStart = e->selEnd = std::min(at + 1, caretCount(e));
    changed(e);
    reportStyle(e);
    MfsEditorShowCaret(e);
    MfsStyle held = e->currentStyle;
    held.steps = 0;
    e->heldStyle = held;
    return 1;
}

// Enter: the row is cut at the caret. Over a selection the selection is deleted first; the
// deletion and the break are one edit, refused whole when either is.
int breakLine(MfsEditor* e) {
    if (e->selStart == e->selEnd) return breakAtCaret(e);
    const bool done = staged(e, [e] {
        int s = e->selStart, t = e->selEnd;
        return deleteRange(e, &s, &t) && breakAtCaret(e);
    });
    if (!done) {
        beep();
        return 0;
    }
    notifyCompound(e);
    return 1;
}

// Inserts one line of typed text (no line breaks) at the selection; over a selection the run
// takes the selection's common style. 1 when inserted; 0 with nothing changed.
int insertTypedRun(MfsEditor* e, const char16_t* text, int length) {
    if (length <= 0) return 0;
    MfsNode* node = MfsNewTextNodeW(nullptr, text, length);
    if (node && e->selStart != e->selEnd && e->tree) {
        MfsStyle common{};
        MfsCommonStyle(e->tree, rcOf(e), e->selStart, e->selEnd, &common);
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) {
            MfsTreeFree(node);
            return 0;
        }
        static_cast<MfsStyleNode*>(span)->style = common;
        MfsAppendChild(span, node);
        node = span;
    }
    return node ? insertTree(e, node, nullptr, nullptr) : 0;
}

// The steps of typed text with line breaks: each line, and at each break the row cut at the
// caret, or a space where no row can be split. False when any step was refused.
bool insertTypedLines(MfsEditor* e, const char16_t* text, int length) {
    while (length > 0) {
        int breakCount = 0;
        const int at = MfsEditorFindLineBreak(text, length, &breakCount);
        const int run = at < 0 ? length : at;
        if (run > 0 && !insertTypedRun(e, text, run)) return false;
        if (at < 0) break;
        const char16_t space = u' ';
        if (!breakAtCaret(e) && !insertTypedRun(e, &space, 1)) return false;
        text += at + breakCount;
        length -= at + breakCount;
    }
    return true;
}

void deleteKey(MfsEditor* e, int code) {
    int s = e->selStart, t = e->selEnd;
    if (s == t) {
        if (code == 6) {
            if (s == 0) return;
            s = wholeChar(e, s - 1, -1);
        } else {
            if (t >= caretCount(e)) return;
            t = wholeChar(e, t + 1, 1);
        }
    }
    MfsEditorDeleteRange(&t, e, &s);
}

void align(MfsEditor* e, int alignment) {
    if (!e->tree || !MfsFindColumn(e->tree)) {
        beep();
        return;
    }
    MfsEditorHideCaret(e);
    EditSnapshot snapshot(e);
    MfsSetAlignment(e->tree, e->selStart, e->selEnd, rcOf(e), alignment);
    layOut(e);
    changed(e);
    MfsEditorShowCaret(e);
}

int structureType(int code) {
    switch (code) {
        case kMfsKeyFraction:
            return kMfsFraction;
        case kMfsKeySquare:
            return kMfsSquare;
        case kMfsKeyParens:
            return kMfsParens;
        case kMfsKeyCurly:
            return kMfsCurly;
        case kMfsKeySuperscript:
            return kMfsSuperscript;
        case kMfsKeyRadical:
            return kMfsRadical;
        case kMfsKeyBars:
            return kMfsBars;
        case kMfsKeySubscript:
            return kMfsSubscript;
        default:
            return -1;
    }
}

void insertStructure(MfsEditor* e, int type) {
    const MfsNodeTypeRow* row = MfsTypeRow(type);
    if (!row || !row->newForEditor) return;
    MfsNode *first = nullptr, *second = nullptr, *target = nullptr;
    MfsNode* node = row->newForEditor("", &first, &second, &target);
    if (!node) return;  // out of memory: no beep
    insertTree(e, node, first, target);
}

// A laid-out copy of the selected range (a copy of the tree with everything else cut away), or
// null when out of memory.
MfsNode* selectedCopy(MfsEditor* e) {
    MfsNode* whole = MfsCopyTree(e->tree);
    if (!whole) return nullptr;
    MfsMarkTreeDirty(whole);
    MfsLayout(rcOf(e), whole);
    int s = e->selStart, t = e->selEnd;
    MfsNode* removed = nullptr;
    const int ok = MfsReplaceRange(&whole, &s, &t, rcOf(e), nullptr, &removed);
    MfsTreeFree(whole);
    if (!ok || !removed) {
        MfsTreeFree(removed);
        return nullptr;
    }
    MfsRecountTree(removed);
    MfsMarkTreeDirty(removed);
    MfsLayout(rcOf(e), removed);
    return removed;
}

// One form of a copied subtree: UTF-8 bytes and a 0 byte on the kernel heap.
bool writeForm(MfsNode* node, uint16_t flags, char** out, uint32_t* length) {
    MfsWriteContext ctx{nullptr, nullptr, flags, kEncodingUtf8, nullptr};
    const size_t n = MfsWriteTemplate(node, nullptr, 0, &ctx);
    if (n >= 0x7FFFFFFF) return false;
    auto* bytes = static_cast<char*>(KernelAlloc(n + 1, 0));
    if (!bytes) return false;
    MfsWriteTemplate(node, bytes, n, &ctx);
    bytes[n] = 0;
    *out = bytes;
    *length = uint32_t(n);
    return true;
}

// The three forms of the selection; false (nothing in *out) when out of memory or refused.
bool copyForms(MfsEditor* e, MfsClipForms* out) {
    MfsNode* subtree = selectedCopy(e);
    if (!subtree) return false;
    if (e->onCopyFilter && !e->onCopyFilter(e, &subtree)) {
        MfsTreeFree(subtree);
        return false;
    }
    static constexpr uint16_t kFlags[3] = {kMfsWriteQuote, kMfsWritePlain,
                                           kMfsWritePlain | kMfsWriteSymbolWords};
    bool ok = subtree != nullptr;
    for (int i = 0; i < 3 && ok; ++i)
        ok = writeForm(subtree, kFlags[i], &out->form[i], &out->length[i]);
    MfsTreeFree(subtree);
    if (!ok) MfsClipFormsFree(out);
    return ok;
}

// Pasted markup bytes read as UTF-8 or, when they are no markup in UTF-8 (a syntax error, or
// bytes that are no UTF-8), once more in the default text encoding; null unless a read is clean.
MfsNode* readPaste(const void* text, int length) {
    MfsParseContext ctx{};
    ctx.encoding = kEncodingUtf8;
    MfsNode* root = nullptr;
    int rc = MfsParseTemplate(&ctx, &root, text, size_t(length));
    const int fallback = CodePageDefaultIndex;
    if ((rc == 3 || (rc < 2 && ctx.lossy)) && fallback > 0 && fallback != kEncodingUtf8 &&
        fallback != kEncodingUtf16) {
        MfsTreeFree(root);
        root = nullptr;
        MfsParseContext again{};
        again.encoding = fallback;
        rc = MfsParseTemplate(&again, &root, text, size_t(length));
    }
    if (rc != 0) {
        MfsTreeFree(root);
        return nullptr;
    }
    return root;
}

}  // namespace

void MfsClipFormsFree(MfsClipForms* forms) {
    if (!forms) return;
    for (char*& form : forms->form) {
        KernelFree(form);
        form = nullptr;
    }
    for (uint32_t& length : forms->length) length = 0;
}

int MfsEditorCopy(MfsClipForms* out, MfsEditor* e) {
    PortBorrow borrow(e);
    if (!out) return 0;
    *out = MfsClipForms{};
    if (!e || !e->tree || e->selStart == e->selEnd || !copyForms(e, out)) {
        beep();
        return 0;
    }
    return 1;
}

int MfsEditorCut(MfsEditor* e, MfsClipForms* out) {
    PortBorrow borrow(e);
    if (!out) return 0;
    *out = MfsClipForms{};
    if (!e || !e->tree || e->selStart == e->selEnd) return 0;
    if (!copyForms(e, out)) {
        beep();
        return 0;
    }
    int s = e->selStart, t = e->selEnd;
    MfsEditorDeleteRange(&t, e, &s);
    if (e->selStart != e->selEnd) {
        // The range could not be deleted (out of memory): nothing was cut.
        MfsClipFormsFree(out);
        beep();
        return 0;
    }
    return 1;
}

int MfsEditorInsertTemplate(const void* text, MfsEditor* e, int length, int isMarkup) {
    PortBorrow borrow(e);
    if (!e) return 0;
    e->verticalRun = 0;
    int inserted = 0;
    if (text && length > 0) {
        if (!isMarkup) {
            inserted = MfsEditorInsertText(length, static_cast<const char16_t*>(text), e);
        } else if (MfsNode* tree = readPaste(text, length)) {
            // Under a row of its own, so that the filter may replace any node of the paste.
            if (MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0)) {
                MfsAppendChild(row, tree);
                tree = row;
            }
            if (e->onPasteFilter && !e->onPasteFilter(e, tree)) {
                MfsTreeFree(tree);
            } else {
                tree = MfsNormalize(tree, &e->renderContext.style);
                MfsRecountTree(tree);
                MfsLayout(rcOf(e), tree);
                inserted = tree && tree->caretCount > 0 ? insertTree(e, tree, nullptr, nullptr)
                                                        : (MfsTreeFree(tree), 0);
            }
        }
    }
    reportStyle(e);
    if (!inserted) beep();
    return inserted;
}

int MfsEditorInsertInline(const MfsNode* subtree, MfsEditor* e) {
    PortBorrow borrow(e);
    if (!e || !subtree) return 0;
    MfsNode* copy = MfsCopyTree(subtree);
    const int inserted = copy ? insertTree(e, copy, nullptr, nullptr) : 0;
    if (!inserted) beep();
    reportStyle(e);
    return inserted;
}

void MfsLayoutBorrowing(MfsRenderContext* rc, MfsNode* tree) {
    if (!tree) return;
    if (rc->port) {
        MfsLayout(rc, tree);
        return;
    }
    MfsRenderContext borrowed = *rc;
    borrowed.port = DrawPortAcquire(nullptr);
    MfsLayout(&borrowed, tree);
    DrawPortRelease(nullptr);
}

const MfsEditorCallbacks* MfsEditorSetDefaultCallbacks(const MfsEditorCallbacks* callbacks) {
    const MfsEditorCallbacks* old = defaultCallbacks;
    defaultCallbacks = callbacks;
    return old;
}

MfsEditor* MfsEditorNew(MfsNode* tree, const MfsRenderContext* rc, const Rect16* frame) {
    void* block = KernelAlloc(sizeof(MfsEditor), kAllocZero);
    if (!block) return nullptr;
    auto* e = new (block) MfsEditor{};
    e->block = block;
    e->renderContext = *rc;
    e->renderContext.opacity = 1.0f;
    e->opacity = 1.0f;
    e->frame = *frame;
    e->tree = tree;
    if (defaultCallbacks) {
        e->onIdle = defaultCallbacks->onIdle;
        e->onChanged = defaultCallbacks->onChanged;
        e->onStyle = defaultCallbacks->onStyle;
        e->onPasteFilter = defaultCallbacks->onPasteFilter;
        e->onCopyFilter = defaultCallbacks->onCopyFilter;
        e->onEnd = defaultCallbacks->onEnd;
    }
    e->anchorAtStart = 1;
    e->newUndoStep = 1;
    PortBorrow borrow(e);
    if (e->tree) MfsRecountTree(e->tree);
    layOut(e);
    reportStyle(e);
    MfsEditorShowCaret(e);
    return e;
}

MfsNode* MfsEditorFreeBody(MfsEditor* e, int commit) {
    if (!e) return nullptr;
    MfsEditorHideCaret(e);
    if (e->onEnd) e->onEnd(e, commit);
    MfsNode* tree = e->tree;
    MfsTreeFree(e->snapshot);
    void* block = e->block;
    e->~MfsEditor();
    KernelFree(block);
    return tree;
}

void MfsEditorSetSel(int start, int end, MfsEditor* e) {
    PortBorrow borrow(e);
    if (start > end) std::swap(start, end);
    // A selection end never splits a character: the range grows to take it whole.
    const bool bare = start == end;
    start = wholeChar(e, start, -1);
    end = bare ? start : wholeChar(e, end, 1);
    if (start == e->selStart && end == e->selEnd) return;
    const bool wasRange = e->selStart != e->selEnd;
    MfsEditorHideCaret(e);
    e->selStart = start;
    e->selEnd = end;
    if (start == end) MfsEditorShowCaret(e);
    if (wasRange || start != end) changed(e);
    reportStyle(e);
    if (!e->snapshotValid) {
        EditSnapshot taken(e);  // a selection change, not an edit: nothing to refuse
    }
    e->newUndoStep = 1;
}

void MfsEditKey(MfsEditor* e, int code, int shift) {
    PortBorrow borrow(e);
    if (!e) return;
    const bool keepsRun = code == 4 || code == 5;
    if (!keepsRun) e->verticalRun = 0;
    switch (code) {
        case 2:
        case 3:
        case 11:
        case 12:
        case 17:
        case 18:
            horizontal(e, code, shift);
            break;
        case 4:
        case 5:
            vertical(e, code, shift);
            break;
        case 6:
        case 7:
            deleteKey(e, code);
            break;
        case 8:
            breakLine(e);
            break;
        case 9:
            tabPlaceholder(e, shift);
            break;
        case 10:
            e->anchorAtStart = 1;
            MfsEditorSetSel(0, caretCount(e), e);
            break;
        case 13:
            align(e, 0);
            break;
        case 14:
            align(e, 2);
            break;
        case 15:
        case 16:
            align(e, 1);
            break;
        default:
            if (code & kMfsKeySymbol) {
                MfsNode* symbol = MfsNewSymbolNode(nullptr, code & ~kMfsKeySymbol);
                if (symbol) insertTree(e, symbol, nullptr, nullptr);
            } else if (const int type = structureType(code); type >= 0) {
                insertStructure(e, type);
            }
            break;
    }
}

int MfsEditorFindLineBreak(const char16_t* text, int length, int* count) {
    if (count) *count = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            const bool pair = i + 1 < length && (text[i + 1] == u'\r' || text[i + 1] == u'\n') &&
                              text[i + 1] != text[i];
            if (count) *count = pair ? 2 : 1;
            return i;
        }
    }
    return -1;
}

int MfsEditorInsertText(int length, const char16_t* text, MfsEditor* e) {
    PortBorrow borrow(e);
    if (!e || !text || length <= 0) return 0;
    for (int i = 0; i < length; ++i)
        if (text[i] == 0) {
            length = i;
            break;
        }
    int breakCount = 0;
    const int at = MfsEditorFindLineBreak(text, length, &breakCount);
    int inserted = 0;
    if (at < 0) {
        inserted = insertTypedRun(e, text, length);
    } else if (staged(e, [&] { return insertTypedLines(e, text, length); })) {
        // Text with line breaks is one edit: every line and break goes in, or nothing does.
        inserted = 1;
        notifyCompound(e);
    }
    MfsEditorShowCaret(e);
    return inserted;
}

void MfsEditorDeleteRange(int* end, MfsEditor* e, int* start) {
    PortBorrow borrow(e);
    if (e) deleteRange(e, start, end);
}

void MfsEditorApplyStyle(const MfsStyle* style, MfsEditor* e) {
    PortBorrow borrow(e);
    if (!e || !style) return;
    if (e->selStart == e->selEnd) {
        MfsStyleMerge(&e->heldStyle, style, &e->heldStyle);
    } else if (e->tree) {
        EditSnapshot snapshot(e);
        if (MfsApplyStyleToRange(&e->tree, rcOf(e), e->selStart, e->selEnd, style)) {
            finish(e);
            changed(e);
        } else {
            snapshot.refused();
        }
    }
    reportStyle(e);
}

void MfsEditorStyleAtSelection(MfsStyle* out, MfsEditor* e) {
    PortBorrow borrow(e);
    *out = MfsStyle{};
    const int count = caretCount(e);
    if (!e->tree || count == 0) {
        *out = e->renderContext.style;
    } else if (e->selStart == e->selEnd) {
        const int p = e->selStart > 0 ? e->selStart - 1 : 0;
        MfsCommonStyle(e->tree, rcOf(e), p, std::min(p + 1, count), out);
    } else {
        MfsCommonStyle(e->tree, rcOf(e), e->selStart, e->selEnd, out);
    }
    if (e->selStart == e->selEnd && !styleEmpty(e->heldStyle))
        MfsStyleMerge(out, &e->heldStyle, out);
}

int MfsEditorCanUndo(MfsEditor* e) {
    return e && e->snapshot ? 1 : 0;
}

void MfsEditorUndoBody(MfsEditor* e, int isRedo) {
    PortBorrow borrow(e);
    if (!e || !e->snapshot) return;
    e->verticalRun = 0;
    MfsEditorHideCaret(e);
    std::swap(e->tree, e->snapshot);
    std::swap(e->selStart, e->snapshotSelStart);
    std::swap(e->selEnd, e->snapshotSelEnd);
    e->snapshotValid = isRedo ? 0 : 1;
    MfsMarkTreeDirty(e->tree);
    layOut(e);
    changed(e);
    MfsEditorShowCaret(e);
    MenuMarkGroupDirty(kMenuGroupUndo);
    reportStyle(e);
}

Rect16 MfsEditorCaretRect(const MfsEditor* e) {
    const int x = DrawPortPointX(e->caretTop);
    const int top = DrawPortPointY(e->caretTop);
    const int bottom = DrawPortPointY(e->caretBottom);
    return Rect16{int16_t(x - 1), int16_t(top - 1), int16_t(x + 2), int16_t(bottom + 1)};
}

void MfsEditorShowCaret(MfsEditor* e) {
    PortBorrow borrow(e);
    if (e->selStart != e->selEnd) return;
    e->caretShown = 1;
    e->heldStyle = MfsStyle{};
    POINT top{}, bottom{};
    caretLine(e, e->selEnd, &top, &bottom);
    e->caretTop = DrawPortPackPoint(top.x, top.y);
    e->caretBottom = DrawPortPackPoint(bottom.x, bottom.y);
    invalidateCaret(e);
    ClockDeadline(&e->blinkDeadline, kBlinkMs);
}

void MfsEditorHideCaret(MfsEditor* e) {
    if (e->selStart != e->selEnd) return;
    e->blinkDeadline = 0;
    if (e->caretShown) invalidateCaret(e);
    e->caretShown = 0;
}

void MfsEditorBlinkBody(MfsEditor* e) {
    PortBorrow borrow(e);
    if (!e || e->selStart != e->selEnd || !e->blinkDeadline || !ClockReached(e->blinkDeadline))
        return;
    e->caretShown = e->caretShown ? 0 : 1;
    invalidateCaret(e);
    ClockDeadline(&e->blinkDeadline, kBlinkMs);
}

void MfsEditorDraw(MfsEditor* e) {
    if (!e) return;
    layOut(e);
    if (e->tree) {
        if (e->selStart != e->selEnd) MfsDrawHighlight(e->tree, rcOf(e), e->selStart, e->selEnd, 0);
        MfsDraw(rcOf(e), e->tree, nullptr);
    }
    if (e->caretShown && e->selStart == e->selEnd && e->renderContext.port) {
        // A one-pixel line in the text's colour (black unless the text has one).
        MfsRenderContext* rc = rcOf(e);
        DrawPortBeginGdi(rc);
        DrawPortPushPen(rc);
        const int x = DrawPortPointX(e->caretTop);
        DrawPortMoveTo(rc->port, x, DrawPortPointY(e->caretTop));
        DrawPortLineTo(rc->port, x, DrawPortPointY(e->caretBottom));
        DrawPortPopPen();
        DrawPortEndGdi(rc);
    }
}

void MfsEditorMouseSelect(MfsEditor* e, Point16 point, int extend) {
    PortBorrow borrow(e);
    if (!e) return;
    e->verticalRun = 0;
    const bool doubleClick = e->clickDeadline && !ClockReached(e->clickDeadline) &&
                             std::abs(point.x - e->clickPoint.x) <= kDoubleClickSlop &&
                             std::abs(point.y - e->clickPoint.y) <= kDoubleClickSlop &&
                             e->selStart == e->selEnd;
    e->clickDeadline = 0;
    e->mouseMode = 1;
    e->wordMode = doubleClick ? 1 : 0;
    const int p = positionAt(e, point);
    if (doubleClick) {
        wordAt(e, p, &e->wordStart, &e->wordEnd);
        e->anchorAtStart = 1;
        MfsEditorSetSel(e->wordStart, e->wordEnd, e);
    } else {
        moveTo(e, p, extend);
    }
    if (e->onIdle) e->onIdle(e->userData);
}

void MfsEditorMouseMove(MfsEditor* e, Point16 point) {
    PortBorrow borrow(e);
    if (!e || !e->mouseMode) return;
    if (e->onIdle) e->onIdle(e->userData);
    if (e->mouseMode == 2) {
        const int width = point.x + e->dragLeft0 + e->dragWidth0 - e->frame.left - e->dragGrab;
        if (width > 0 && width != e->dragLast && e->tree) {
            if (MfsSetWrapWidth(&e->tree, width, 1)) {
                e->dragLast = width;
                MfsMarkTreeDirty(e->tree);
                layOut(e);
                changed(e);
            }
        }
        return;
    }
    const int p = positionAt(e, point);
    if (e->wordMode) {
        int s = 0, t = 0;
        wordAt(e, p, &s, &t);
        MfsEditorSetSel(std::min(s, e->wordStart), std::max(t, e->wordEnd), e);
        return;
    }
    moveTo(e, p, 1);
}

void MfsEditorMouseUp(MfsEditor* e, Point16 point) {
    if (!e || !e->mouseMode) return;
    if (e->mouseMode == 1) {
        ClockDeadline(&e->clickDeadline, kDoubleClickMs);
        e->clickPoint = point;
    } else {
        MfsEditorShowCaret(e);
    }
    e->mouseMode = 0;
    e->wordMode = 0;
}

void MfsEditorDragWidth(MfsEditor* e, int grabX) {
    PortBorrow borrow(e);
    if (!e) return;
    const int wrap = wrapWidthOf(e->tree);
    e->dragWidth0 = wrap > 0 ? wrap : e->frame.right - e->frame.left;
    e->dragLeft0 = e->frame.left;
    e->dragGrab = grabX;
    e->dragLast = e->dragWidth0;
    e->mouseMode = 2;
    MfsEditorHideCaret(e);
}
