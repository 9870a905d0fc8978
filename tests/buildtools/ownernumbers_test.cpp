// String-group, alert and undo-action numbers are named once, at their owners (kernel/strgroup,
// kernel/alert, kernel/undo). The check reads every source file as tokens (comments and quoted
// texts left out) and reports a number spelled in place of an owner's name: a literal or a
// file's own constant given to a call that takes such a number (the string-group loaders, the
// alert calls, an undo record's action kind), and a constant named like the owners' or after one
// of their names defined outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Kind { kGroup, kAlert, kUndo };

struct Token {
    std::string text;
    bool number;
    int line;
};

const char* kindName(Kind k) {
    return k == Kind::kGroup ? "string group" : k == Kind::kAlert ? "alert code" : "undo action";
}

// The owners' files, each for its own kind of number.
const std::map<std::string, Kind> kOwnerFiles = {
    {"kernel/strgroup.h", Kind::kGroup}, {"kernel/strgroup.cpp", Kind::kGroup},
    {"kernel/alert.h", Kind::kAlert},    {"kernel/alert.cpp", Kind::kAlert},
    {"kernel/undo.h", Kind::kUndo},      {"kernel/undo.cpp", Kind::kUndo},
};

// Calls that take such a number, and which argument holds it.
struct NumberCall {
    const char* name;
    int argument;
    Kind kind;
    bool zeroAllowed;  // 0 means "none" for the alert calls
};
const NumberCall kCalls[] = {
    {"StrGroupLoadW", 0, Kind::kGroup, false},     {"StrGroupLoadA", 0, Kind::kGroup, false},
    {"StrGroupLoadA256", 0, Kind::kGroup, false},  {"StrGroupRange", 0, Kind::kGroup, false},
    {"StrGroupText", 0, Kind::kGroup, false},      {"AlertShowError", 0, Kind::kAlert, true},
    {"AlertShowOpenError", 0, Kind::kAlert, true}, {"AlertShowSaveError", 0, Kind::kAlert, true},
    {"AlertLoadText", 0, Kind::kAlert, true},      {"AlertPostText", 0, Kind::kAlert, true},
    {"AlertFind", 0, Kind::kAlert, true},          {"AlertAskConfirm", 1, Kind::kAlert, true},
    {"GroupItem", 0, Kind::kGroup, false},         {"DescrTextNode", 1, Kind::kGroup, false},
    {"DescrStyledText", 1, Kind::kGroup, false},
};

// Prefixes of the owners' constant names.
const std::pair<const char*, Kind> kOwnerPrefixes[] = {
    {"kStrGroup", Kind::kGroup},
    {"kStringGroup", Kind::kGroup},
    {"kAlert", Kind::kAlert},
    {"kUndoAction", Kind::kUndo},
};

