// The message dialog of UiErrorDialog: its controls in dialog units (template 171 of res/), and
// the rules that fit it to the text and to the buttons asked for.
#pragma once

#include <cstdint>

struct DlgRect {
    int x, y, w, h;
};

struct ErrorDialogLayout {
    DlgRect dialog;  // client size (x, y unused)
    DlgRect area;    // the message text
    DlgRect ok;      // at the right; Yes shares its place
    DlgRect cancel;  // in the middle; No shares its place
    DlgRect yes;
    DlgRect no;
    DlgRect help;  // at the left
    bool showOk, showCancel, showYes, showNo, showHelp;
};

// The template and its controls' ids.
inline constexpr int kErrorDialogTemplate = 171;
inline constexpr int kErrorDialogArea = 1077;
inline constexpr int kErrorDialogHelp = 57670;

// The dialog in dialog units as template 171 holds it, every control shown.
ErrorDialogLayout ErrorDialogTemplate();

// Fits a layout (in pixels) to the text's wrapped size: the dialog and the area change by the
// height difference, and by the width difference when the text needs more height than the area
// has or less width; OK and Yes move by both, Cancel and No by half the width difference and the
// height difference, help by the height difference. Then the buttons not in buttons (kMsgBox* bits)
// are hidden, Cancel alone takes OK's place, and help is hidden for link 0. The dialog stays at
// least as wide as the shown buttons need at their widths with the template's left margin (the help
// button's x, 7 units) left of the first, between neighbours and right of the last; when it is held
// there, or two shown buttons share a place, they stand right to left from the right margin (OK,
// Yes, No, Cancel) with help at the left margin. The text area keeps the text's width.
ErrorDialogLayout ErrorDialogArrange(ErrorDialogLayout layout, int textW, int textH,
                                     uint32_t buttons, int helpLinkId);
