/*
 * Plays small text scripts against the calculator's expression editor and checks the state they
 * leave. Begin opens the editor on a parsed notation and a list of candidates, and Run then hands
 * the script line by line to line, which turns the first word into editor calls or an expectation.
 * The editor state is the global CalcEd, so two scripts cannot be under way at once; Begin and the
 * destructor both reset it. Without a port nothing is drawn and the editor calls get a null render
 * context.
 */
#include "tests/support/calc_script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/menubuild.h"
#include "calc/calcedit.h"
#include "calc/calctype.h"
#include "plat/system.h"
#include "plat/textconv.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_menus.h"
#include "text/mfsnode.h"
#include "tools/keynav.h"

namespace calctest {

namespace {

// Splits at whitespace, so repeated spaces add no empty words and a blank text gives an empty
// vector.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The text of a "type" line: UTF-8, with "\\t" standing for Tab.
std::u16string typedText(std::string_view s) {
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the pair "\\t" is replaced; other backslashes, including one at the end, are kept
        // as typed.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
            bytes += '\t';
            ++i;
        } else {
            bytes += s[i];
        }
    }
    // UTF-8 text never has more UTF-16 units than bytes, so the byte count is a large enough
    // buffer: a two-byte letter gives one unit, a four-byte character two. The string is then cut
    // to the length converted.
    std::u16string out(bytes.size(), u'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), out.data(),
                                      int(out.size()));
    out.resize(size_t(n));
    return out;
}

// Skips the given number of words and the spaces after them but keeps the spacing of the
// remainder: with 2, "expect tokens 1 + 2" leaves "1 + 2".
std::string rest(std::string_view text, size_t words) {
    size_t i = 0;
    for (size_t w = 0; w < words; ++w) {
        while (i < text.size() && text[i] == ' ') ++i;
        while (i < text.size() && text[i] != ' ') ++i;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    return std::string(text.substr(i));
}

}  // namespace

// Copies the tokens out of the editor's layout, so the result stays valid when the editor changes.
std::vector<CalcToken> RunTokens() {
    std::vector<CalcToken> t;
    for (int i = 0; i < CalcEd.count; ++i) t.push_back(CalcEd.layout[i].token);
    return t;
}

CalcScript::CalcScript(DrawPort* port, const MfsStyle& style, FakeClock* clock, Rect16 area)
    : port_(port), rc_{port, style, 0, 0, 1.0f}, clock_(clock), area_(area) {
    beeps0_ = long(plat::BeepCount());
}

CalcScript::~CalcScript() {
    // The editor is reset while the parents list it was opened with still exists; the list is
    // freed afterwards.
    CalcEdResetForTests();
    if (parents_) ArenaFree(&parents_);
}

bool CalcScript::Begin(std::string_view notation, int form, std::initializer_list<GObj*> parents,
                       const char16_t* name, int functionNotation) {
    // Begin may be called again on the same object: the old session is reset and its list freed
    // before the new one is built.
    CalcEdResetForTests();
    if (parents_) ArenaFree(&parents_);
    parents_ = Candidates(parents);
    KeyDef def(notation, form);
    if (!CalcEdBegin(def.get(), parents_, name, functionNotation)) return false;
    if (port_) CalcEdDrawTokens(&area_, &rc_);
    // Taken after opening and drawing, so "expect beeps" counts just what the script causes.
    beeps0_ = long(plat::BeepCount());
    return true;
}

// The tree built here belongs to this call and is freed once its text is copied. "none" means that
// the editor built no result.
std::string CalcScript::Preview() {
    MfsNode* node = CalcEdBuildResult();
    std::string text = node ? CaptionPlainText(node) : "none";
    MfsTreeFree(node);
    return text;
}

