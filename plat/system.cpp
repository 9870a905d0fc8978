// System colours, code page, beep and operating-system description.
#include "plat/system.h"

#include <sys/utsname.h>

#include <fstream>

namespace plat {

// The colours the layer knows, by system index, with their defaults (the button colours of the
// classic 3-D look).
struct SysColorRow {
    INT index;
    COLORREF initial;
    COLORREF current;
};
static SysColorRow sysColors[] = {
    {COLOR_WINDOW, RGB(255, 255, 255), RGB(255, 255, 255)},
    {COLOR_HIGHLIGHT, RGB(0, 120, 215), RGB(0, 120, 215)},
    {COLOR_BTNFACE, RGB(240, 240, 240), RGB(240, 240, 240)},
    {COLOR_BTNSHADOW, RGB(160, 160, 160), RGB(160, 160, 160)},
    {COLOR_BTNTEXT, RGB(0, 0, 0), RGB(0, 0, 0)},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255), RGB(255, 255, 255)},
    {COLOR_3DLIGHT, RGB(227, 227, 227), RGB(227, 227, 227)},
};
static BeepHook beepHook = nullptr;
static std::int64_t beeps = 0;

static SysColorRow* sysColorRow(INT index) {
    for (SysColorRow& row : sysColors)
        if (row.index == index) return &row;
    return nullptr;
}

bool SetSysColor(INT index, COLORREF color) {
    SysColorRow* row = sysColorRow(index);
    if (!row) return false;
    row->current = color;
    return true;
}

void ResetSysColors() {
    for (SysColorRow& row : sysColors) row.current = row.initial;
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

// The value of PRETTY_NAME= in an os-release file, its quotes removed; empty when absent.
static std::string prettyName(const char* path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string OsDescription() {
    struct utsname u;
    std::string text = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine
                                      : std::string("unknown");
    std::string pretty = prettyName("/etc/os-release");
    if (!pretty.empty()) text += " (" + pretty + ")";
    return text;
}

}  // namespace plat

// Unknown indices give black, as the system does for indices it does not define.
COLORREF GetSysColor(INT index) {
    const plat::SysColorRow* row = plat::sysColorRow(index);
    return row ? row->current : 0;
}

UINT GetACP() {
    return 1250;
}

BOOL MessageBeep(UINT type) {
    ++plat::beeps;
    if (plat::beepHook) plat::beepHook(type);
    return TRUE;
}
