// The rules of the small custom-tool dialogs without the toolkit: whether a typed name can be
// accepted, copying a text into a caller's fixed buffer, and how far the missing-givens dialog
// grows for its message.
#pragma once

#include <cstddef>
#include <string>

// True when text holds something other than spaces (OK is enabled only then).
bool CustDlgNameAcceptable(const std::u16string& text);
// Copies text into out (capacity units, at least 1), cut to capacity - 1 units but never inside a
// surrogate pair, and terminates it. Returns the units copied.
size_t CustDlgCopyText(char16_t* out, size_t capacity, const std::u16string& text);
// The text of a terminated buffer of at most capacity units (no terminator: all of them).
std::u16string CustDlgTextOf(const char16_t* buffer, size_t capacity);
// How much the missing-givens dialog grows: the message's laid-out height beyond the control's
// height, never negative (the dialog never shrinks below its template).
inline int CustDlgGrowth(int laidOutHeight, int controlHeight) {
    return laidOutHeight > controlHeight ? laidOutHeight - controlHeight : 0;
}
