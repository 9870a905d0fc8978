// The drag list's rules without the toolkit, shared by every reorderable list (the custom
// transformation list, the document options list, the script view's step list): the row under a
// point, the drop rule, the cursor, and the press-move-release drag state; and the model of the
// user string list box, which edits a kernel UserStringList in place through a view of a list
// control and a name edit.
//
// Invariants: a drag is in progress only between a press on a row whose BeginDrag accepted and
// the release or cancel; the insert mark is -1 whenever no drag is in progress. The model keeps
// the list's current item equal to the view's selection + 1 after every operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/dlgsvc.h"

// The drop target under a point: hitRow (the toolkit's row under y, -1 none) when there is one;
// else count (the end) when y lies within one row height below the last row's bottom edge
// lastBottom; else -1. An empty list has no target.
int DragListTargetAt(int hitRow, int y, int lastBottom, int rowHeight, int count);
// Where an item dropped at target lands: -1 when nothing moves (no source or target, the target
// is the item itself or the place right after it), else target - 1 when the target lies below
// the source, else target.
int DragListDropIndex(int source, int target);
// The insert mark's band: 4 pixels high, centred on edgeY (the target row's top edge, or the last
// row's bottom edge for the end).
inline constexpr int kDragListBandHeight = 4;
inline int DragListBandTop(int edgeY) {
    return edgeY - kDragListBandHeight / 2;
}

enum class DragListCursor { Arrow, DragHand, SizeNS, NoEntry };
inline constexpr int kDragHandCursor = 187;  // the program's drag-hand cursor resource

// The drag steps of a list. The toolkit list reports presses, moves, releases and lost captures
// with the target under the pointer; the virtual steps decide.
class DragListCore {
  public:
    virtual ~DragListCore() = default;

    // A press on row (-1 outside the rows) arms a drag; nothing starts until the pointer moves.
    void Press(int row);
    // The pointer moved with the button down over target: the first move starts the drag when
    // BeginDrag accepts; while dragging, Dragging and the insert mark follow the target.
    void Move(int target);
    // The button went up over target: a running drag ends in Dropped. True when it was dropped.
    bool Release(int target);
    // The capture was lost or Esc pressed: a running drag ends in CancelDrag.
    void Cancel();

    bool IsDragging() const { return dragging_; }
    int Source() const { return dragging_ ? source_ : -1; }
    int InsertMark() const { return mark_; }
    // The cursor over the list: while dragging, the sizing cursor with a target and "no" without;
    // otherwise the drag hand over a row of a list that may be reordered, else the arrow.
    DragListCursor CursorFor(int row, int target) const;
    // Whether items may be dragged at all; a list that never reorders answers false.
    virtual bool CanReorder() const { return true; }

    // Runs after the insert mark changed (the toolkit list repaints).
    std::function<void()> markChanged;

  protected:
    // The drag steps. BeginDrag answers false to refuse the drag.
    virtual bool BeginDrag(int source) { return CanReorder() && source >= 0; }
    virtual void Dragging(int) {}
    virtual void CancelDrag() {}
    // The item at source was dropped at target (-1 none).
    virtual void Dropped(int, int) {}

  private:
    void setMark(int mark);

    int pressed_ = -1;
    int source_ = -1;
    bool dragging_ = false;
    int mark_ = -1;
};

// The user string list box's view: a list control of rows and its name edit.
class UserListView {
  public:
    virtual ~UserListView() = default;
    virtual void ListClear() = 0;
    virtual void ListAppend(const std::u16string& text) = 0;
    virtual void ListSetRow(int row, const std::u16string& text) = 0;
    virtual int ListSelection() = 0;                           // -1 none
    virtual void ListSelect(int row) = 0;                      // -1 clears the selection
    virtual std::u16string EditText() = 0;                     // empty without an edit
    virtual void EditSetText(const std::u16string& text) = 0;  // sends no change event
    virtual void EditEnable(bool enable) = 0;
    virtual void EditSetReadOnly(bool readOnly) = 0;
};

inline constexpr int kUserStringUnits = 256;  // a text buffer: 255 characters and the terminator

// The model of the list box over a kernel UserStringList (not owned; it outlives the model).
class UserStringListModel : public DragListCore {
  public:
    UserStringListModel(UserStringList* list, UserListView* view) : list_(list), view_(view) {}

    // Makes the edit read-only when the list is not editable, then Fill.
    void Bind();
    // Empties the rows, adds every text, selects the current item when there is one, then
    // OnSelChange.
    void Fill();
    // The current item follows the selection; the edit shows the selected text (enabled) or is
    // emptied and disabled; then the selection callback with the selected id (0 none).
    void OnSelChange();
    // With a selection: the edit's text (at most 255 units) through the rename callback when the
    // list has one and the item an id (a callback answering 0 changed the text: that text is
    // used); the row and the item's buffer take it, the selection stays.
    void RenameFromEdit();
    // Deletes the row at index; the selection stays at index or goes to the new last row; later
    // texts and ids shift down; then OnSelChange.
    void RemoveItem(int index);
    // Rotates texts and ids so the item at from lands at to, rewrites the rows between, selects
    // it, then OnSelChange. Indexes outside the list or equal change nothing.
    void MoveItem(int from, int to);

    bool CanReorder() const override { return list_ && list_->reorder != 0; }

  protected:
    void Dropped(int source, int target) override;

  private:
    UserStringList* list_;
    UserListView* view_;
};
