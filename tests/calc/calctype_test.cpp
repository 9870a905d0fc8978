// The calculator's aids: typing names by their first letters, the preview, the four pop-up menus
// and the shell's pop-up item call they append through.
#include "calc/calctype.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/menubuild.h"
#include "app/shellsvc.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/measure.h"
#include "kernel/pagedarray.h"
#include "plat/system.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/calc_script.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_menus.h"
#include "text/label.h"
#include "text/mfsnode.h"

namespace {

using calctest::CalcScript;
using calctest::RunTokens;
using calctest::Show;
using calctest::Toks;

// A value shown by its name (caption mode 1), labelled.
GObj* Labelled(GObj* obj, const char16_t* label, int captionMode = 1) {
    // The caption mode is written through a MeasureObject cast, so obj must be a measure.
    // TheFourKinds therefore labels its function object by hand and does not use this helper.
    LabelSetText(obj, label, 0);
    obj->label.level = kLabelTyped;
    reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode = captionMode;
    return obj;
}

// Returns a std::u16string so that EXPECT_EQ compares the text itself and not an address.
std::u16string Candidate(int i) {
    return CalcEd.candidates[i];
}

// The editor's state lives in the global CalcEd, not in the fixture. A test that calls Begin more
// than once therefore calls CalcEdResetForTests between sessions, and TearDown clears the last one
// even when an ASSERT has left the test early.
class CalcAids : public ::testing::Test {
  protected:
    void TearDown() override { CalcEdResetForTests(); }
    calctest::CalcSketch sketch;
    FakeClock clock;
    // Holds the address of clock, so clock stays declared above it: members are built in order and
    // destroyed in reverse, and the clock then outlives the script.
    CalcScript script{nullptr, MfsStyle{}, &clock};
};

using CalcTypeAhead = CalcAids;
using CalcPreview = CalcAids;
using CalcMenus = CalcAids;

// One letter that fits several names only narrows the list. As soon as a single name is left it
// goes in without Tab: "s" leaves four candidates, the functions ahead of the label, and "si"
// leaves only sin.
TEST_F(CalcTypeAhead, SLeavesCandidatesAndIInsertsSin) {
    GObj* s1 = Labelled(calctest::MakeParameter(2), u"s1");
    ASSERT_TRUE(script.Begin("", 4, {s1}));
    script.Run("type s");
    EXPECT_EQ(CalcEd.typedCount, 1);
    EXPECT_EQ(CalcEd.candidateCount, 4);
    EXPECT_EQ(Candidate(0), u"sin");
    EXPECT_EQ(Candidate(1), u"sqrt");
    EXPECT_EQ(Candidate(2), u"sgn");
    EXPECT_EQ(Candidate(3), u"s1");
    EXPECT_EQ(CalcEdDisplayState(), kCalcDisplayTyping);
    script.Run("type i\nexpect tokens sin()\nexpect sel 1 1\nexpect beeps 0");
    // The insertion also ends the pending word, so the next key starts a new one.
    EXPECT_EQ(CalcEd.typedCount, 0);
}

TEST_F(CalcTypeAhead, FirstLettersCaseAndTab) {
    ASSERT_TRUE(script.Begin("", 4));
    int handled = 0, inserted = 0;
    CalcToken token = 0;
    // Called directly and not through the script so that the out-parameters can be read.
    CalcEdTypeKey(u'a', nullptr, 1, &handled, &inserted, &token);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(token, kTokCatFunction + 6);  // abs at once: no label begins with a
    CalcEdResetForTests();

    ASSERT_TRUE(script.Begin("", 4));
    // Case counts in matching: the small a above gave abs, while the capital leaves just the three
    // Arc functions.
    script.Run("type A");
    EXPECT_EQ(CalcEd.candidateCount, 3);
    EXPECT_EQ(Candidate(0), u"Arcsin");
    EXPECT_EQ(Candidate(2), u"Arctg");
    CalcEdResetForTests();

    GObj* a = Labelled(calctest::MakeParameter(1), u"a");
    GObj* a1 = Labelled(calctest::MakeParameter(2), u"a1");
    ASSERT_TRUE(script.Begin("", 4, {a, a1}));
    // "a" is a whole label here, but abs and a1 begin with it too, so nothing is inserted yet.
    script.Run("type a");
    EXPECT_EQ(CalcEd.candidateCount, 3);  // abs, a, a1
    // 9 is the Tab character. It settles the choice on the name typed in full, a, although longer
    // names still match.
    CalcEdTypeKey(9, nullptr, 1, &handled, &inserted, &token);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(token, kTokCatValue + 0);
    // The token reported by the direct call is already in the expression; the caller does not have
    // to put it there.
    script.Run("expect tokens $0\nexpect beeps 0");
    // a1 by its two characters.
    script.Run("type *a1\nexpect tokens $0*$1");
}

// Each part begins a new session because what may be typed depends on the form and on the tokens
// already present: a unit, for example, needs something before it.
TEST_F(CalcTypeAhead, VariablesUnitsKeypadAndOperators) {
    ASSERT_TRUE(script.Begin("", 2));
    script.Run("type x\nexpect tokens\nexpect beeps 1");  // x is not the variable of r = f(θ)
    script.Run("type θ\nexpect tokens x");                // "x" in the notation is token 15
    CalcEdResetForTests();

    ASSERT_TRUE(script.Begin("2", 4));
    script.Run("type cm\nexpect tokens 2cm\nexpect beeps 0");
    CalcEdResetForTests();
    ASSERT_TRUE(script.Begin("2", 4));
    // Two letters are enough once no other name fits them.
    script.Run("type ra\nexpect tokens 2 rad\nexpect beeps 0");
    CalcEdResetForTests();
    ASSERT_TRUE(script.Begin("", 4));
    // The digit goes in at once and makes a unit possible. "st" then begins stupnjevi, the name
    // shown in the units menu, while the script's notation writes that unit as deg.
    script.Run("type 2st\nexpect tokens 2 deg");
    CalcEdResetForTests();
    ASSERT_TRUE(script.Begin("", 4));
    // No unit may begin an expression: "s" leaves functions pending, "st" matches nothing, so
    // "s" alone is tried (a beep) and "t" starts afresh.
    script.Run("type st\nexpect tokens\nexpect beeps 1");
    // Only the "t" is pending; the failed "s" has been dropped from the typed characters.
    EXPECT_EQ(CalcEd.typedCount, 1);
    EXPECT_EQ(Candidate(0), u"tg");
    CalcEdResetForTests();

    ASSERT_TRUE(script.Begin("", 4));
    script.Run("type 12.5\nexpect tokens 12.5\ntype +\nexpect tokens 12.5+");
    // Typing "(" puts in both brackets with the insertion point between them, which is why the "-"
    // that follows lands inside.
    script.Run("type (\nexpect tokens 12.5+()\ntype -\nexpect tokens 12.5+(-)");
    script.Run("type )\nexpect beeps 1");  // ")" after "-" is not allowed
}

TEST_F(CalcTypeAhead, DroppingBeepingAndTheCandidatePause) {
    ASSERT_TRUE(script.Begin("", 4));
    // BeepCount is a running total, so the test compares it with a reading taken beforehand.
    const long beeps = long(plat::BeepCount());
    script.Run("type q");
    EXPECT_EQ(long(plat::BeepCount()) - beeps, 1);  // no match, nothing pending: one beep
    EXPECT_EQ(CalcEd.typedCount, 0);

    // The candidate list waits 250 ms.
    script.Run("type s");
    // Cleared by hand so that the ticks below are the only thing that can set it again. After 249
    // ms it is still 0, and one more millisecond completes the 250.
    CalcEd.previewStale = 0;
    script.Run("tick 249");
    EXPECT_EQ(CalcEd.previewStale, 0);
    script.Run("tick 1");
    EXPECT_EQ(CalcEd.previewStale, 1);
    // The tick that marks the preview stale also ends the pause.
    EXPECT_EQ(CalcEd.typeAheadActive, 0);
    CalcEdResetForTests();

    // Twenty characters that keep matching drop the type-ahead.
    std::u16string label(25, u'b');
    // The two labels share their first 24 characters and differ only in the last. No shorter run
    // of b can single one out, so the word stays pending for as long as the test needs.
    GObj* b1 = Labelled(calctest::MakeParameter(1), label.c_str());
    label[24] = u'c';
    GObj* b2 = Labelled(calctest::MakeParameter(2), label.c_str());
    ASSERT_TRUE(script.Begin("", 4, {b1, b2}));
    for (int i = 0; i < 19; ++i) script.Run("type b");
    EXPECT_EQ(CalcEd.typedCount, 19);
    // Starting at -1 shows that the call really writes handled: 0 cannot be a leftover.
    int handled = -1, inserted = -1;
    // The twentieth key. The call reports it as not handled, forgets the 19 characters before it
    // and inserts nothing. The token out-parameter may be null.
    CalcEdTypeKey(u'b', nullptr, 1, &handled, &inserted, nullptr);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(CalcEd.typedCount, 0);
    EXPECT_TRUE(RunTokens().empty());
}

TEST_F(CalcTypeAhead, ALongLabelIsCutWithoutSplittingAPair) {
    std::u16string label(300, u'z');
    label[254] = 0xD835;  // a pair straddling the cut
    label[255] = 0xDC00;
    GObj* z1 = Labelled(calctest::MakeParameter(1), label.c_str());
    // The labels differ only at index 299, far beyond the cut. Two matching labels are needed
    // because a lone match would be inserted at once and leave no list to look at.
    label[299] = u'y';
    GObj* z2 = Labelled(calctest::MakeParameter(2), label.c_str());
    ASSERT_TRUE(script.Begin("", 4, {z1, z2}));
    script.Run("type z");
    ASSERT_EQ(CalcEd.candidateCount, 2);
    // The limit is 255 units. A cut there would keep the first half of the pair at index 254 and
    // lose the second at 255, so the cut moves back by one to 254.
    EXPECT_EQ(Candidate(0).size(), 254u);
    EXPECT_EQ(Candidate(0), label.substr(0, 254));
    std::u16string plain(300, u'w');
    GObj* w1 = Labelled(calctest::MakeParameter(1), plain.c_str());
    GObj* w2 = Labelled(calctest::MakeParameter(2), plain.c_str());
    CalcEdResetForTests();
    // Both labels are the same text here, and both still count as candidates, which keeps the word
    // pending.
    ASSERT_TRUE(script.Begin("", 4, {w1, w2}));
    script.Run("type w");
    // With no pair at the cut the full 255 units are kept.
    EXPECT_EQ(Candidate(1).size(), 255u);
}

TEST_F(CalcPreview, ExpressionsHeadsValuesAndMarkers) {
    GObj* a = Labelled(calctest::MakeParameter(2, 1, kCalcGenusDistanceParam), u"a");
    // Forms 0 to 3 are the functions y of x, x of y, r of θ and θ of r, and 4 is a calculation.
    // Notation 1 writes the head as f(x), and 0 writes it as an equation. The tokens spell the
    // variable x in all forms; the preview shows the letter that belongs to the form.
    struct Case {
        const char* name;
        const char* tokens;
        int form;
        int notation;
        const char16_t* fname;
        const char* preview;
    } cases[] = {
        {"a dangling operator", "1+", 4, 1, u"", "1 ...?"},
        {"an unclosed function", "sin(3", 4, 1, u"", "sin(3)"},
        {"a named plain number", "5", 4, 1, u"a", "a = 5"},
        {"a value", "2*3", 4, 1, u"", "2*3 = 6"},
        {"an undefined value", "ln(0-1)", 4, 1, u"", "ln(0 - 1) = nedefinirano"},
        {"an empty function", "", 0, 1, u"f", "f(x) = "},
        {"an empty calculation", "", 4, 1, u"c", "none"},
        {"function notation", "x^2", 0, 1, u"f", "f(x) = (x^2)"},
        {"equation notation", "x^2", 0, 0, u"f", "y = (x^2)"},
        {"form 1", "x", 1, 0, u"f", "x = y"},
        {"form 2", "x", 2, 1, u"r", "r(θ) = θ"},
        {"form 3", "x", 3, 0, u"r", "θ = r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(script.Begin(c.tokens, c.form, {a}, c.fname, c.notation));
        EXPECT_EQ(script.Preview(), c.preview);
        // Building the preview clears the stale mark, so a later change can be told from one
        // already shown.
        EXPECT_EQ(CalcEd.previewStale, 0);
        // Ends the session before the next case begins its own.
        CalcEdResetForTests();
    }
}

TEST_F(CalcPreview, AWatchedParameterRefreshesAfterHalfASecond) {
    GObj* a = Labelled(calctest::MakeParameter(2), u"a");
    ASSERT_TRUE(script.Begin("$0*3", 4, {a}));
    EXPECT_EQ(script.Preview(), "a*3 = 6");
    // The value is written straight into the object, behind the editor's back, so the recompute
    // count is raised by hand along with it.
    calctest::AsCalc(a)->part.num.value = 4;
    a->recomputeCount++;
    // The change is not noticed at once: at 499 ms the preview still counts as fresh, and at 500
    // ms it turns stale. With a going from 2 to 4, a*3 goes from 6 to 12.
    script.Run("tick 499");
    EXPECT_EQ(CalcEd.previewStale, 0);
    script.Run("tick 1");
    EXPECT_EQ(CalcEd.previewStale, 1);
    EXPECT_EQ(script.Preview(), "a*3 = 12");
    script.Run("tick 600");
    EXPECT_EQ(CalcEd.previewStale, 0);  // nothing changed since
}

// The display state follows the typing: nothing for an empty calculation, typing while a word is
// pending, and normal once a token is in. The label s equals the typed letter but is listed with
// the rest, because sin, sqrt and sgn could still be meant.
TEST_F(CalcPreview, TheCandidateListWhileTyping) {
    GObj* s = Labelled(calctest::MakeParameter(2), u"s");
    ASSERT_TRUE(script.Begin("", 4, {s}));
    EXPECT_EQ(CalcEdDisplayState(), kCalcDisplayNothing);
    script.Run("type s");
    EXPECT_EQ(CalcEdDisplayState(), kCalcDisplayTyping);
    EXPECT_EQ(script.Preview(), "Type {sin\r\nsqrt\r\nsgn\r\ns tabulator } izabrati.");
    // "sz" matches nothing: the pending "s" is complete as the label s, and "z" beeps.
    script.Run("type z\nexpect tokens $0\nexpect beeps 1");
    EXPECT_EQ(CalcEdDisplayState(), kCalcDisplayNormal);
}

TEST_F(CalcMenus, TheShellAppendsPopupItems) {
    RecordingMenus menus;
    // Installing a backend returns the one before it, which must be put back at the end because
    // menus dies with the test.
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    HMENU popup = menus.NewPopup();
    // cursor holds the next id to hand out and id receives the one given. Four items take 500 to
    // 503 and leave cursor at 504.
    int cursor = 500, id = -1;
    EXPECT_EQ(MenuAppendItem(&id, &cursor, popup, 3, u"tri", 0, 0), 1);
    EXPECT_EQ(id, 500);
    EXPECT_EQ(MenuAppendItem(&id, &cursor, popup, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(id, 500);  // a separator takes no id
    EXPECT_EQ(MenuAppendItem(&id, &cursor, popup, 1, u"jedan", 1, 0), 1);
    EXPECT_EQ(id, 501);
    EXPECT_EQ(MenuAppendItem(&id, &cursor, popup, 2, u"dva", 0, 1), 1);
    EXPECT_EQ(id, 502);
    EXPECT_EQ(MenuAppendItem(&id, &cursor, popup, 7, u"sedam", 0, 0), 1);
    EXPECT_EQ(id, 503);
    EXPECT_EQ(cursor, 504);
    EXPECT_EQ(MenuAppendItem(&id, nullptr, popup, 3, u"bez", 0, 0), 1);
    // Without a cursor the id comes from the position in the popup, counted from 1, and here the
    // separator counts as an item.
    EXPECT_EQ(id, 6);  // five items before it
    const std::vector<MenuEntry> e = menus.Entries(popup);
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].text, u"tri");
    EXPECT_TRUE(e[0].enabled);
    EXPECT_EQ(e[1].kind, MenuEntryKind::Separator);
    EXPECT_FALSE(e[2].enabled);
    EXPECT_TRUE(e[2].checked);
    EXPECT_EQ(e[2].kind, MenuEntryKind::Check);
    EXPECT_FALSE(e[3].enabled);
    EXPECT_TRUE(e[3].ownerDrawn);
    // An owner-drawn item carries its id as data and no text, so whoever draws it has to find the
    // caption through the id.
    EXPECT_EQ(e[3].data, 502u);
    EXPECT_TRUE(e[3].text.empty());
    EXPECT_TRUE(e[4].enabled);
    EXPECT_EQ(e[5].id, 6);
    menus.DestroyPopup(popup);
    EXPECT_EQ(MenuAppendItem(&id, nullptr, popup, 3, u"mrtav", 0, 0), 0);  // a dead handle
    MenuBarInstallBackend(previous);
}

// The items of a menu kind: "-" for separators, else the item's plain text, its token in hex and
// "*" when checked.
std::vector<std::string> MenuOf(int kind) {
    // Runs the menu against a recording backend of its own, so it can be called several times
    // within one session.
    RecordingMenus menus;
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    HMENU popup = menus.NewPopup();
    // Ids start at 100 and separators take none, so e.id - 100 is the item's index in
    // CalcEd.menuItems.
    int ids = 100;
    std::vector<std::string> out;
    EXPECT_EQ(CalcEdRunMenu(kind, popup, &ids), 1);
    for (const MenuEntry& e : menus.Entries(popup)) {
        if (e.kind == MenuEntryKind::Separator) {
            out.push_back("-");
            continue;
        }
        EXPECT_TRUE(e.ownerDrawn);
        EXPECT_EQ(e.data, uintptr_t(e.id));
        MfsNode* node = CalcEdMenuFindCommand(e.id);
        char hex[16];
        std::snprintf(
            hex, sizeof hex, "%X",
            CalcEd.menuItems
                ? unsigned(static_cast<CalcEdMenuItem*>(PagedArrayAt(CalcEd.menuItems, e.id - 100))
                               ->token)
                : 0u);
        out.push_back(calctest::CaptionPlainText(node) + " " + hex + (e.checked ? "*" : ""));
    }
    // The captions have been turned into strings in out by now, so the menu's nodes are no longer
    // needed.
    CalcEdFreeMenu();
    menus.DestroyPopup(popup);
    MenuBarInstallBackend(previous);
    return out;
}

TEST_F(CalcMenus, TheFourKinds) {
    GObj* a = Labelled(calctest::MakeParameter(2), u"a");
    // Labelled by hand below, since a function is not a measure.
    GObj* f = calctest::MakeFunction("x+1", {}, 0);
    ASSERT_NE(f, nullptr);
    LabelSetText(f, u"f", 0);
    f->label.level = kLabelTyped;
    ASSERT_TRUE(script.Begin("", 0, {a, f}, u"g", 1));
    using V = std::vector<std::string>;
    // x heads the list because form 0 has a variable; its token F is the 15 used for the variable.
    // 6000 is the first object handed to Begin.
    EXPECT_EQ(MenuOf(kCalcMenuValues),
              (V{"x F", "-", "a 6000", "-", "Novi parametar... 8000", "-", "π D", "e E"}));
    const V functions = MenuOf(kCalcMenuFunctions);
    // f and a separator come first, then six functions, a separator and seven more: 2 + 6 + 1 + 7
    // = 16. The 13 functions run from 2000 to 200C.
    ASSERT_EQ(functions.size(), 16u);
    EXPECT_EQ(functions[1], "-");
    EXPECT_EQ(functions[2], "sin 2000");
    EXPECT_EQ(functions[8], "-");
    EXPECT_EQ(functions[15], "trunc 200C");
    EXPECT_EQ(MenuOf(kCalcMenuUnits),
              (V{"pikseli 200", "cm 201", "inči 202", "-", "radijani 100", "stupnjevi 101"}));
    // Two items are checked at a time, one for the notation and one for the form. They follow the
    // 0 and 1 given to Begin, and the name g appears in the captions.
    EXPECT_EQ(MenuOf(kCalcMenuForm), (V{"y= zapis 8010", "g(x) zapis 8011*", "-", "y = g(x) 8000*",
                                        "x = g(y) 8001", "r = g(θ) 8002", "θ = g(r) 8003"}));
    CalcEdResetForTests();
    // A calculation has no variable.
    ASSERT_TRUE(script.Begin("", 4, {a}, u"c", 0));
    EXPECT_EQ(MenuOf(kCalcMenuValues),
              (V{"a 6000", "-", "Novi parametar... 8000", "-", "π D", "e E"}));
    CalcEdResetForTests();
    // Equation notation checks its item; x = f(y) heads with x.
    ASSERT_TRUE(script.Begin("", 1, {a}, u"g", 0));
    EXPECT_EQ(MenuOf(kCalcMenuForm)[0], "x= zapis 8010*");
    EXPECT_EQ(MenuOf(kCalcMenuForm)[1], "g(y) zapis 8011");
}

// In the script's "menu K pick N", K is the menu kind and N counts items from 0 without
// separators. For the values menu that makes x 0, a 1 and the new parameter 2.
TEST_F(CalcMenus, CommandsPutTokensAndChangeTheForm) {
    GObj* a = Labelled(calctest::MakeParameter(2), u"a");
    ASSERT_TRUE(script.Begin("2*x", 0, {a}, u"g", 1));
    script.Run("menu 0 pick 1");  // the value a
    EXPECT_EQ(Show(RunTokens()), Show(Toks("2*x$0")));
    script.Run("menu 0 pick 2");  // a new parameter: none is made yet
    EXPECT_EQ(Show(RunTokens()), Show(Toks("2*x$0")));
    script.Run("menu 2 pick 1");  // cm
    EXPECT_EQ(Show(RunTokens()), Show(Toks("2*x$0 cm")));
    // The form: y = f(x) to r = f(θ) redraws every variable.
    for (int i = 0; i < CalcEd.count; ++i)
        CalcEd.layout[i].node = CalcEdTokenNode(CalcEd.layout[i].token);
    // The layout holds 2, * and x in that order, so index 2 is the variable.
    ASSERT_EQ(calctest::CaptionPlainText(CalcEd.layout[2].node), "x");
    CalcEd.previewStale = 0;
    // Pick 4 is r = g(θ): the two notation items are 0 and 1, and the forms start at 2.
    script.Run("menu 3 pick 4");
    EXPECT_EQ(CalcEd.form, 2);
    EXPECT_EQ(CalcEd.previewStale, 1);
    // Only the variable loses its node, because its letter depends on the form. The other nodes
    // stay valid and are kept.
    EXPECT_EQ(CalcEd.layout[2].node, nullptr);
    EXPECT_NE(CalcEd.layout[0].node, nullptr);
    // The tokens do not change with the form. The variable is the same kTokVar, and only its
    // drawing turns from x to θ.
    EXPECT_EQ(Show(RunTokens()), Show(Toks("2*x$0 cm")));
    CalcEd.layout[2].node = CalcEdTokenNode(kTokVar);
    EXPECT_EQ(calctest::CaptionPlainText(CalcEd.layout[2].node), "θ");
    script.Run("menu 3 pick 0");  // equation notation
    EXPECT_EQ(CalcEd.notation, 0);
}

TEST_F(CalcMenus, SelectGivesTheObjectBehindValuesAndFunctionsOnly) {
    GObj* a = Labelled(calctest::MakeParameter(2), u"a");
    ASSERT_TRUE(script.Begin("", 4, {a}, u"c", 1));
    RecordingMenus menus;
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    HMENU popup = menus.NewPopup();
    int ids = 100;
    ASSERT_EQ(CalcEdRunMenu(kCalcMenuValues, popup, &ids), 1);
    // A calculation has no variable item, so a comes first with id 100 and the new parameter
    // follows with 101.
    EXPECT_EQ(CalcEdMenuSelect(100), a);
    EXPECT_EQ(CalcEdMenuSelect(101), nullptr);  // "Novi parametar..."
    EXPECT_EQ(CalcEdMenuSelect(999), nullptr);
    EXPECT_EQ(CalcEdMenuCommand(999), 0);
    CalcEdFreeMenu();
    // Once the menu is freed, an id that was good before no longer finds an object.
    EXPECT_EQ(CalcEdMenuSelect(100), nullptr);
    menus.DestroyPopup(popup);
    MenuBarInstallBackend(previous);
}

// A menu that fails halfway must leave no item list and no count behind, whether the backend
// refuses an item or memory runs out.
TEST_F(CalcMenus, AnItemThatCannotBeMadeFreesThePartialMenu) {
    ASSERT_TRUE(script.Begin("", 0, {}, u"g", 1));
    RecordingMenus menus;
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    for (int kind = 0; kind < 4; ++kind) {
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << kind << " " << k);
            HMENU popup = menus.NewPopup();
            int inserts = 0;
            // Refuses the insert with index k, counted from 0, and lets the others through.
            // Separators count too: the units menu has five items and one separator, so k up to 5
            // reaches its last entry.
            menus.failInsert = [&](HMENU, const MenuEntry&) { return inserts++ == k; };
            int ids = 100;
            EXPECT_EQ(CalcEdRunMenu(kind, popup, &ids), 0);
            EXPECT_EQ(CalcEd.menuItems, nullptr);
            EXPECT_EQ(CalcEd.menuCount, 0);
            menus.DestroyPopup(popup);
        }
    }
    // The hook refers to locals of the loop above, which are gone by now, so it must be removed
    // before the next menu is built.
    menus.failInsert = nullptr;
    // Out of memory while the nodes are made.
    for (long k = 0; k < 12; ++k) {
        HMENU popup = menus.NewPopup();
        FailingAllocator fake;
        int result;
        {
            // The failing allocator is in force only inside this block, so the popup, the checks
            // and the clean-up use the normal one.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            int ids = 100;
            result = CalcEdRunMenu(kCalcMenuForm, popup, &ids);
        }
        // A larger k may lie beyond the last allocation, and the menu then succeeds. Only a failed
        // run has to leave the list empty.
        if (!result) {
            EXPECT_EQ(CalcEd.menuItems, nullptr);
        }
        // Called after success and failure alike, so it must also accept a menu that was never
        // completed.
        CalcEdFreeMenu();
        menus.DestroyPopup(popup);
    }
    MenuBarInstallBackend(previous);
}

}  // namespace

namespace {

TEST_F(CalcPreview, PreviewsOfValuesAreFreedWhole) {
    GObj* p[3];
    const char16_t* names[] = {u"a", u"b", u"c"};
    for (int i = 0; i < 3; ++i) p[i] = Labelled(calctest::MakeParameter(1.5 + i), names[i]);
    std::string tokens;
    const char* ops[] = {"+", "*", "-"};
    // Gives $0+$1*$2- over and over. The 29th round ends in $1*, and the 56 added below closes the
    // expression so that it does not end in a dangling operator.
    for (int i = 0; i < 29; ++i) tokens += "$" + std::to_string(i % 3) + ops[i % 3];
    tokens += "56";
    ASSERT_TRUE(script.Begin(tokens, 4, {p[0], p[1], p[2]}, u"c", 0));
    // The same long preview is built 400 times. Nodes left behind by one round would pile up over
    // the next ones, and a preview that could not be made would read "none".
    for (int i = 0; i < 400; ++i) ASSERT_NE(script.Preview(), "none") << i;
}

}  // namespace