bool identStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The file as tokens: identifiers, numbers (with their suffixes) and single punctuation
// characters; comments, quoted texts and preprocessor lines are left out.
std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> out;
    int line = 1;
    bool lineStart = true;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' && lineStart) {
            // A directive runs to the end of its line, with its continuations.
            while (i < s.size() && s[i] != '\n') i += s[i] == '\\' && i + 1 < s.size() ? 2 : 1;
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? s.size() : end + 2;
            line += int(std::count(s.begin() + long(i), s.begin() + long(stop), '\n'));
            i = stop;
        } else if (c == '"' || c == '\'') {
            lineStart = false;
            // A raw string runs to its closing delimiter.
            if (c == '"' && i > 0 && s[i - 1] == 'R') {
                const size_t open = s.find('(', i);
                const std::string close = ")" + s.substr(i + 1, open - i - 1) + "\"";
                const size_t end = s.find(close, open);
                const size_t stop = end == std::string::npos ? s.size() : end + close.size();
                line += int(std::count(s.begin() + long(i), s.begin() + long(stop), '\n'));
                i = stop;
                continue;
            }
            for (++i; i < s.size() && s[i] != c && s[i] != '\n'; ++i) {
                if (s[i] == '\\') ++i;
            }
            ++i;
        } else if (identStart(c)) {
            lineStart = false;
            size_t j = i;
            while (j < s.size() && identChar(s[j])) ++j;
            out.push_back({s.substr(i, j - i), false, line});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            lineStart = false;
            size_t j = i;
            while (j < s.size() && (identChar(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
            out.push_back({s.substr(i, j - i), true, line});
            i = j;
        } else {
            lineStart = false;
            out.push_back({std::string(1, c), false, line});
            ++i;
        }
    }
    return out;
}

bool isZero(const std::string& number) {
    return number.find_first_not_of("0xXuUlL") == std::string::npos;
}

struct Checker {
    std::string path;
    std::vector<Token> t;
    std::map<std::string, Kind> ownerNames;  // names the owners define, by kind
    std::set<std::string> localNumbers;      // constants the file sets to a number
    std::vector<std::string> findings;

    bool ownerOf(Kind k) const {
        auto it = kOwnerFiles.find(path);
        return it != kOwnerFiles.end() && it->second == k;
    }
    bool is(size_t i, const char* text) const { return i < t.size() && t[i].text == text; }
    void report(size_t i, Kind k, const std::string& what) {
        if (ownerOf(k)) return;
        std::ostringstream o;
        o << path << ":" << t[i].line << ": " << kindName(k) << " " << what;
        findings.push_back(o.str());
    }

    // The number or the file's own constant at i, which a call or a record takes in place of an
    // owner's name.
    void checkValue(size_t i, Kind k, bool zeroAllowed, const std::string& where) {
        if (i >= t.size()) return;
        // Arithmetic on the value (a base plus an offset) counts as the value itself.
        const bool alone = is(i + 1, ",") || is(i + 1, ")") || is(i + 1, "}") || is(i + 1, "+") ||
                           is(i + 1, ";") || is(i + 1, "?") || is(i + 1, ":");
        if (!alone) return;
        if (t[i].number) {
            if (zeroAllowed && isZero(t[i].text)) return;
            report(i, k, t[i].text + " spelled as a literal in " + where);
        } else if (localNumbers.count(t[i].text) && !ownerNames.count(t[i].text)) {
            report(i, k, t[i].text + " defined in this file, used in " + where);
        }
    }

    void run() {
        // The file's own constants: a name set to a number by "=" (not "==", "<=" or the like).
        for (size_t i = 0; i + 2 < t.size(); ++i) {
            if (t[i].number || !identStart(t[i].text[0]) || !is(i + 1, "=") || is(i + 2, "=") ||
                !t[i + 2].number)
                continue;
            if (i > 0 && (is(i - 1, ".") || is(i - 1, ">"))) continue;
            const std::string& name = t[i].text;
            // Constants are named kName; a variable set to a number is not one.
            if (name.size() < 2 || name[0] != 'k' ||
                !std::isupper(static_cast<unsigned char>(name[1])))
                continue;
            localNumbers.insert(name);
            if (auto it = ownerNames.find(name); it != ownerNames.end()) {
                report(i, it->second, name + " defined again outside its owner");
                continue;
            }
            for (const auto& [prefix, kind] : kOwnerPrefixes) {
                if (name.rfind(prefix, 0) == 0 && name.size() > std::string(prefix).size() &&
                    std::isupper(static_cast<unsigned char>(name[std::string(prefix).size()]))) {
                    report(i, kind, name + " named like its owner's numbers, defined outside it");
                    break;
                }
            }
        }
        for (size_t i = 0; i < t.size(); ++i) {
            for (const NumberCall& call : kCalls) {
                if (t[i].text != call.name || !is(i + 1, "(")) continue;
                if (i > 0 && is(i - 1, "~")) continue;
                // Skip to the argument at depth 1.
                size_t j = i + 2;
                int depth = 0;
                for (int arg = 0; j < t.size() && arg < call.argument; ++j) {
                    if (is(j, "(") || is(j, "{") || is(j, "[")) ++depth;
                    if (is(j, ")") || is(j, "}") || is(j, "]")) --depth;
                    if (depth < 0) break;
                    if (depth == 0 && is(j, ",")) ++arg;
                }
                if (depth >= 0) checkValue(j, call.kind, call.zeroAllowed, call.name);
            }
            // An undo record begun as "UndoDescriptor name = {kind, ...}" or "{kind, ...}".
            if (t[i].text == "UndoDescriptor") {
                size_t j = i + 1;
                while (j < t.size() && !is(j, ";") && !is(j, "{") && !is(j, "(") && !is(j, ")"))
                    ++j;
                if (is(j, "{")) checkValue(j + 1, Kind::kUndo, true, "an undo descriptor");
            }
            if (t[i].text == "actionKind" && is(i + 1, "=") && !is(i + 2, "="))
                checkValue(i + 2, Kind::kUndo, true, "an undo descriptor");
        }
    }
};

// The names each owner header defines.
std::map<std::string, Kind> ownerNamesIn(const fs::path& root) {
    std::map<std::string, Kind> names;
    for (const auto& [file, kind] : kOwnerFiles) {
        if (file.size() < 2 || file.substr(file.size() - 2) != ".h") continue;
        std::ifstream in(root / file);
        std::stringstream text;
        text << in.rdbuf();
        const std::vector<Token> t = tokenize(text.str());
        for (size_t i = 0; i + 2 < t.size(); ++i) {
            if (t[i].text == "constexpr" && t[i + 1].text == "int" && !t[i + 2].number)
                names.emplace(t[i + 2].text, kind);
        }
    }
    return names;
}

std::vector<std::string> check(const std::string& path, const std::string& text,
                               const std::map<std::string, Kind>& ownerNames) {
    Checker c{path, tokenize(text), ownerNames, {}, {}};
    c.run();
    return c.findings;
}

const std::map<std::string, Kind> kSampleOwnerNames = {{"kStrGroupKernelTexts", Kind::kGroup},
                                                       {"kResultNoMemory", Kind::kAlert},
                                                       {"kUndoActionPaste", Kind::kUndo}};

struct Case {
    const char* name;
    const char* path;
    const char* text;
    int findings;
};

TEST(OwnerNumbers, FindsNumbersSpelledOutsideTheirOwner) {
    const Case cases[] = {
        {"literal group", "tools/a.cpp", "void f(){ StrGroupLoadW(3, 69, t, 256); }", 1},
        {"owner's group", "tools/a.cpp",
         "void f(){ StrGroupLoadW(kStrGroupKernelTexts, 3, t, 9); }", 0},
        {"literal group over two lines", "tools/a.cpp", "x = StrGroupText(\n   17,\n 2);", 1},
        {"literal group of a text node", "calc/a.cpp", "n = DescrTextNode(kItemX, 14);", 1},
        {"group in a local constant", "app/a.cpp",
         "constexpr int kMenuGroup = 3;\nvoid f(){ StrGroupLoadW(kMenuGroup, 1, t, 9); }", 1},
        {"local constant named like the owner", "text/a.cpp", "constexpr int kStrGroupMisc = 3;",
         1},
        {"several constants on one line", "calc/a.cpp",
         "constexpr int kAlertA = 145, kAlertB = 146;", 2},
        {"owner's name defined again", "app/a.cpp", "constexpr int kResultNoMemory = 100;", 1},
        {"literal alert", "kernel/a.cpp", "if (r == 100) AlertShowError(100, 0);", 1},
        {"alert from a variable", "kernel/a.cpp", "int code = 100;\nAlertShowError(code, 0);", 0},
        {"no alert", "kernel/a.cpp", "AlertShowError(0, 0);", 0},
        {"literal alert asked", "app/a.cpp", "AlertAskConfirm(kind(1, 2), 139, 0);", 1},
        {"literal undo action", "draw/a.cpp", "const UndoDescriptor d = {19, -2, 0, nullptr};", 1},
        {"computed undo action", "tools/a.cpp",
         "constexpr int kUndoDragBase = 22;\nUndoDescriptor d = {kUndoDragBase + mode, -1, 0};", 1},
        {"undo action set by field", "tools/a.cpp", "d.actionKind = 27;", 1},
        {"named undo action", "tools/a.cpp", "UndoDescriptor d = {kUndoActionPaste, -1, 0, x};", 0},
        {"undo record without a kind", "calc/a.cpp", "UndoDescriptor d = {0, -2, 0, nullptr};", 0},
        {"comments and texts", "app/a.cpp",
         "// StrGroupLoadW(3, 1)\n/* AlertShowError(100, 0) */ s = \"StrGroupLoadW(3, 1)\";", 0},
        {"the owner itself", "kernel/alert.cpp", "constexpr int kAlertGroupRows = 3;", 0},
        {"another kind in an owner", "kernel/alert.cpp",
         "constexpr int kAlertGroup = 9;\nvoid f(){ StrGroupLoadW(kAlertGroup, 1, t, 9); }", 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = check(c.path, c.text, kSampleOwnerNames);
        std::string listed;
        for (const std::string& f : found) listed += "\n  " + f;
        EXPECT_EQ(int(found.size()), c.findings) << c.name << listed;
    }
}

TEST(OwnerNumbers, SourceTreeNamesEveryNumberAtItsOwner) {
    const fs::path root = DV_SOURCE_ROOT;
    const std::map<std::string, Kind> owners = ownerNamesIn(root);
    // The owners define names of every kind; a tree read without them checks nothing.
    ASSERT_TRUE(owners.count("kStrGroupKernelTexts"));
    ASSERT_TRUE(owners.count("kResultNoMemory"));
    ASSERT_TRUE(owners.count("kUndoActionPaste"));
    std::vector<std::string> findings;
    int files = 0;
    for (const char* folder : {"kernel", "geometry", "draw", "text", "calc", "tools", "docfile",
                               "app", "dialogs", "plat", "examples", "bench", "fuzz"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            ++files;
            for (std::string& f : check(rel, text.str(), owners)) findings.push_back(f);
        }
    }
    ASSERT_GT(files, 0) << "no sources under " << root;
    std::sort(findings.begin(), findings.end());
    std::string listed;
    for (const std::string& f : findings) listed += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << "numbers spelled outside their owners:" << listed;
}

}  // namespace
