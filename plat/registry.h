// Registry and visual-theme stand-ins. The registry answers only the font substitutes of the
// dialog fonts ("MS Shell Dlg" and "MS Shell Dlg 2", both "Tahoma") under HKEY_LOCAL_MACHINE;
// every other key or value is not found. The theme reports the desktop's message font once the
// shell has set it (plat::SetThemeMessageFont); before that no theme is open.
#pragma once

#include <string>

#include "plat/uniscribe.h"  // HRESULT
#include "plat/win_types.h"

struct RegKeyRec;
using HKEY = RegKeyRec*;
using REGSAM = DWORD;
extern const HKEY HKEY_LOCAL_MACHINE;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = 1;
inline constexpr REGSAM KEY_READ = 0x20019;

// Opens a subkey (backslash-separated path, case-insensitive) for reading.
LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD options, REGSAM access, HKEY* result);
// Reads a value. With `data` null, *size receives the bytes needed. A string is always written
// with its terminator and only when it fits in *size bytes; otherwise ERROR_MORE_DATA, nothing
// written, and *size the bytes needed.
LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegCloseKey(HKEY key);

struct ThemeRec;
using HTHEME = ThemeRec*;
inline constexpr INT TMT_MSGBOXFONT = 804;

// Null until the shell has reported a message font.
HTHEME OpenThemeData(HWND window, const WCHAR* classList);
// TMT_MSGBOXFONT fills a zeroed LOGFONTW with the message font's face; other ids give
// E_INVALIDARG.
HRESULT GetThemeSysFont(HTHEME theme, INT fontId, LOGFONTW* logFont);
HRESULT CloseThemeData(HTHEME theme);

namespace plat {

// The desktop's message font face (UTF-16, cut to 31 units); empty to have no theme.
void SetThemeMessageFont(const std::u16string& face);

}  // namespace plat
