// The formatted-text services that the kernel calls: labels, captions, the markup engine's
// editor and balloons, and number formatting. The kernel calls the free functions below; they
// forward through the installed TextServices record, so tests can put a recording fake in its
// place. Records change only on the user-interface thread, never during a worker-pool job.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

struct DrawPort;
struct GObj;
struct PickleContext;
struct InfoBalloon;
struct MfsEditor;
struct MfsNode;
struct Rect16;
struct SketchRecord;

// Eleven 16-bit text attributes in the order of the style letters "P#WSUOTRGL+"; 0 means unset.
struct MfsStyle {
    int16_t font;       // P: font table index + 1
    int16_t size;       // #: size in points
    int16_t bold;       // W: 2 = bold
    int16_t italic;     // S: 2 = italic
    int16_t underline;  // U: 2 = underline
    int16_t overMark;   // O: over-mark 2 to 6
    int16_t width;      // T: 2 = 80 %, other values above 1 = 125 %
    int16_t red;        // R: colour channel + 1; <= 0 means no colour
    int16_t green;      // G: colour channel + 1
    int16_t blue;       // L: colour channel + 1
    int16_t steps;      // +: size steps
};

// The text drawing context that the markup engine passes to measuring and drawing.
struct MfsRenderContext {
    DrawPort* port;    // the port measured and drawn on
    MfsStyle style;    // the effective style at this point of the walk
    int16_t x;         // origin of the current node, port pixels
    int16_t baseline;  // baseline of the current node, port pixels
    float opacity;     // 1.0 full colour; below 1 the colour is blended with the port's background
};

// The caret fields of an in-place text editor that drawing reads and writes.
struct MfsEditorCaret {
    int32_t selStart;       // caret positions, selStart not above selEnd; equal: a bare caret
    int32_t selEnd;         //
    int32_t caretShown;     // 1 while the caret line is drawn (inverted) on screen
    uint32_t caretTop;      // the caret line as last drawn: packed points, x in the low 16 bits,
    uint32_t caretBottom;   // y in the high 16 bits
    int64_t blinkDeadline;  // next caret toggle (a ClockStamp); 0 when the caret is not blinking
};

// The label part of every object record.
struct LabelText {
    union {
        char16_t* heap;          // a text of more than 4 characters, owned by the record
        char16_t inlineText[5];  // a text of up to 4 characters and its terminator; length 0
    } text;
    int16_t length;          // characters of a heap text; 0 when the text is inline
    MfsNode* tree;           // markup built from the text; null when it must be rebuilt
    int32_t level;           // how the text was chosen
    int32_t shown;           // 1 when the label is visible
    uint16_t reserved;       // stored with the label, not interpreted here
    double anchorParameter;  // position of the anchor along the object; 9101966.0335 = not placed
    int16_t offsetX;         // label box corner minus anchor point, pixels
    int16_t offsetY;
    MfsStyle style;     // the label's text style
    int16_t positionX;  // label box corner minus the object's bounds corner (derived)
    int16_t positionY;
    int16_t width;   // laid-out width; -1 = layout stale
    int16_t height;  // laid-out height
};

// Automatic-name counters of one alphabet record; every sketch keeps kLabelCounterCount of them.
struct LabelCounters {
    int32_t letter;     // index of the next character of the alphabet
    int32_t subscript;  // subscript of the next name; 0 or less: none
    int32_t numbered;   // next number of a numbered provisional name ("#%d")
};
inline constexpr int kLabelCounterCount = 21;

