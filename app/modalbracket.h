// A toolkit dialog's nested loop run as a modal loop of the program.
#pragma once

#include <wx/utils.h>

#include "app/idle.h"
#include "kernel/sketchhold.h"

// While it lives, the idle driver counts a modal loop (the kernel's timer steps keep running, as
// under the program's other dialogs), no window of the program takes input and the current
// sketch is held.
class ModalBracket {
  public:
    ModalBracket() : disabler_(true) { ++AppPumpDepth; }
    ~ModalBracket() { --AppPumpDepth; }
    ModalBracket(const ModalBracket&) = delete;
    ModalBracket& operator=(const ModalBracket&) = delete;

  private:
    ModalSketchHold hold_;
    wxWindowDisabler disabler_;
};
