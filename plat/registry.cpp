// Registry and theme stand-ins: a fixed table of read-only values and one theme record.
#include "plat/registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "plat/textconv.h"  // ERROR_INVALID_PARAMETER

// Answers registry reads from a constant table and theme queries from one face name. Opening a key
// or theme appends a heap record to a list and hands out its address as the handle; later calls
// look that address up in the list before reading through it, and closing erases the record. The
// lists and the face are plain globals without a lock, so calls must not overlap between threads.
struct RegKeyRec {
    std::u16string path;  // lower-case, from the root
    bool root = false;
};

struct ThemeRec {
    std::u16string face;
};

namespace {

// The root is a static record outside openKeys, so validKey and RegCloseKey test for its address
// separately.
RegKeyRec hklm{u"", true};

struct RegValue {
    const char16_t* key;  // lower-case path under HKEY_LOCAL_MACHINE
    const char16_t* name;
    const char16_t* text;
};

constexpr RegValue kValues[] = {
    {u"software\\microsoft\\windows nt\\currentversion\\fontsubstitutes", u"MS Shell Dlg",
     u"Tahoma"},
    {u"software\\microsoft\\windows nt\\currentversion\\fontsubstitutes", u"MS Shell Dlg 2",
     u"Tahoma"},
};

std::u16string lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return out;
}

std::u16string_view view(const WCHAR* s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

std::u16string themeFace;
std::vector<std::unique_ptr<RegKeyRec>> openKeys;
std::vector<std::unique_ptr<ThemeRec>> openThemes;

// Compares addresses without dereferencing p, so a null or already closed handle can be tested.
template <class T>
bool isOpen(const std::vector<std::unique_ptr<T>>& list, const T* p) {
    return std::any_of(list.begin(), list.end(), [&](const auto& q) { return q.get() == p; });
}

// Erasing the entry destroys the record, so the handle dangles once this returns true.
template <class T>
bool close(std::vector<std::unique_ptr<T>>& list, const T* p) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.get() == p; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool validKey(HKEY key) {
    return key == &hklm || isOpen(openKeys, key);
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &hklm;

LONG RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return LONG(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    if (!validKey(key)) return ERROR_FILE_NOT_FOUND;
    std::u16string path = key->path;
    const std::u16string sub = lower(view(subKey));
    // An empty or null subKey keeps the parent's path and yields a second handle to it, to be
    // closed on its own.
    if (!sub.empty()) path = path.empty() ? sub : path + u"\\" + sub;
    // A key exists when it is a table path or a parent of one: "software\microsoft" passes because
    // a backslash follows it in the table path, while "software\micro" fails. The empty path is
    // the root.
    const bool exists = std::any_of(std::begin(kValues), std::end(kValues), [&](const RegValue& v) {
        const std::u16string_view k(v.key);
        return k == path ||
               (k.size() > path.size() && k.substr(0, path.size()) == path &&
                k[path.size()] == u'\\') ||
               path.empty();
    });
    if (!exists) return ERROR_FILE_NOT_FOUND;
    openKeys.push_back(std::make_unique<RegKeyRec>(RegKeyRec{path, false}));
    *result = openKeys.back().get();
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const WCHAR* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
    if (reserved || !validKey(key)) return ERROR_FILE_NOT_FOUND;
    const std::u16string name = lower(view(valueName));
    const RegValue* found = nullptr;
    for (const RegValue& v : kValues)
        if (key->path == v.key && lower(v.name) == name) found = &v;
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (type) *type = REG_SZ;
    const std::u16string_view text(found->text);
    // Counted in bytes with the terminator: "Tahoma" has 6 units, so (6 + 1) * 2 = 14.
    const DWORD needed = DWORD((text.size() + 1) * sizeof(char16_t));
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size) return LONG(ERROR_INVALID_PARAMETER);
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, text.data(), text.size() * sizeof(char16_t));
    // The view's length leaves the terminator out, so it is written separately.
    std::memset(data + text.size() * sizeof(char16_t), 0, sizeof(char16_t));
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == &hklm) return ERROR_SUCCESS;
    return close(openKeys, key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

HTHEME OpenThemeData(HWND, const WCHAR*) {
    if (themeFace.empty()) return nullptr;
    // The record holds its own copy of the face, so a later SetThemeMessageFont does not change
    // themes already open.
    openThemes.push_back(std::make_unique<ThemeRec>(ThemeRec{themeFace}));
    return openThemes.back().get();
}

HRESULT GetThemeSysFont(HTHEME theme, INT fontId, LOGFONTW* logFont) {
    if (!logFont || !isOpen(openThemes, theme) || fontId != TMT_MSGBOXFONT) return E_INVALIDARG;
    *logFont = LOGFONTW{};
    // Stopping one unit short leaves the last unit zero from the reset above, which terminates the
    // name.
    std::copy_n(theme->face.data(), std::min<std::size_t>(theme->face.size(), LF_FACESIZE - 1),
                logFont->lfFaceName);
    return S_OK;
}

HRESULT CloseThemeData(HTHEME theme) {
    return close(openThemes, theme) ? S_OK : E_INVALIDARG;
}

namespace plat {

void SetThemeMessageFont(const std::u16string& face) {
    themeFace = face.substr(0, LF_FACESIZE - 1);
}

}  // namespace plat