struct TextServices {
    void (*BalloonFree)(InfoBalloon* balloon);
    void (*BalloonTickAll)(int mode);
    int (*BalloonTimerTick)();
    void (*CaptionTextEditUndo)(void* payload);
    void (*CaptionResizeUndo)(void* payload);
    void (*CaptionUndoFree)(void* payload);
    MfsNode* (*DescrObjectMarkup)(GObj* obj);
    int (*LabelAutoName)(GObj* obj);
    void (*LabelAutoShowPoint)(GObj* obj);
    int (*LabelBuild)(GObj* obj, int level, const char16_t* text, int propagate, int derived);
    void (*LabelComputeAnchor)(GObj* obj);
    int (*LabelDescribe)(GObj* obj);
    int (*LabelGetNameAndText)(char16_t* out, GObj* obj, int form, int level, int capacity,
                               int terminate);
    int (*LabelGetRect)(GObj* obj, Rect16* rect);
    const char16_t* (*LabelGetText)(GObj* obj, int level, int* length);
    void (*LabelInitObject)(GObj* obj);
    void (*LabelInvalidate)(GObj* obj);
    int (*LabelIsShown)(GObj* obj);
    void (*LabelLoadAlphabets)(SketchRecord* sketch);
    void (*LabelPaint)(GObj* obj, DrawPort* port);
    void (*LabelPropagateChange)(GObj* obj);
    void (*LabelTextFree)(LabelText* label);
    void (*MfsEditorBlink)(MfsEditor* editor);
    void (*MfsEditorCaretGet)(MfsEditor* editor, MfsEditorCaret* caret);
    void (*MfsEditorCaretSet)(MfsEditor* editor, const MfsEditorCaret* caret);
    int (*MfsEditorFrameBox)(MfsEditor* editor, Rect16* box);
    MfsNode* (*MfsEditorFree)(MfsEditor* editor, int commit);
    void (*MfsEditorUndo)(MfsEditor* editor, int isRedo);
    void (*MfsFreeTree)(MfsNode* node);
    void (*NumFormatValue)(char16_t* out, double x, int capacity, int precision);
    int (*SegMarkDataEqual)(const void* data, GObj* obj);
    void (*TxtBeginEdit)(GObj* obj, int minimumHeight, int isNew, int mode);
    int (*CaptionRowHit)(GObj* caption, Point16 point, int* row);
    int (*LabelDragBegin)(GObj* obj, Point16 point);
    void (*LabelDragMove)(Point16 point);
    void (*LabelDragEnd)(Point16 point, int real);
    GObj* (*CaptionNewAtPoint)(int x, int y, int width, int height);
    void (*TxtEditorClick)(MfsEditor* editor, Point16 point, int modifiers);
    int (*LabelPickle)(PickleContext* ctx);
    int (*LabelCounterPickle)(PickleContext* ctx);
    int (*BalloonTrackMouse)(Point16 point, int event, GObj* obj, int* cursor);
    int (*BalloonContextMenu)(Point16 point, int run);
    InfoBalloon* (*BalloonHitTest)(Point16 point, void** link);
};

// The record with the least implementations, installed at start.
const TextServices* TextServicesDefault();
// Installs a record (null: the default) and returns the previous one.
const TextServices* TextServicesInstall(const TextServices* services);

