// System stand-ins: system colours, the ANSI code page, the beep and the operating system's
// description. The shell sets the colours
// from its theme and installs the beep hook (the toolkit's bell).
#pragma once

#include <cstdint>
#include <string>

#include "plat/win_types.h"

COLORREF GetSysColor(INT index);
UINT GetACP();  // 1250: the code page of the Croatian interface
BOOL MessageBeep(UINT type);

namespace plat {

// Overrides one system colour; false for an index the layer does not know.
bool SetSysColor(INT index, COLORREF color);
// Back to the defaults: COLOR_WINDOW white, COLOR_HIGHLIGHT RGB (0, 120, 215), the button colours
// of the classic 3-D look.
void ResetSysColors();

using BeepHook = void (*)(UINT type);
void SetBeepHook(BeepHook hook);  // null for none
std::int64_t BeepCount();
void ResetBeepCount();

// The kernel's name, release and machine from uname(2), followed in parentheses by PRETTY_NAME of
// /etc/os-release when that file is readable and names it; "unknown" when uname fails. UTF-8.
std::string OsDescription();

}  // namespace plat
