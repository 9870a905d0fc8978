// What the bars' files share: a resource string as a toolkit string, and the ways back to the
// main window (its focus, its commands). Private to bars.cpp, textbars.cpp and motionbar.cpp.
#pragma once

#include <wx/string.h>

#include <cstdint>

namespace bars {

wxString resText(uint32_t id);

// The focus goes back to the main window's active view, or the main window.
void focusMain();

// Sends a command to the main window as its menu would.
void sendToMain(int command);

}  // namespace bars
