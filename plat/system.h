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

// Mouse buttons as the press loops poll them. The toolkit reports logical buttons, so the swap
// metric is always 0; the button state comes from the input-state record below.
inline constexpr INT VK_LBUTTON = 0x01;
inline constexpr INT VK_RBUTTON = 0x02;
inline constexpr INT SM_SWAPBUTTON = 23;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT PM_NOREMOVE = 0x0000;
// Bit 15 set (negative) while the button is down.
int16_t GetAsyncKeyState(INT key);
INT GetSystemMetrics(INT index);
// Only a queued WM_LBUTTONUP can be asked for, and only without removing it (PM_NOREMOVE); the
// message record is not filled. TRUE when a release is pending.
BOOL PeekMessageW(void* message, HWND window, UINT first, UINT last, UINT remove);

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

// The input state that the shell keeps from the toolkit's events.
struct InputState {
    bool leftDown = false;        // the primary button is held
    bool rightDown = false;       // the secondary button is held
    bool releasePending = false;  // a primary-button release waits in the queue
};
InputState& CurrentInputState();

// Replaces the input state for its lifetime (tests).
class ScopedInputState {
  public:
    explicit ScopedInputState(InputState state = {}) : saved_(CurrentInputState()) {
        CurrentInputState() = state;
    }
    ~ScopedInputState() { CurrentInputState() = saved_; }
    ScopedInputState(const ScopedInputState&) = delete;
    ScopedInputState& operator=(const ScopedInputState&) = delete;

  private:
    InputState saved_;
};

// The kernel's name, release and machine from uname(2), followed in parentheses by PRETTY_NAME of
// /etc/os-release when that file is readable and names it; "unknown" when uname fails. UTF-8.
std::string OsDescription();

}  // namespace plat
