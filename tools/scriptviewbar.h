// The script view bar's rules without the toolkit: the record through which the bar reaches the
// script view model, measuring rows, a row's highlight, the text size buttons that repeat while
// held, the comment/list splitter, the drop rule of dragged givens, scrolling a row into view,
// what an update shows and hides, and the items of a row's context menu. The window (app/) only
// turns events into these steps and draws.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "text/textsvc.h"
#include "tools/scriptview.h"

struct GObj;
struct MfsNode;

// The model as the bar reaches it. The default record points at the model's own functions; tests
// install a scripted one.
struct ScriptViewModel {
    int (*RowInfo)(int row, ScriptRow* out);
    MfsNode* (*RowMarkup)(int row);
    int (*GivenAtRow)(int row, int* canReorder);
    int (*MoveGiven)(int given, int toward, int* rows);
    int (*Highlight)(GObj* obj);
    void (*OnStep)(GObj* obj);
    void (*Run)(int all);
    void (*EndStepping)(int finish, int select, int rederive);
    int (*StatusText)(char16_t* text, int* flag);
    void (*MarkToolEdited)();
    int (*PlaybackPosition)();
    int (*State)();
};
const ScriptViewModel* ScriptViewModelDefault();
// Installs model (null: the default); answers the previous record.
const ScriptViewModel* ScriptViewModelInstall(const ScriptViewModel* model);
const ScriptViewModel& ScriptModel();

// Row text sizes and the size buttons' repeat.
inline constexpr int kScriptRowSizeStart = 12;
inline constexpr int kScriptRowSizeMin = 8;
inline constexpr int kScriptRowSizeMax = 257;
inline constexpr int kScriptRepeatMs = 250;
// A text row is its tree's height and this much; a separator row is this high.
inline constexpr int kScriptRowPad = 4;
inline constexpr int kScriptSeparatorHeight = 4;
// The splitter keeps the comment field and the list at least this high.
inline constexpr int kScriptCommentMin = 18;
inline constexpr int kScriptListMin = 36;

struct ScriptRowSize {
    int32_t width;
    int32_t height;
};

// The style of the row texts at size: every attribute 1, the size steps 0.
MfsStyle ScriptRowStyle(int size);
// Measures rows 1 ... rows on rc (its style the row style): a row with a tree is the tree's width
// and its ascent + descent + kScriptRowPad high; a row without (a separator, or one the model
// does not describe) is kScriptSeparatorHeight high and 0 wide.
void ScriptRowsMeasure(MfsRenderContext* rc, int rows, std::vector<ScriptRowSize>* sizes);
// The same on a measuring port of its own at the row style of size.
void ScriptRowsMeasureAt(int size, int rows, std::vector<ScriptRowSize>* sizes);
// A row's text starts this far from the row's left edge.
inline constexpr int kScriptRowInset = 2;
// The width the rows are drawn in: the widest row with the inset on both sides (0 without text).
int ScriptRowsExtent(const std::vector<ScriptRowSize>& sizes);

// A row's highlight by its state: the current row a red line, a done row a tint, else none.
enum ScriptRowHighlight : int {
    kScriptHighlightNone = 0,
    kScriptHighlightLine = 1,
    kScriptHighlightTint = 2
};
int ScriptRowHighlightOf(int state);

// One size step (delta +1 or -1) kept within kScriptRowSizeMin ... kScriptRowSizeMax.
int ScriptRowSizeStep(int size, int delta);

// The row text size with its "+"/"-" buttons: a press steps once at once, then one step each
// kScriptRepeatMs while the button stays down.
class ScriptTextSize {
  public:
    int Size() const { return size_; }
    bool Held() const { return delta_ != 0; }
    // A press of a button (delta +1 or -1) at now (ms); true when the size changed.
    bool Press(int delta, int64_t now);
    // Time passed while held: the steps due up to now; true when the size changed.
    bool Tick(int64_t now);
    void Release() { delta_ = 0; }

  private:
    int size_ = kScriptRowSizeStart;
    int delta_ = 0;
    int64_t next_ = 0;
};

// The comment field's height when the splitter is dragged to wanted: the comment at least
// kScriptCommentMin high and the list below (from the field's top commentTop, over the gap
// between them, to listBottom) at least kScriptListMin high.
int ScriptSplitterCommentHeight(int wanted, int commentTop, int gap, int listBottom);

// The drop target for the pointer over row (1-based; count + 1 the empty area below the last
// row): the row when it is a movable given, else the row above it when that one is; 0 none.
int ScriptDropTarget(int row, int count);
// Moves the given dragged from row source to the place of the given at row target, one place at a
// time (the model's MoveGiven), following the dragged object; whenever the model reports another
// row count, *count takes it and refill runs. Dropping onto the row itself or the next row moves
// nothing. The number of moves made.
int ScriptDropMove(int source, int target, int* count, const std::function<void(int)>& refill);

// The list's new top item (0-based) that brings row (1-based) into view: heights of the items,
// the current top, the list's visible height; applying (a custom tool being applied) places a row
// below the visible area at the top.
int ScriptScrollTop(const std::vector<ScriptRowSize>& sizes, int top, int visible, int row,
                    bool applying);

// What an update does to the bar: with rows the row controls show (the help text hides), else the
// reverse; a visible bar that had rows and has none now hides. Filling never shows it.
struct ScriptBarUpdate {
    bool rowsShown;
    bool hide;
};
ScriptBarUpdate ScriptBarUpdateRule(int hadRows, int rows, bool visible);

// The status line: 1 with the model's status text in text (kScriptStatusMax + 1 units): the text
// shows and the apply buttons hide; 0: the apply buttons show.
int ScriptBarStatus(char16_t* text);

// Commands of the context menu.
inline constexpr int kScriptCmdPointFirst = 1000;  // 1000 ... 1003
inline constexpr int kScriptCmdWidthFirst = 1004;  // 1004 ... 1007
inline constexpr int kScriptCmdDashFirst = 1008;   // 1008 ... 1010
inline constexpr int kScriptCmdTrace = 1011;
inline constexpr int kScriptCmdProperties = 1012;
inline constexpr int kScriptCmdPageSetup = 1013;
inline constexpr int kScriptCmdPrint = 1014;
inline constexpr int kScriptCmdColourFirst = 32859;  // the colour menu's 16 swatches
inline constexpr int kScriptCmdColourOther = 32875;

// One entry of the context menu: an item (text from string group group, item), a separator, the
// start or end of a submenu, the greyed name line, or a colour swatch (command's colour).
enum class ScriptMenuKind { Item, Separator, SubmenuBegin, SubmenuEnd, Name, Swatch };
struct ScriptMenuEntry {
    ScriptMenuKind kind;
    int command;
    int group;
    int item;
    bool checked;
};
// The menu for an object of capabilities caps (property bits) and its current point size, line
// width, dash and trace.
std::vector<ScriptMenuEntry> ScriptMenuEntries(uint32_t caps, const GObj* obj);
// The dash of the pattern commands 1008 ... 1010 ("Puna", "Iscrtkana", "Točkasta").
int ScriptMenuDashOf(int command);