bool CalcScript::Run(std::string_view script) {
    size_t start = 0;
    // The comparison includes equality so that a last line without a newline is still handled; a
    // script that ends in a newline gives one empty line, which is skipped.
    while (start <= script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view l = script.substr(start, end - start);
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        // A line that cannot be read stops the script, whereas a failed expectation is reported
        // and the script goes on.
        if (!l.empty() && !line(l)) {
            ADD_FAILURE() << "cannot read script line: " << l;
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool CalcScript::line(std::string_view text) {
    const std::vector<std::string> w = words(text);
    if (w.empty()) return true;
    MfsRenderContext* rc = port_ ? &rc_ : nullptr;
    const std::string& verb = w[0];
    // A missing operand reads as 0, so "expect beeps" alone expects none.
    auto num = [&](size_t i) { return i < w.size() ? std::stoi(w[i]) : 0; };
    if (verb == "put") {
        for (CalcToken t : Toks(rest(text, 1))) CalcEdPutToken(t);
        if (rc) CalcEdDrawTokens(nullptr, rc);
        return true;
    }
    if (verb == "key" && w.size() >= 2) {
        static const struct {
            const char* name;
            int code;
        } keys[] = {{"left", kKeyLeft},
                    {"right", kKeyRight},
                    {"up", kKeyUp},
                    {"down", kKeyDown},
                    {"backspace", kKeyBackspace},
                    {"delete", kKeyDelete},
                    {"home", kKeyHome},
                    {"end", kKeyEnd},
                    {"all", 10}};
        for (const auto& k : keys)
            if (w[1] == k.name) {
                CalcEdKeyCommand(k.code, w.size() > 2 && w[2] == "shift", rc);
                return true;
            }
        return false;
    }
    if (verb == "type") {
        // Sends one UTF-16 unit at a time. The three results are ignored here; a script checks the
        // effect with its "expect" lines.
        for (char16_t c : typedText(rest(text, 1))) {
            int handled = 0, inserted = 0;
            CalcToken token = 0;
            CalcEdTypeKey(c, rc, 1, &handled, &inserted, &token);
        }
        return true;
    }
    if (verb == "tick") {
        // The clock moves first so that the blink is judged at the new time. A script with "tick"
        // needs a CalcScript made with a clock.
        clock_->AdvanceMs(num(1));
        CalcEdBlinkCaret(rc);
        return true;
    }
    if (verb == "draw") {
        if (rc) CalcEdDrawTokens(&area_, rc);
        return true;
    }
    if (verb == "press" && w.size() >= 3) {
        // A fourth word of whatever spelling sets the flag, unlike "key", which looks for "shift".
        CalcEdMouseSelect(Point16{int16_t(num(1)), int16_t(num(2))}, w.size() > 3, rc);
        return true;
    }
    if (verb == "drag" && w.size() >= 3) {
        CalcEdMouseDrag(Point16{int16_t(num(1)), int16_t(num(2))}, rc);
        return true;
    }
    if (verb == "release") {
        // With no position given, the button is released where it was pressed, as in a plain
        // click.
        const Point16 p = w.size() >= 3 ? Point16{int16_t(num(1)), int16_t(num(2))}
                                        : Point16{CalcEd.pressX, CalcEd.pressY};
        CalcEdMouseRelease(p, rc);
        return true;
    }
    if (verb == "menu" && w.size() >= 4 && w[2] == "pick") {
        RecordingMenus menus;
        // The recording backend has to be in place before the menu is run, and the previous one is
        // put back after the popup is destroyed.
        MenuBackend* previous = MenuBarInstallBackend(&menus);
        HMENU popup = menus.NewPopup();
        int ids = 1000;
        const int ok = CalcEdRunMenu(num(1), popup, &ids);
        EXPECT_EQ(ok, 1) << text;
        int n = num(3), picked = 0;
        for (const MenuEntry& e : menus.Entries(popup)) {
            if (e.kind == MenuEntryKind::Separator) continue;
            // Counts from 0 and leaves out separators: "menu 0 pick 2" takes the third real entry.
            // If there are too few, picked stays 0 and the test fails without sending a command.
            if (n-- == 0) {
                picked = e.id;
                break;
            }
        }
        EXPECT_NE(picked, 0) << text;
        if (picked) CalcEdMenuCommand(picked);
        CalcEdFreeMenu();
        menus.DestroyPopup(popup);
        MenuBarInstallBackend(previous);
        return true;
    }
    if (verb == "expect" && w.size() >= 2) {
        const std::string what = w[1];
        if (what == "tokens") {
            // Both sides pass through Show, so spacing in the script doesn't matter: "12" and "1
            // 2" compare equal.
            EXPECT_EQ(Show(RunTokens()), Show(Toks(rest(text, 2)))) << text;
            return true;
        }
        if (what == "sel") {
            EXPECT_EQ(CalcEd.selStart, num(2)) << text;
            EXPECT_EQ(CalcEd.selEnd, num(3)) << text;
            return true;
        }
        if (what == "keys" && w.size() >= 3) {
            std::string got;
            // Writes one character per key in index order, so the script gives a string of
            // kCalcKeyCount digits.
            for (int k = 0; k < kCalcKeyCount; ++k) got += char('0' + CalcEd.keys[k]);
            EXPECT_EQ(got, w[2]) << text;
            return true;
        }
        if (what == "preview") {
            EXPECT_EQ(Preview(), rest(text, 2)) << text;
            return true;
        }
        if (what == "beeps") {
            // The count runs from Begin, not from the previous check, so expected numbers add up
            // through a script.
            EXPECT_EQ(long(plat::BeepCount()) - beeps0_, num(2)) << text;
            return true;
        }
    }
    // Reached by an unknown verb, an unknown subject of "expect" or too few operands; Run reports
    // the line.
    return false;
}

}  // namespace calctest
