// The markup editor: edits one formatted-text tree in place inside a sketch. It keeps a selection
// between two caret positions, blinks a caret, moves by characters, words, lines and ends,
// inserts typed text, line breaks, symbols and structures, deletes, applies styles and row
// alignment, keeps a one-step undo snapshot, and follows the mouse for selection and for the
// wrapping width. Refusals beep and change nothing. The caret and the selection are drawn by
// MfsEditorDraw (the in-place edit's overlay); showing, hiding and blinking only invalidate the
// caret's rectangle. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/clock.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct MfsEditor {
    MfsRenderContext renderContext;  // base style and port for measuring and drawing the tree
    int16_t originX;                 // frame left
    int16_t originBaseline;          // frame top plus the tree's top-above-baseline
    float opacity;                   // always 1.0
    Rect16 frame;                    // editing frame, sketch coordinates
    MfsNode* tree;                   // owned while editing; handed back by MfsEditorFree
    int32_t newUndoStep;             // the next edit takes a fresh snapshot
    int32_t selStart;                // selStart <= selEnd; equal: a bare caret
    int32_t selEnd;
    MfsStyle currentStyle;  // style at the selection, as last reported
    void* block;            // the record's own allocation
    int32_t anchorAtStart;  // 1: selStart is the fixed end
    ClockStamp clickDeadline;
    Point16 clickPoint;
    int32_t verticalRun;  // the previous key was Up or Down
    int32_t caretShown;
    uint32_t caretTop;  // packed points (DrawPortPackPoint)
    uint32_t caretBottom;
    ClockStamp blinkDeadline;
    Point16 goalPoint;
    int32_t goalCaret;
    void (*onIdle)(int userData);
    int (*onChanged)(MfsEditor* editor, int userData);
    int32_t userData;
    void (*onStyle)(MfsEditor* editor, MfsStyle* style);
    int (*onPasteFilter)(MfsEditor* editor, MfsNode* parsed);
    int (*onCopyFilter)(MfsEditor* editor, MfsNode** subtree);
    void (*onEnd)(MfsEditor* editor, int commit);
    MfsNode* snapshot;
    int32_t snapshotValid;
    int32_t snapshotSelStart;
    int32_t snapshotSelEnd;
    MfsStyle heldStyle;
    // The event-driven mouse: the button is held over the frame (1 selecting, 2 width drag).
    int32_t mouseMode;
    int32_t wordMode;   // the press was a double click: the selection grows by words
    int32_t wordStart;  // the word clicked first
    int32_t wordEnd;
    int32_t dragGrab;   // width drag: cursor x at the start
    int32_t dragLeft0;  // frame left at the start
    int32_t dragWidth0;
    int32_t dragLast;  // last width set
};

// The six callbacks of an editor; MfsEditorNew installs MfsEditorDefaultCallbacks.
struct MfsEditorCallbacks {
    void (*onIdle)(int userData);
    int (*onChanged)(MfsEditor* editor, int userData);
    void (*onStyle)(MfsEditor* editor, MfsStyle* style);
    int (*onPasteFilter)(MfsEditor* editor, MfsNode* parsed);
    int (*onCopyFilter)(MfsEditor* editor, MfsNode** subtree);
    void (*onEnd)(MfsEditor* editor, int commit);
};
// Lays the tree out in the context, on a borrowed measuring port when the context has none.
void MfsLayoutBorrowing(MfsRenderContext* rc, MfsNode* tree);
// Installs the callbacks new editors get (null: none); returns the previous record.
const MfsEditorCallbacks* MfsEditorSetDefaultCallbacks(const MfsEditorCallbacks* callbacks);

// Key codes of MfsEditKey beyond the kernel's key codes 1 ... 20.
inline constexpr int kMfsKeyFraction = 21;
inline constexpr int kMfsKeySquare = 22;
inline constexpr int kMfsKeyParens = 23;
inline constexpr int kMfsKeyCurly = 24;
inline constexpr int kMfsKeySuperscript = 25;
inline constexpr int kMfsKeyRadical = 26;
inline constexpr int kMfsKeyBars = 27;
inline constexpr int kMfsKeySubscript = 28;
inline constexpr int kMfsKeySymbol = 0x800;  // plus the symbol code

