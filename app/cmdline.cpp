// The program's command line; see cmdline.h.
#include "app/cmdline.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Sorts the program's arguments into switches and document names, then derives start settings and
// folders from them. AppArgsFromRaw picks out the arguments the toolkit left and cleans their
// bytes; AppParseCommandLine files arguments in an AppCommandLine, which must be filled before
// AppDecideStartValues and AppApplyFolderSwitches query it. Switch names are lowercased both when
// stored and when looked up, so their case does not matter. AppApplyFolderSwitches sets the two
// globals here.
char ToolsFolderPath[kToolsFolderBytes];
std::string FileDialogFolder;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

std::string AppUtf8Lossy(const std::string& bytes) {
    std::string out;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = b[i];
        // The length of a sequence led by c, and the range its second byte must fall in (which
        // excludes overlong forms, surrogates and code points past U+10FFFF).
        size_t length = 0;
        unsigned low = 0x80, high = 0xBF;
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // Length is still 0 for a byte that cannot lead a sequence, and the bound is checked
        // before the loop reads ahead.
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned t = b[i + k];
            valid = k == 1 ? t >= low && t <= high : t >= 0x80 && t <= 0xBF;
        }
        if (valid) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is given up, so the bytes after it are tried again: E2 82 41
            // gives two replacement characters and then A.
            ++i;
        }
    }
    return out;
}

// Relies on raw and converted sharing indexes, and on kept being converted with some entries left
// out, in the same order. With converted {a, b, c} and kept {a, c}, b is skipped and raw entries 0
// and 2 are returned.
std::vector<std::string> AppArgsFromRaw(const std::vector<std::string>& raw,
                                        const std::vector<std::wstring>& converted,
                                        const std::vector<std::wstring>& kept) {
    std::vector<std::string> out;
    size_t i = 0;  // the next kept argument
    for (size_t k = 0; k < raw.size() && k < converted.size() && i < kept.size(); ++k) {
        if (converted[k] != kept[i]) continue;  // an option the toolkit took as its own
        out.push_back(AppUtf8Lossy(raw[k]));
        ++i;
    }
    if (i < kept.size()) return {};  // not the arguments the toolkit was given
    return out;
}

int AppIsValueSwitch(const std::string& name) {
    const std::string n = lower(name);
    return n == "t" || n == "pref" || n == "f";
}

// The arguments -T /x -ma d store t as /x and ma as TRUE, and list d as a document. A lone -
// counts as a document too. Entries are added to *out without clearing it, and a repeated switch
// keeps its last value.
void AppParseCommandLine(int argc, const char* const* argv, AppCommandLine* out) {
    std::string pending;  // a value switch waiting for its value
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] != 0) {
            const std::string name = lower(arg + 1);
            // A value switch followed directly by another switch is dropped: -t -ma stores only
            // ma.
            pending.clear();
            if (AppIsValueSwitch(name)) {
                pending = name;  // enters the map only with its value
            } else {
                out->switches[name] = "TRUE";
            }
            continue;
        }
        if (!pending.empty()) {
            out->switches[pending] = arg;
            pending.clear();
            continue;
        }
        out->documents.push_back(arg);
    }
}

int AppCmdLineHasSwitch(const AppCommandLine& info, const std::string& name) {
    return info.switches.count(lower(name)) ? 1 : 0;
}

const std::string* AppCmdLineValue(const AppCommandLine& info, const std::string& name) {
    auto it = info.switches.find(lower(name));
    return it == info.switches.end() ? nullptr : &it->second;
}

int AppReadMaximizeSetting(const std::string* stored, int defaultValue) {
    if (stored && *stored == "1") return 1;
    if (stored && *stored == "0") return 0;
    return defaultValue;
}

const char* AppMaximizeSettingText(int value) {
    return value ? "1" : "0";
}

int AppMaximizeAfterFrameChange(int current, bool maximized, bool iconized, bool documentOpen) {
    if (!documentOpen || iconized) return current;
    return maximized ? 1 : 0;
}

// The seed is never zero: when the low half is 0, the high half is used with its lowest bit set,
// so 0x600000000 gives 7 and 0 gives 1.
uint32_t AppRandomSeedOf(int64_t stamp) {
    const uint32_t low = uint32_t(uint64_t(stamp));
    return low ? low : uint32_t(uint64_t(stamp) >> 32) | 1u;
}

AppStartValues AppDecideStartValues(const AppCommandLine& info, const std::string* storedDocuments,
                                    const std::string* storedApplication) {
    AppStartValues v;
    // The field's initial value serves as the default, so a missing or unrecognised setting leaves
    // it alone. The switches come last and can only turn maximizing on.
    v.maximizeDocuments = AppReadMaximizeSetting(storedDocuments, v.maximizeDocuments);
    v.maximizeApplication = AppReadMaximizeSetting(storedApplication, v.maximizeApplication);
    if (AppCmdLineHasSwitch(info, "ma")) v.maximizeApplication = 1;
    if (AppCmdLineHasSwitch(info, "md")) v.maximizeDocuments = 1;
    return v;
}

void AppApplyFolderSwitches(const AppCommandLine& info) {
    if (const std::string* t = AppCmdLineValue(info, "t")) {
        // The strict comparison leaves room for the terminator; a path that does not fit leaves
        // ToolsFolderPath as it was.
        if (t->size() < size_t(kToolsFolderBytes)) {
            std::memcpy(ToolsFolderPath, t->c_str(), t->size() + 1);
        }
    }
    if (const std::string* f = AppCmdLineValue(info, "f")) {
        FileDialogFolder = *f;
        if (FileDialogFolder.empty() || FileDialogFolder.back() != '/') FileDialogFolder += '/';
    }
}
