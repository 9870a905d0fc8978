// A toolkit dialog's nested loop run as a modal loop of the program.
#pragma once

#include <wx/utils.h>

#include "app/idle.h"

// While it lives, the idle driver counts a modal loop (the kernel's timer steps keep running, as
// under the program's other dialogs) and no window of the program takes input.
class ModalBracket {
  public:
    ModalBracket() : disabler_(true) { ++AppPumpDepth; }
    ~ModalBracket() { --AppPumpDepth; }
    ModalBracket(const ModalBracket&) = delete;
    ModalBracket& operator=(const ModalBracket&) = delete;

  private:
    wxWindowDisabler disabler_;
};
