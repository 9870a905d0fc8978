/*
 * Turns the model's answers into decisions a window can draw or act on: row sizes, scroll
 * position, drop target and moves, status text and context menu. The rules reach the model through
 * one installed record of function pointers, so replacing that record redirects them together.
 * Rows count from 1 when passed to the model, while the size vectors and the list's top item count
 * from 0. Apart from the installed pointer and ScriptTextSize, nothing is kept between calls.
 */
#include "tools/scriptviewbar.h"

#include <algorithm>

#include "draw/plainport.h"
#include "draw/textout.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "plat/gdi.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

namespace {

int stateOfModel() {
    return ScriptViewState();
}

// Filled by position, so the order must match the fields of ScriptViewModel. The last two entries
// have the same signature, and swapping them would still compile.
const ScriptViewModel kDefaultModel = {
    ScriptViewRowInfo,
    ScriptViewRowMarkup,
    ScriptViewGivenAtRow,
    ScriptViewMoveGiven,
    ScriptViewHighlight,
    ScriptViewOnStep,
    ScriptViewRun,
    ScriptViewEndStepping,
    ScriptViewStatusText,
    ScriptViewMarkToolEdited,
    ScriptViewPlaybackPosition,
    stateOfModel,
};
// Borrowed, not copied: an installed record must stay alive until another one replaces it.
const ScriptViewModel* installed = &kDefaultModel;

// The dragged given's place in the givens list now: the row that shows obj; -1 when none does.
int givenOfObject(GObj* obj, int count) {
    const ScriptViewModel& m = ScriptModel();
    for (int row = 1; row <= count; ++row) {
        ScriptRow r{};
        if (m.RowInfo(row, &r) && r.object == obj) return m.GivenAtRow(row, nullptr);
    }
    return -1;
}

// can starts at 0, so a model that leaves it untouched counts the row as not movable.
bool movableGiven(int row) {
    int can = 0;
    return ScriptModel().GivenAtRow(row, &can) >= 0 && can;
}

}  // namespace

const ScriptViewModel* ScriptViewModelDefault() {
    return &kDefaultModel;
}

// Null selects the default, so installed is never null and ScriptModel may dereference it
// unchecked. The caller can pass the returned record back in to restore it.
const ScriptViewModel* ScriptViewModelInstall(const ScriptViewModel* model) {
    const ScriptViewModel* previous = installed;
    installed = model ? model : &kDefaultModel;
    return previous;
}

const ScriptViewModel& ScriptModel() {
    return *installed;
}

// The clamp comes before the narrowing to int16_t, so an oversized value becomes kScriptRowSizeMax
// instead of wrapping.
MfsStyle ScriptRowStyle(int size) {
    return MfsStyle{
        1, int16_t(std::clamp(size, kScriptRowSizeMin, kScriptRowSizeMax)), 1, 1, 1, 1, 1, 1, 1, 1,
        0};
}

void ScriptRowsMeasure(MfsRenderContext* rc, int rows, std::vector<ScriptRowSize>* sizes) {
    // Every row starts with the separator's size, and rows without a tree simply keep it. A
    // negative count gives an empty vector.
    sizes->assign(size_t(std::max(rows, 0)), ScriptRowSize{0, kScriptSeparatorHeight});
    for (int row = 1; row <= rows; ++row) {
        MfsNode* tree = ScriptModel().RowMarkup(row);
        if (!tree) continue;
        MfsLayout(rc, tree);
        // Summed in 64 bits so large extents cannot overflow before the clamp. Ascent 10 and
        // descent 3 give a height of 17.
        const int64_t height = int64_t(tree->ascent) + tree->descent + kScriptRowPad;
        (*sizes)[size_t(row - 1)] = {std::max(tree->width, 0),
                                     int32_t(std::clamp<int64_t>(height, 1, INT32_MAX))};
        // The markup tree belongs to this caller, and its width and height have been read by now.
        MfsFreeTree(tree);
    }
}

int ScriptRowsExtent(const std::vector<ScriptRowSize>& sizes) {
    int widest = 0;
    for (const ScriptRowSize& r : sizes) widest = std::max(widest, int(r.width));
    return widest > 0 ? widest + 2 * kScriptRowInset : 0;
}

