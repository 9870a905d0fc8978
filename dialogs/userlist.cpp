// The drag list's rules and the user string list box's model; see userlist.h.
#include "dialogs/userlist.h"

#include <algorithm>
#include <utility>

#include "dialogs/custdlg.h"

// Turns pointer positions into drop targets, runs a drag from press to release or cancel, and
// edits a user string list in step with its view. A toolkit list feeds Press, Move and Release; a
// finished drag reaches the model through Dropped, which converts the target into a final row and
// calls MoveItem. The list's texts, ids, count and current item are the shared state, and the
// edits to its order and size end in OnSelChange, which brings the current item, the name edit and
// the callback up to date.
int DragListTargetAt(int hitRow, int y, int lastBottom, int rowHeight, int count) {
    if (count <= 0) return -1;
    if (hitRow >= 0 && hitRow < count) return hitRow;
    // Just below the last row counts as the end, so an item can be dropped after it.
    if (y >= lastBottom && y < lastBottom + rowHeight) return count;
    // With 3 rows, lastBottom 60 and rowHeight 20, y from 60 to 79 gives 3, while 80 gives -1.
    return -1;
}

int DragListDropIndex(int source, int target) {
    if (source < 0 || target < 0 || target == source || target == source + 1) return -1;
    // Taking the item out moves later rows up by one: source 1 dropped at target 4 lands at 3, but
    // at target 0 it lands at 0.
    return target > source ? target - 1 : target;
}

void DragListCore::Press(int row) {
    // A drag still running is ended through CancelDrag before the new row is armed.
    Cancel();
    pressed_ = row;
}

void DragListCore::Move(int target) {
    if (!dragging_) {
        if (pressed_ < 0) return;
        const int source = pressed_;
        // Disarmed before BeginDrag is asked, so a refusal holds for the rest of this press
        // instead of being asked again on each move.
        pressed_ = -1;
        if (!BeginDrag(source)) return;
        source_ = source;
        dragging_ = true;
    }
    Dragging(target);
    setMark(target);
}

bool DragListCore::Release(int target) {
    pressed_ = -1;
    if (!dragging_) return false;
    // The source is copied because the state is reset before Dropped runs; the handler therefore
    // sees no drag in progress. A release without a target still calls Dropped, with -1.
    const int source = source_;
    dragging_ = false;
    source_ = -1;
    setMark(-1);
    Dropped(source, target);
    return true;
}

void DragListCore::Cancel() {
    pressed_ = -1;
    // A press that never became a drag is only disarmed, without CancelDrag.
    if (!dragging_) return;
    dragging_ = false;
    source_ = -1;
    setMark(-1);
    CancelDrag();
}

DragListCursor DragListCore::CursorFor(int row, int target) const {
    if (dragging_) return target >= 0 ? DragListCursor::SizeNS : DragListCursor::NoEntry;
    return row >= 0 && CanReorder() ? DragListCursor::DragHand : DragListCursor::Arrow;
}

void DragListCore::setMark(int mark) {
    // Moves within the same target cause no repaint.
    if (mark == mark_) return;
    mark_ = mark;
    if (markChanged) markChanged();
}

namespace {

void copyText(char16_t* out, const std::u16string& text) {
    CustDlgCopyText(out, kUserStringUnits, text);
}
std::u16string textOf(const char16_t* buffer) {
    return CustDlgTextOf(buffer, kUserStringUnits);
}

}  // namespace

void UserStringListModel::Bind() {
    view_->EditSetReadOnly(!list_ || list_->editable == 0);
    Fill();
}

void UserStringListModel::Fill() {
    view_->ListClear();
    const int count = list_ ? list_->count : 0;
    for (int i = 0; i < count; ++i) view_->ListAppend(textOf(list_->texts[i]));
    if (list_ && list_->current >= 1 && list_->current <= count)
        view_->ListSelect(list_->current - 1);
    OnSelChange();
}

void UserStringListModel::OnSelChange() {
    if (!list_) return;
    int row = view_->ListSelection();
    // A view row past the list's end counts as no selection, which protects the reads of texts and
    // ids below.
    if (row >= list_->count) row = -1;
    // Stored one-based, with 0 for none, and before the callback so that it sees the new current
    // item.
    list_->current = row + 1;
    if (row >= 0) {
        view_->EditSetText(textOf(list_->texts[row]));
        view_->EditEnable(true);
    } else {
        view_->EditSetText(u"");
        view_->EditEnable(false);
    }
    if (list_->select) list_->select(row >= 0 ? list_->ids[row] : 0, list_->user);
}

void UserStringListModel::RenameFromEdit() {
    if (!list_) return;
    const int row = view_->ListSelection();
    if (row < 0 || row >= list_->count) return;
    char16_t buffer[kUserStringUnits];
    copyText(buffer, view_->EditText());
    // The callback may change the text (a blank name keeps the old one, for instance).
    if (list_->rename && list_->ids[row] != 0) list_->rename(list_->ids[row], buffer, list_->user);
    // Read back from the buffer, not the edit, so the row and the list both take what the callback
    // left there.
    const std::u16string text = textOf(buffer);
    view_->ListSetRow(row, text);
    view_->ListSelect(row);
    copyText(list_->texts[row], text);
}

void UserStringListModel::RemoveItem(int index) {
    if (!list_ || index < 0 || index >= list_->count) return;
    for (int i = index; i + 1 < list_->count; ++i) {
        std::copy(list_->texts[i + 1], list_->texts[i + 1] + kUserStringUnits, list_->texts[i]);
        list_->ids[i] = list_->ids[i + 1];
    }
    --list_->count;
    view_->ListClear();
    for (int i = 0; i < list_->count; ++i) view_->ListAppend(textOf(list_->texts[i]));
    // Removing row 3 of 4 selects row 2, the new last one; removing row 1 keeps 1, now the
    // following item.
    view_->ListSelect(list_->count == 0 ? -1 : std::min(index, list_->count - 1));
    OnSelChange();
}

void UserStringListModel::MoveItem(int from, int to) {
    if (!list_ || from < 0 || to < 0 || from >= list_->count || to >= list_->count || from == to)
        return;
    const int lo = std::min(from, to), hi = std::max(from, to);
    // The moved item is held aside while the range between shifts by one towards from.
    auto* texts = list_->texts;
    char16_t moved[kUserStringUnits];
    std::copy(texts[from], texts[from] + kUserStringUnits, moved);
    const int32_t movedId = list_->ids[from];
    const int step = from < to ? 1 : -1;
    // Moving 1 to 3 copies 2 into 1 and 3 into 2, then the saved item goes into 3. Walking from
    // the source towards the target means each slot is copied before it is overwritten.
    for (int i = from; i != to; i += step) {
        std::copy(texts[i + step], texts[i + step] + kUserStringUnits, texts[i]);
        list_->ids[i] = list_->ids[i + step];
    }
    std::copy(moved, moved + kUserStringUnits, texts[to]);
    list_->ids[to] = movedId;
    for (int i = lo; i <= hi; ++i) view_->ListSetRow(i, textOf(texts[i]));
    view_->ListSelect(to);
    OnSelChange();
}

void UserStringListModel::Dropped(int source, int target) {
    const int to = DragListDropIndex(source, target);
    if (to < 0 || !list_) return;
    // Dropping at the end lands on the last row.
    MoveItem(source, std::min(to, list_->count - 1));
}
