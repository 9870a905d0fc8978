// The script view model: which custom tool the script view shows, its rows (headings, givens,
// steps) with the state of each, the status line telling the user what to do next, reordering
// givens, the tool's comment, and playing the tool back step by step on the selection. The window
// only draws this model; it is reached through the shell's ScriptView* operations.
//
// One global record. A shown tool document is let go before it is destroyed (ToolDocDestroy);
// playback holds its objects by handle and ends before its sketch goes.
#pragma once

#include <cstdint>

struct DocRecord;
struct GObj;
struct MfsNode;
struct SketchRecord;

// States of the view.
inline constexpr int kScriptToolInUse = 0;  // a gesture applies the shown tool
inline constexpr int kScriptPlayback = 1;   // the tool is being applied step by step
inline constexpr int kScriptGivens = 2;     // the view shows which given the selection supplies

// States of a row.
inline constexpr int kScriptRowPlain = 0;
inline constexpr int kScriptRowCurrent = 1;
inline constexpr int kScriptRowDone = 2;

// Kinds of a row: text, or a blank separator (1 between the two groups of givens, 2 before the
// steps' heading).
inline constexpr int kScriptRowText = 0;
inline constexpr int kScriptRowGroupGap = 1;
inline constexpr int kScriptRowStepsGap = 2;

inline constexpr int kScriptStatusMax = 255;  // characters of the status line
inline constexpr int kScriptCoordGenus = 34;  // a coordinate-system given

// One row of the list.
struct ScriptRow {
    GObj* object;  // the given or step of the tool document; null for other rows
    int given;     // the given's position in the givens list; -1 for other rows
    int state;     // kScriptRow...
    int kind;      // kScriptRowText, kScriptRowGroupGap, kScriptRowStepsGap
};

// Shows a tool document owned by owner (null: a tools-folder tool), or none. Showing another tool
// stores the previous one's comment and ends playback.
void ScriptViewShowTool(DocRecord* owner, SketchRecord* toolDoc);
// The tool document shown, or null; its owner.
SketchRecord* ScriptViewShownTool();
DocRecord* ScriptViewShownOwner();
// The row count, the header rows, the state and the current given (-1 none; the given count when
// every given is supplied).
int ScriptViewRowCount();
int ScriptViewHeaderRows();
int ScriptViewState();
int ScriptViewCurrentGiven();

// The view's title into out (256 units): "Skripta" without a name, else "^A skripta" with name,
// or the document's title when name is null or empty.
void ScriptViewComposeTitle(SketchRecord* toolDoc, const char16_t* name, char16_t* out);
// The comment shown when the tool has none, into out (256 units): for a document's tool or a
// tools-folder tool (owner null).
void ScriptViewDefaultComment(DocRecord* owner, char16_t* out);
// The comment typed in the view becomes the shown document's comment; none when it is empty or
// equals the default comment.
void ScriptViewStoreComment();
// The body of the ScriptViewSetComment service: renews the title when toolDoc is shown.
void ScriptViewSetCommentBody(const char16_t* name, SketchRecord* toolDoc);

// Tool use tells which given is being supplied (the given's slot; -1 when the gesture ends) and
// whether clicking can construct it.
void ScriptViewSetCurrentGiven(int slot, int clickable);
// In givens mode: the current given from the front sketch's selection.
void ScriptViewMatchSelection();

// Row row (from 1): 1 with *out filled; 0 outside the list.
int ScriptViewRowInfo(int row, ScriptRow* out);
// The row's markup (a new tree, the caller's), or null for a blank row or on failure.
MfsNode* ScriptViewRowMarkup(int row);
// The row of a given or step of the shown tool; 0 when it has none.
int ScriptViewRowOfObject(GObj* obj);
// The given at row (its position in the givens list) or -1; *canReorder (may be null) 1 when it
// may be moved: two givens or more and the tool not in use.
int ScriptViewGivenAtRow(int row, int* canReorder);
// Moves the given one place toward the other given (positions in the givens list): a swap within
// its group, or a change of group at a group's edge. 1 with *rows the new row count; 0 refused.
int ScriptViewMoveGiven(int given, int toward, int* rows);

// A tool object was edited in the tool document (changed: it changed the tool).
void ScriptViewOnObjectChanged(GObj* obj, int changed);
// The shown tool changed: its document is marked modified; a tools-folder tool warns once.
void ScriptViewMarkToolEdited();

// The status line into text (kScriptStatusMax + 1 units): 1 with a text; 0 without (text empty).
// *flag: 1 when the apply buttons are offered instead (playback, or every given supplied and the
// tool has steps).
int ScriptViewStatusText(char16_t* text, int* flag);

// A press on a row: the previous highlight goes, and during playback the object that stands for
// the row's tool object obj (null: none) is highlighted in the playback sketch. 1 when an object
// is highlighted now.
int ScriptViewHighlight(GObj* obj);
// A row's properties: a running gesture is cancelled and the object sheet opens for obj inside
// the shown tool document (nothing for an object of another document).
void ScriptViewOnStep(GObj* obj);
// How long the due idle work goes on after playback's last step before playback ends.
inline constexpr int kScriptTailMs = 300;

// Deleting the selection during playback asks first; 1 when the deletion may go ahead (playback
// then ended).
int ScriptViewConfirmDelete();
// Playback: the first call in givens mode starts it on the front sketch's selection (every given
// supplied, the memory reserve present), then each call copies the next step as its own undo
// step; all runs the rest (Escape switches to single steps). After the last step playback ends.
void ScriptViewRun(int all);
// The next slot playback copies; -1 when no playback runs.
int ScriptViewPlaybackPosition();
// The body of the ScriptPlaybackControl service: an object carrying the playback mark was
// destroyed (0), playback must end (1), was undone (2: playback steps back to it) or redone (3).
// 1 when the object's mark may go.
int ScriptPlaybackControlBody(int event, int arg, GObj* obj);
// Ends playback (nothing when none runs): finish hides the hidden steps in one undo record,
// select selects the created steps, rederive re-derives the copied derivatives.
void ScriptViewEndStepping(int finish, int select, int rederive);