// A new editor of the tree (owned by the editor from now on) in the render context, drawn at the
// frame's top left; null when out of memory (the tree stays the caller's then).
MfsEditor* MfsEditorNew(MfsNode* tree, const MfsRenderContext* rc, const Rect16* frame);
// Calls onEnd (commit), frees the snapshot and the record, returns the tree (the caller's now).
MfsNode* MfsEditorFreeBody(MfsEditor* editor, int commit);
// Sets the selection (start <= end after ordering); a change starts a new undo step.
void MfsEditorSetSel(int start, int end, MfsEditor* editor);
// One editing key (the key table of the editor); shift extends moves.
void MfsEditKey(MfsEditor* editor, int code, int shift);
// Inserts UTF-16 text at the selection, split at line breaks, up to the first NUL; 1 when
// anything was inserted. Text with line breaks is one edit, inserted whole or not at all.
int MfsEditorInsertText(int length, const char16_t* text, MfsEditor* editor);
// Deletes [*start, *end]; the selection collapses to the start.
void MfsEditorDeleteRange(int* end, MfsEditor* editor, int* start);
// A style at a bare caret is held for the next typing; on a selection it is applied.
void MfsEditorApplyStyle(const MfsStyle* style, MfsEditor* editor);
// The style to report: before a bare caret merged with the held style, or common to the range.
void MfsEditorStyleAtSelection(MfsStyle* out, MfsEditor* editor);
// Exchanges tree and snapshot (the one-step undo); isRedo picks the snapshot's new validity.
void MfsEditorUndoBody(MfsEditor* editor, int isRedo);
// 1 when the snapshot can be exchanged.
int MfsEditorCanUndo(MfsEditor* editor);
// The caret blink of the activity tick.
void MfsEditorBlinkBody(MfsEditor* editor);
// Draws the selection highlight, the tree and the caret on the render context's port.
void MfsEditorDraw(MfsEditor* editor);
// The mouse: a press at a point (extend: from the anchor), moves with the button held, release.
void MfsEditorMouseSelect(MfsEditor* editor, Point16 point, int extend);
void MfsEditorMouseMove(MfsEditor* editor, Point16 point);
void MfsEditorMouseUp(MfsEditor* editor, Point16 point);
// Starts the width-handle drag at cursor x grabX; moves and the release go through the mouse
// calls above.
void MfsEditorDragWidth(MfsEditor* editor, int grabX);
// The first line break in UTF-16 text: its index, *count 2 for CR LF or LF CR, else 1; -1 none.
int MfsEditorFindLineBreak(const char16_t* text, int length, int* count);
// The three forms of a cut or copied selection, each UTF-8 bytes followed by a 0 byte on the kernel
// heap (null with length 0 when not written): the markup (writer flag 16), the plain text (flag 1)
// and the plain text with symbols written as words (flags 1 and 0x40).
inline constexpr int kMfsClipMarkup = 0;
inline constexpr int kMfsClipPlain = 1;
inline constexpr int kMfsClipSymbolWords = 2;
struct MfsClipForms {
    char* form[3];
    uint32_t length[3];  // bytes before the 0 byte
};
void MfsClipFormsFree(MfsClipForms* forms);
// Writes the selection in the three forms into *out (the caller frees them). 1 when written; 0 with
// empty outputs and a beep for an empty selection, when out of memory, or when onCopyFilter
// refuses.
int MfsEditorCopy(MfsClipForms* out, MfsEditor* editor);
// As MfsEditorCopy, then the selection is deleted (one undo step). An empty selection gives empty
// outputs without a beep; a failed copy deletes nothing. 1 when the selection was cut.
int MfsEditorCut(MfsEditor* editor, MfsClipForms* out);
// A paste at the selection. isMarkup: length bytes of markup in UTF-8; when they do not read as
// such (a syntax error, or bytes that are no UTF-8), once more in the default text encoding; only
// a clean read is offered to onPasteFilter and inserted. Otherwise text is length UTF-16 units of
// plain text (MfsEditorInsertText). Beeps when nothing was inserted; 1 when something was.
int MfsEditorInsertTemplate(const void* text, MfsEditor* editor, int length, int isMarkup);
// Inserts a copy of a ready subtree (the caller keeps it) at the selection; beeps when it cannot.
// 1 when inserted.
int MfsEditorInsertInline(const MfsNode* subtree, MfsEditor* editor);
// The caret's rectangle (one pixel wide) as last computed.
Rect16 MfsEditorCaretRect(const MfsEditor* editor);
// Shows or hides the caret (bare caret only); both invalidate its rectangle.
void MfsEditorShowCaret(MfsEditor* editor);
void MfsEditorHideCaret(MfsEditor* editor);
