// System colours, code page and beep.
#include "plat/system.h"

namespace plat {

static constexpr COLORREF kDefaultWindow = RGB(255, 255, 255);
static constexpr COLORREF kDefaultHighlight = RGB(0, 120, 215);

static COLORREF windowColor = kDefaultWindow;
static COLORREF highlightColor = kDefaultHighlight;
static BeepHook beepHook = nullptr;
static std::int64_t beeps = 0;

bool SetSysColor(INT index, COLORREF color) {
    if (index == COLOR_WINDOW) {
        windowColor = color;
    } else if (index == COLOR_HIGHLIGHT) {
        highlightColor = color;
    } else {
        return false;
    }
    return true;
}

void ResetSysColors() {
    windowColor = kDefaultWindow;
    highlightColor = kDefaultHighlight;
}

void SetBeepHook(BeepHook hook) {
    beepHook = hook;
}
std::int64_t BeepCount() {
    return beeps;
}
void ResetBeepCount() {
    beeps = 0;
}

}  // namespace plat

// Unknown indices give black, as the system does for indices it does not define.
COLORREF GetSysColor(INT index) {
    if (index == COLOR_WINDOW) return plat::windowColor;
    if (index == COLOR_HIGHLIGHT) return plat::highlightColor;
    return 0;
}

UINT GetACP() {
    return 1250;
}

BOOL MessageBeep(UINT type) {
    ++plat::beeps;
    if (plat::beepHook) plat::beepHook(type);
    return TRUE;
}
