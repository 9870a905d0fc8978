// In-sketch text editing: a text caption edited where it stands (mode 0), or the value of a
// parameter in its caption (mode 1). One edit runs at a time
// in the whole program; the sketch's editor slot holds its markup editor. This module begins and
// ends the edit, routes keys, typed characters and clicks to the editor, draws the editing frame
// and the editor in an overlay, and commits the edited text as one undoable change.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/alert.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct GObj;
struct MarkPreview;
struct MfsEditor;
struct Overlay;

inline constexpr int kTxtEditText = 0;
inline constexpr int kTxtEditParam = 1;
inline constexpr int kTxtEditNone = 2;

// 0 started (or the object is already being edited), 100 refused or out of memory, 101 when the
// editor cannot be created.
int TxtBeginEditBody(GObj* obj, int minimumHeight, int isNew, int mode);
// The mode of the running edit (kTxtEditNone when there is none) and its object.
int TxtEditMode();
GObj* TxtEditedObject();
// Ends the sketch's edit through its editor (the editor slot is cleared first).
MfsNode* TxtEditorFreeBody(MfsEditor* editor, int commit);
// A key during an edit: Esc ends a text edit (it always commits), other keys go to the editor.
void TxtTabNext(int key, int shift);
// A typed UTF-16 unit; a high surrogate waits for its low half so a pair is inserted whole.
void TxtTypeChar(char16_t c);
// Typed text, then the caret scrolled into view.
void TxtInsertText(const char16_t* text, int length);
// 1 when the point lies in the frame inflated by 5 and 3; *onHandle for the width handle.
int TxtHitTestFrame(Point16 point, int* onHandle);
// The frame drawn around the text and used for hits, in sketch pixels.
int TxtFrameBox(MfsEditor* editor, Rect16* box);
// A press in the frame: the width drag on the handle, else the caret (extending with Shift).
void TxtEditorClickBody(MfsEditor* editor, Point16 point, int modifiers);
// The tracking callback of a press handed to the editor: moves extend, the release ends.
int TxtEditorTrack(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                   int* cursor);
// At a bare caret, scrolls the window by the least distance that shows the caret line with a
// 10-pixel margin.
void TxtScrollCaretIntoView();
// 1 while a text (mode 0) edit runs.
int TxtIsStyledEditing();
// The overlay that draws the running edit (on the stack while it runs).
const Overlay* TxtEditOverlay();
// The running edit's editor, or null.
MfsEditor* TxtEditEditor();
// Reads the current text style; the attribute (0 font ... 10 size steps, in the order of
// MfsStyle) becomes 1 (explicitly off) when it already equals value, else value; applies it.
void TxtToggleStyleAttr(int value, int attribute, int extra);
// The running value edit ends without commit and begins again with the whole value selected (its
// caption's value box was rebuilt).
void TxtEditRestart();
// Starts editing the value of the most recently selected object when it is a shown parameter and
// the sketch has no editor; the whole value selected. 1 when an edit started.
int TxtEditSelected();
// The parameter after (before, backwards) from in the tab order of the window's shown parameters
// (each the nearest to the previous, the first the nearest to the window's top left); null none.
GObj* TxtNextParameter(GObj* from, int backwards);
// Inserts a reference (kind: the aspect shown, 0 the default) to obj at the caret of the running
// text edit, obj joining the edit's references; with start, a rectangle flies from there (or from
// obj's box for a text or a measurement) to the caret. 1 when inserted; a reference that cannot
// be made beeps and leaves the references as they were.
int TxtInsertReference(int kind, const Point16* start, GObj* obj);
// A press on a linkable object during a text edit. While a text is edited the objects it may
// reference carry the bit-flag mark kMarkFlagReferable (all but the text and what depends on it);
// a press on any other does nothing (0). With Shift (0x20) the reference goes in at once (0);
// otherwise the object is highlighted, the marker's angle preview starts from it where one can,
// and 1 asks the tracking to install TxtReferenceTrack, under *cursor (29).
int TxtMouseDown(int modifiers, GObj* obj, Point16 point, int* cursor);
// The reference press as a tracking callback: moves drive the preview, or without one highlight
// the object while the pointer hits it. The release makes a valid preview's angle mark and
// inserts the mark's reference (the marks made this way are committed as one undo step when the
// edit ends; a mark that cannot be made or referenced is rolled back, with a beep), or else, over
// the object, inserts the object's. Every end frees the preview and takes the highlight away.
int TxtReferenceTrack(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                      int* cursor);
// The angle preview of the reference press in progress, or null.
const MarkPreview* TxtReferencePreview();
// A rectangle flying from one box to another: it shows, inflated by 5, in steps of 50 ms for a
// tenth of a second per 100 pixels between their centres (0.1 s at least, 0.5 s at most); the
// record frees itself after the last step.
void TxtFlyRect(const Rect16* from, const Rect16* to);
// Flying rectangles still running, and the newest one's rectangle while it shows (1).
int TxtFlightsLive();
int TxtFlightRect(Rect16* out);
// 1 when the overlay is a running flight's (compared, never read).
int TxtIsFlightOverlay(const Overlay* overlay);
// The notation commands 32800 ... 32815 (over-marks, structures and symbols) into the running
// edit, with the Shift state; 1 when one was run.
int TxtNotationCommand(int command, int shift);