// BalloonFree: unlinks an information balloon from its sketch and frees it.
void BalloonFree(InfoBalloon* balloon);
// Mode 0: closes every information balloon of the current sketch.
void BalloonTickAll(int mode);
// Nonzero while balloons fade, wait or animate.
int BalloonTimerTick();
// The information tool's pointer: event 0 hover, 1 press, 2 press with Shift, 3 move with the
// button down, 4 release; obj is the object under the pointer or null. *cursor receives 17
// (nothing), 18 (an object), 19 (a balloon's body) or 20 (a link). Nonzero when a balloon or an
// object took the event.
int BalloonTrackMouse(Point16 point, int event, GObj* obj, int* cursor);
// 1 when a balloon lies under the point; with run its menu is shown and executed.
int BalloonContextMenu(Point16 point, int run);
// The topmost balloon whose body contains the point, or null; *link (when given) receives the
// link under the point or null.
InfoBalloon* BalloonHitTest(Point16 point, void** link);
// Undo entry type 14 (a caption text edit); the same call undoes and redoes. Undo
// handlers do not fail, and after one has applied an entry it can apply it in the other direction
// at once: a step that fails in a later entry takes its earlier entries back that way.
void CaptionTextEditUndo(void* payload);
// Undo entry type 20 (caption width); the undo-handler rule of CaptionTextEditUndo holds.
void CaptionResizeUndo(void* payload);
// Discard of undo entry type 14.
void CaptionUndoFree(void* payload);
// The object's description as a new markup tree (the caller frees it), or null.
MfsNode* DescrObjectMarkup(GObj* obj);
// Gives the object an automatic name (label state 6); 1 when one was stored.
int LabelAutoName(GObj* obj);
void LabelAutoShowPoint(GObj* obj);
// Raises the object's label to level (text: the text to use, or null to derive it); with
// propagate the change is passed on to dependents. Returns a result code.
int LabelBuild(GObj* obj, int level, const char16_t* text, int propagate, int derived);
void LabelComputeAnchor(GObj* obj);
// Composes and stores a descriptive label (state 2) or a descriptive text (state 4) for the
// object, as the label rules choose; returns the state stored, or 0 when the object has none.
int LabelDescribe(GObj* obj);
// The genus name in a grammatical form, a blank and the label text, at most capacity characters
// (one fewer with terminate, which then writes a terminator). Returns the full length without a
// terminator; a null out only measures.
int LabelGetNameAndText(char16_t* out, GObj* obj, int form, int level, int capacity, int terminate);
// Nonzero when the label has a screen rectangle, stored in *rect.
int LabelGetRect(GObj* obj, Rect16* rect);
// The label's text (not terminated within *length) after building it up to level.
const char16_t* LabelGetText(GObj* obj, int level, int* length);
void LabelInitObject(GObj* obj);
void LabelInvalidate(GObj* obj);
int LabelIsShown(GObj* obj);
void LabelLoadAlphabets(SketchRecord* sketch);
void LabelPaint(GObj* obj, DrawPort* port);
// Does the lazy work LabelPaint would do for the object's label, so that painting it afterwards
// (on another thread, in a paint band) only reads it.
void LabelPaintPrepare(GObj* obj, DrawPort* port);
void LabelPropagateChange(GObj* obj);
void LabelTextFree(LabelText* label);
void MfsEditorBlink(MfsEditor* editor);
// Reads the caret fields of an editor.
void MfsEditorCaretGet(MfsEditor* editor, MfsEditorCaret* caret);
// Stores the caret fields of an editor.
void MfsEditorCaretSet(MfsEditor* editor, const MfsEditorCaret* caret);
// 1 with *box the editor's frame box in sketch pixels; 0 when it has none.
int MfsEditorFrameBox(MfsEditor* editor, Rect16* box);
// Ends an in-place edit (with commit, the text is kept) and hands the edited tree back.
MfsNode* MfsEditorFree(MfsEditor* editor, int commit);
void MfsEditorUndo(MfsEditor* editor, int isRedo);
void MfsFreeTree(MfsNode* node);
// Writes x as text into out (capacity characters, always terminated).
void NumFormatValue(char16_t* out, double x, int capacity, int precision);
int SegMarkDataEqual(const void* data, GObj* obj);
// Begins editing in place: mode 0 the text caption obj (isNew: made for this edit; its frame at
// least minimumHeight tall), mode 1 the value of the parameter obj. Nothing when the object is
// already being edited. The result (0, 100 refused, 101 no editor) is TxtBeginEditBody's.
void TxtBeginEdit(GObj* obj, int minimumHeight, int isNew, int mode);
// 1 when the point lies on a row of a dynamic text caption, with the row's index in *row.
int CaptionRowHit(GObj* caption, Point16 point, int* row);
// Begins dragging the object's label grabbed at the point; 0 when refused.
int LabelDragBegin(GObj* obj, Point16 point);
// One step of the label drag.
void LabelDragMove(Point16 point);
// Ends the label drag (real 0: aborted).
void LabelDragEnd(Point16 point, int real);
// Creates a text caption at (x, y) with a width (0 automatic) and height, and opens its editor;
// null when refused.
GObj* CaptionNewAtPoint(int x, int y, int width, int height);
// A press inside the active editor's frame: places the caret (extending with 0x02) or starts the
// margin handling.
void TxtEditorClick(MfsEditor* editor, Point16 point, int modifiers);
// One automatic-label counter of a sketch (6 bytes: letter, subscript, 0) through a pickle context
// whose object side has the sketch as base and the counter's slot (0 ... 20) as selector; slot 21
// is the whole block of the older format.
int LabelCounterPickle(PickleContext* ctx);
// The style of the edited text, or the default style for the selected texts (font index 1-based,
// 0 none; colour components plus one) into out; 0 when there is none.
int TxtGetCurrentTextStyle(MfsStyle* out);
// Applies the set attributes of a style change (0 unchanged) to the edited text or, without an
// edit, to the selected texts; with temporary 0 the style also becomes the sketch's default text
// style. sizeStep steps the size (0 none).
void TxtApplyStyle(const MfsStyle* style, int temporary, int sizeStep);
// A text colour (red, green, blue bytes) chosen in the colour menu or the colour chooser: with an
// active text editor its style colour, else the colour of the selected objects
// (SelectionSetColour, flag its keepDefaults).
void TxtApplyColour(const uint8_t rgb[3], int flag);
