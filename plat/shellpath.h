// Shell folder paths: the per-user application-data folder under the XDG base directories, and the
// absolute form of a path. Paths are UTF-16 here and UTF-8 towards the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/global_mem.h"  // HRESULT, S_OK
#include "plat/win_types.h"

constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
inline constexpr INT CSIDL_APPDATA = 0x001A;
inline constexpr INT CSIDL_FLAG_CREATE = 0x8000;

// The folder of CSIDL_APPDATA (with or without CSIDL_FLAG_CREATE) into path (capacity units,
// terminator included): $XDG_CONFIG_HOME/dorvane when that variable is set, non-empty and absolute,
// else $HOME/.config/dorvane, the home taken from HOME, else from the password database. Missing
// folders on the way are created with mode 0700. E_FAIL, with path empty, for another folder, no
// home, a folder that cannot be made, or a path that does not fit. owner and token are unused.
HRESULT SHGetFolderPathW(HWND owner, INT folder, void* token, DWORD flags, char16_t* path,
                         size_t capacity);

// The absolute form of relPath into absPath (capacity units): relative paths are taken from the
// current folder; "." and ".." steps are resolved by name. The path need not exist. absPath, or
// null when the current folder cannot be read or the result does not fit.
char16_t* _wfullpath(char16_t* absPath, const char16_t* relPath, size_t capacity);

namespace plat {

// Where the home folder comes from when HOME is unset: the password database by default. Tests
// install their own lookup (null restores the default); it returns false when there is no home.
using HomeLookup = bool (*)(std::string* home);
HomeLookup SetHomeLookup(HomeLookup lookup);

}  // namespace plat