void ScriptRowsMeasureAt(int size, int rows, std::vector<ScriptRowSize>* sizes) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        sizes->assign(size_t(std::max(rows, 0)), ScriptRowSize{0, kScriptSeparatorHeight});
        return;
    }
    DrawPort port{};
    MfsRenderContext rc{};
    const MfsStyle style = ScriptRowStyle(size);
    DrawPortInitTextContext(&port, &style, &rc, dc, 0);
    ScriptRowsMeasure(&rc, rows, sizes);
    // The port was set up on dc, so it is released before the DC is deleted.
    DrawPortFree(&port);
    DeleteDC(dc);
}

int ScriptRowHighlightOf(int state) {
    if (state == kScriptRowCurrent) return kScriptHighlightLine;
    if (state == kScriptRowDone) return kScriptHighlightTint;
    return kScriptHighlightNone;
}

int ScriptRowSizeStep(int size, int delta) {
    return std::clamp(size + (delta > 0   ? 1
                              : delta < 0 ? -1
                                          : 0),
                      kScriptRowSizeMin, kScriptRowSizeMax);
}

// A press at a size limit changes nothing but still counts as held. The first repeat falls due
// kScriptRepeatMs after now.
bool ScriptTextSize::Press(int delta, int64_t now) {
    delta_ = delta > 0 ? 1 : -1;
    next_ = now + kScriptRepeatMs;
    const int before = size_;
    size_ = ScriptRowSizeStep(size_, delta_);
    return size_ != before;
}

bool ScriptTextSize::Tick(int64_t now) {
    const int before = size_;
    // Catches up on every step due. After a press at 1000, a tick at 1800 steps for 1250, 1500 and
    // 1750 and leaves next_ at 2000; adding the interval to next_ keeps the rhythm when ticks come
    // late.
    while (delta_ != 0 && now >= next_) {
        size_ = ScriptRowSizeStep(size_, delta_);
        next_ += kScriptRepeatMs;
    }
    return size_ != before;
}

int ScriptSplitterCommentHeight(int wanted, int commentTop, int gap, int listBottom) {
    const int most = listBottom - commentTop - gap - kScriptListMin;
    // The comment's minimum is applied last, so it wins when space is short. With commentTop 20,
    // gap 5 and listBottom 200, most is 139; with listBottom 70 it is 9, and the result is 18.
    return std::max(kScriptCommentMin, std::min(wanted, most));
}

int ScriptDropTarget(int row, int count) {
    if (row < 1 || count < 1) return 0;
    if (row <= count && movableGiven(row)) return row;
    // Rows beyond the end count as the empty area: with 5 rows, row 9 gives above = 5.
    const int above = std::min(row, count + 1) - 1;
    return above >= 1 && movableGiven(above) ? above : 0;
}

int ScriptDropMove(int source, int target, int* count, const std::function<void(int)>& refill) {
    if (source < 1 || target < 1 || target == source || target == source + 1) return 0;
    const ScriptViewModel& m = ScriptModel();
    ScriptRow r{};
    if (!m.RowInfo(source, &r) || !r.object) return 0;
    GObj* dragged = r.object;
    // The goal is a position in the givens list, fixed before the first move, because row numbers
    // can shift when a move changes the row count.
    const int to = m.GivenAtRow(target, nullptr);
    if (to < 0 || m.GivenAtRow(source, nullptr) < 0) return 0;
    int moves = 0;
    // Each move is a swap or a change of group; twice the row count bounds every walk.
    for (int guard = 0; guard < 2 * (*count) + 2; ++guard) {
        // Looked up again by object each round, since the previous move may have changed both its
        // row and its position.
        const int at = givenOfObject(dragged, *count);
        if (at < 0 || at == to) break;
        // Starts at the current count, so a model that does not write it causes no refill.
        int rows = *count;
        if (!m.MoveGiven(at, to, &rows)) break;
        ++moves;
        if (rows != *count) {
            *count = rows;
            if (refill) refill(rows);
        }
    }
    return moves;
}

