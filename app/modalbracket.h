// The program's modal loops on the toolkit: the bracket around a loop the toolkit does not count
// (a native chooser's or print dialog's), the scope of every message box, and the floating
// windows' stacking around modal windows.
//
// Invariant: a floating window (the script window, the motion bar's frame) never covers a modal
// window and, once the modal loops have ended, is never under the main window: shown during a
// modal loop it is stacked just above the main window, so below the loop's window; when a loop or
// a message box ends every shown floating window is stacked just above the main window again. The
// program does the stacking itself, as no window manager may be there to do it.
#pragma once

#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "app/idle.h"
#include "app/msgbox.h"
#include "kernel/sketchhold.h"

class wxDialog;

// The end of a modal loop, at the end of its scope: the floating windows are stacked above the
// main window again, and when the loop's window took the keyboard away (no window of the program
// has it, or a hidden one), it goes back to the window that had it when the loop began.
class ModalEnd {
  public:
    ModalEnd();
    ~ModalEnd();
    ModalEnd(const ModalEnd&) = delete;
    ModalEnd& operator=(const ModalEnd&) = delete;

  private:
    wxWeakRef<wxWindow> focus_;
};

// While it lives, the idle driver counts a modal loop, no other window of the program takes
// input and the current sketch is held; the kernel's idle work goes on or waits as the row of its
// kind says. Its end is a ModalEnd.
class ModalBracket {
  public:
    explicit ModalBracket(ModalKind kind);
    ~ModalBracket();
    ModalBracket(const ModalBracket&) = delete;
    ModalBracket& operator=(const ModalBracket&) = delete;

  private:
    ModalEnd end_;  // first: it runs last, once the other windows take input again
    ModalSketchHold hold_;
    wxWindowDisabler disabler_;
    KernelModalScope modal_;
};

// Around each message box of the program (the kernel's boxes and messages, the save question, the
// readers' notes): the box belongs to the dialog running its modal loop, when one runs, else to
// the main window. The box leaves the main window enabled or disabled as it found it (a long
// operation or an outer dialog may hold it disabled), and, when the dialog still runs, the focus
// goes back to where it was in the dialog. The current sketch is held across the box. Its end is
// a ModalEnd: the floating windows above the main window again, the keyboard back.
class MessageBoxScope {
  public:
    MessageBoxScope();
    ~MessageBoxScope();
    MessageBoxScope(const MessageBoxScope&) = delete;
    MessageBoxScope& operator=(const MessageBoxScope&) = delete;
    wxWindow* Owner() const;

  private:
    ModalEnd end_;  // first: it runs last, once the box is gone and the dialog has its focus
    ModalSketchHold hold_;
    wxDialog* modal_;
    wxWindow* main_;
    bool mainEnabled_;
    wxWindow* focus_;  // compared, not used, until found among the dialog's windows again
};

// Stacks every shown floating window just above the main window, without giving it the keyboard:
// above the main window, below any other window of the program (a modal window among them).
void FloatingWindowsRestack();