int ScriptScrollTop(const std::vector<ScriptRowSize>& sizes, int top, int visible, int row,
                    bool applying) {
    const int n = int(sizes.size());
    if (row < 1 || row > n) return top;
    const int item = row - 1;
    // The old top may lie past the end if the list has become shorter.
    top = std::clamp(top, 0, std::max(n - 1, 0));
    if (item < top) return item;
    // Heights from the top to the row, the row included.
    int64_t through = 0;
    for (int i = top; i <= item; ++i) through += sizes[size_t(i)].height;
    if (through <= visible) return top;
    if (applying) return item;
    // The row at the bottom: drop rows from the top while it does not fit; a row taller than the
    // list stands at the top.
    while (top < item && through > visible) through -= sizes[size_t(top++)].height;
    return top;
}

ScriptBarUpdate ScriptBarUpdateRule(int hadRows, int rows, bool visible) {
    // Only the change from some rows to none hides the bar; one that was already empty stays as it
    // is.
    return ScriptBarUpdate{rows > 0, hadRows > 0 && rows <= 0 && visible};
}

int ScriptBarStatus(char16_t* text) {
    int flag = 0;
    text[0] = 0;
    const int has = ScriptModel().StatusText(text, &flag);
    // Clears anything the model wrote before answering that it has no text.
    if (!has) text[0] = 0;
    return has ? 1 : 0;
}

std::vector<ScriptMenuEntry> ScriptMenuEntries(uint32_t caps, const GObj* obj) {
    using K = ScriptMenuKind;
    // Each SubmenuBegin needs its SubmenuEnd under the same condition. With obj null no entry is
    // checked.
    std::vector<ScriptMenuEntry> m;
    m.push_back({K::Name, 0, 0, 0, false});
    m.push_back({K::Separator, 0, 0, 0, false});
    if (caps & kObjPropPointSize) {
        m.push_back({K::SubmenuBegin, 0, 2, 17, false});
        for (int i = 0; i < 4; ++i)
            m.push_back(
                {K::Item, kScriptCmdPointFirst + i, 1, 186 + i, obj && obj->pointSize == i});
        m.push_back({K::SubmenuEnd, 0, 0, 0, false});
    }
    if (caps & (kObjPropWidth | kObjPropDash)) {
        m.push_back({K::SubmenuBegin, 0, 2, 13, false});
        if (caps & kObjPropWidth)
            for (int i = 0; i < 4; ++i)
                m.push_back(
                    {K::Item, kScriptCmdWidthFirst + i, 1, 182 + i, obj && obj->lineWidth == i});
        // The separator is needed only when both widths and dashes are listed.
        if ((caps & kObjPropWidth) && (caps & kObjPropDash))
            m.push_back({K::Separator, 0, 0, 0, false});
        if (caps & kObjPropDash)
            for (int i = 0; i < 3; ++i) {
                const int command = kScriptCmdDashFirst + i;
                // Strings run downwards as commands run upwards: 1008 takes string 181 and 1010
                // takes 179.
                m.push_back({K::Item, command, 1, 181 - i,
                             obj && obj->lineDash == ScriptMenuDashOf(command)});
            }
        m.push_back({K::SubmenuEnd, 0, 0, 0, false});
    }
    if (caps & kObjPropColour) {
        m.push_back({K::SubmenuBegin, 0, 2, 19, false});
        // The swatches take commands 32859 to 32874, just below kScriptCmdColourOther.
        for (int i = 0; i < 16; ++i)
            m.push_back({K::Swatch, kScriptCmdColourFirst + i, 0, 0, false});
        m.push_back({K::Separator, 0, 0, 0, false});
        m.push_back({K::Item, kScriptCmdColourOther, 1, 205, false});
        m.push_back({K::SubmenuEnd, 0, 0, 0, false});
    }
    if (caps & kObjPropStyle)
        m.push_back({K::Item, kScriptCmdTrace, 1, 28, obj && obj->traced != 0});
    m.push_back({K::Item, kScriptCmdProperties, 1, 151, false});
    m.push_back({K::Separator, 0, 0, 0, false});
    m.push_back({K::Item, kScriptCmdPageSetup, 1, 165, false});
    m.push_back({K::Item, kScriptCmdPrint, 1, 167, false});
    return m;
}

int ScriptMenuDashOf(int command) {
    // "Puna" solid (dash 2), "Iscrtkana" dashed (1), "Točkasta" dotted (0).
    return 2 - (command - kScriptCmdDashFirst);
}
