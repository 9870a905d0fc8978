// In-sketch editing beyond captions: a parameter's value edited in its caption (mode 1) with
// Enter, Esc, Tab and the typed-character mapping, and the style commands that reach a running
// text edit (the toggle table, held styles at a caret, the notation commands).
#include "text/txtedit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/mfs_check.h"
#include "tests/support/track_script.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/mfseditor.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/richtext.h"
#include "text/textsvc.h"
#include "tools/menurule.h"

namespace {

constexpr int kEsc = 1, kEnter = 8, kTab = 9;

CalcObject* C(GObj* obj) {
    return reinterpret_cast<CalcObject*>(obj);
}

class TxtEditTest : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        h = std::make_unique<TrackHarness>(Rect16{0, 0, 400, 300});
        h->text().record() = *TextServicesDefault();
        h->calc().record() = *CalcServicesDefault();
    }
    void TearDown() override {
        if (CurrentSketch && CurrentSketch->textEditor) {
            MfsEditor* e = CurrentSketch->textEditor;
            CurrentSketch->textEditor = nullptr;
            MfsEditorFree(e, 0);
        }
        h.reset();
        DrawFixture::TearDown();
    }
    // A number parameter edited in its caption, at (x, y), showing "name = value".
    GObj* Param(double value, int x, int y) {
        // A parameter as the calculator makes one from a bare number, so that a recompute (a
        // label change's update walk runs one) keeps its value.
        char notation[32];
        std::snprintf(notation, sizeof notation, "%.17g", value);
        GObj* p = calctest::MakeCaptionedCalculation(notation, {}, 3);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        EXPECT_EQ(p->genus, 64);
        EXPECT_EQ(Value(p), value);
        C(p)->inPlaceEditing = 1;
        C(p)->text.x = int16_t(x);
        C(p)->text.y = int16_t(y);
        C(p)->part.num.captionMode = 3;
        EXPECT_EQ(CaptionBuildNameValue(p), 1);
        CaptionRefreshValue(p);
        ObjClassRelayout(0, p);
        return p;
    }
    static double Value(GObj* p) { return C(p)->part.num.value; }
    // After a relayout: the value box's cached width while it is marked edited, else -1.
    static int BoxWidthWhileEdited(GObj* p) {
        NodeSlot* slot = NodeSlotAt(C(p)->text.refs, kCaptionSlotExtra);
        if (!slot || !slot->node) return -1;
        ObjClassRelayout(0, p);
        int width = 0, top = 0, descent = 0, editing = 0;
        if (!RichTextValueBoxCache(slot->node, &width, &top, &descent, &editing) || !editing)
            return -1;
        return width;
    }
    static std::u16string Edited() {
        MfsEditor* e = TxtEditEditor();
        if (!e || !e->tree) return u"none";
        std::u16string out;
        for (MfsNode* n = e->tree; n; n = n->firstChild)
            if (n->type == kMfsText) {
                auto* t = static_cast<MfsTextNode*>(n);
                out.assign(t->text, size_t(t->length));
            }
        return out;
    }
    static void Type(const std::u16string& text) {
        for (char16_t c : text) TxtTypeChar(c);
    }

    FakeTextPort textPort;  // fixed metrics: the harness has no view to measure on
    std::unique_ptr<TrackHarness> h;
};

using TxtEditParam = TxtEditTest;
using TxtStyleCommands = TxtEditTest;

TEST_F(TxtEditParam, EnterSetsTheTypedValueEscAndBadTextKeepTheOld) {
    GObj* p = Param(5, 40, 40);
    struct Case {
        const char16_t* typed;
        int key;
        double value;
        int beeps;
    } cases[] = {
        {u"3", kEnter, 3, 0},
        {u"7", kEsc, 3, 0},
        {u"abc", kEnter, 3, 1},
        {u"2*4", kTab, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + 1));
        // As a repaint does: the caption laid out after the last change.
        ObjClassRelayout(0, p);
        SelClearSelection();
        SelAddObject(p);
        ASSERT_EQ(TxtEditSelected(), 1);
        EXPECT_EQ(TxtEditMode(), kTxtEditParam);
        MfsEditor* e = TxtEditEditor();
        ASSERT_NE(e, nullptr);
        // The whole value is selected: typing replaces it.
        EXPECT_EQ(e->selStart, 0);
        EXPECT_EQ(e->selEnd, e->tree->caretCount);
        Type(c.typed);
        EXPECT_EQ(Edited(), c.typed);
        plat::ResetBeepCount();
        TxtTabNext(c.key, 0);
        // The edit ended; with one parameter Tab starts no other.
        EXPECT_EQ(TxtEditMode(), kTxtEditNone);
        EXPECT_EQ(CurrentSketch->textEditor, nullptr);
        EXPECT_EQ(Value(p), c.value);
        EXPECT_EQ(plat::BeepCount(), c.beeps);
        EXPECT_EQ(CurrentSketch->selection, p);
    }
}

TEST_F(TxtEditParam, PGivesPiAndTabWalksTheParametersInScreenOrder) {
    GObj* a = Param(1, 40, 40);
    GObj* b = Param(2, 40, 140);
    GObj* c = Param(3, 200, 40);
    SelClearSelection();
    SelAddObject(a);
    ASSERT_EQ(TxtEditSelected(), 1);
    Type(u"p");
    EXPECT_EQ(Edited(), u"π");
    TxtTabNext(kEsc, 0);
    ObjClassRelayout(0, a);
    // Each the nearest to the previous by the larger of the horizontal and vertical gaps: from a
    // (top left) b lies about 80 below, c over 100 across; then c; then round to a.
    EXPECT_EQ(TxtNextParameter(a, 0), b);
    EXPECT_EQ(TxtNextParameter(b, 0), c);
    EXPECT_EQ(TxtNextParameter(c, 0), a);
    EXPECT_EQ(TxtNextParameter(a, 1), c);
    // Tab ends the edit and starts the next one with its whole value selected.
    SelClearSelection();
    SelAddObject(a);
    ASSERT_EQ(TxtEditSelected(), 1);
    TxtTabNext(kTab, 0);
    EXPECT_EQ(TxtEditMode(), kTxtEditParam);
    EXPECT_EQ(TxtEditedObject(), b);
    EXPECT_EQ(Edited(), u"2");
}

TEST_F(TxtEditParam, TheValueBoxTakesTheEditorsSize) {
    GObj* p = Param(5, 40, 40);
    SelAddObject(p);
    ASSERT_EQ(TxtEditSelected(), 1);
    Type(u"123456");
    // The value box is marked edited and takes the editor's width.
    EXPECT_EQ(BoxWidthWhileEdited(p), TxtEditEditor()->tree->width);
    TxtTabNext(kEnter, 0);
    EXPECT_EQ(Value(p), 123456);
}

TEST_F(TxtEditParam, EnterOnASelectedParameterStartsTheEdit) {
    GObj* p = Param(5, 40, 40);
    ASSERT_EQ(h->Run("tool 1"), "");
    SelClearSelection();
    SelAddObject(p);
    ASSERT_EQ(h->Run("key enter"), "");
    EXPECT_EQ(TxtEditMode(), kTxtEditParam);
    EXPECT_EQ(TxtEditedObject(), p);
    ASSERT_EQ(h->Run("type 7; key enter"), "");
    EXPECT_EQ(TxtEditMode(), kTxtEditNone);
    EXPECT_EQ(Value(p), 7);
}

TEST_F(TxtEditParam, ARebuiltCaptionRestartsTheEditWithTheWholeValueSelected) {
    GObj* p = Param(5, 40, 40);
    SelAddObject(p);
    ASSERT_EQ(TxtEditSelected(), 1);
    Type(u"9");
    EXPECT_EQ(Edited(), u"9");
    ASSERT_EQ(CaptionBuildNameValue(p), 1);
    // Not committed: the value stays; the new edit shows it whole and selected.
    EXPECT_EQ(Value(p), 5);
    ASSERT_EQ(TxtEditMode(), kTxtEditParam);
    EXPECT_EQ(TxtEditedObject(), p);
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->selStart, 0);
    EXPECT_EQ(e->selEnd, e->tree->caretCount);
    EXPECT_NE(Edited(), u"9");
    // The new value box takes the editor's size.
    EXPECT_EQ(BoxWidthWhileEdited(p), TxtEditEditor()->tree->width);
    Type(u"4");
    TxtTabNext(kEnter, 0);
    EXPECT_EQ(Value(p), 4);
}

TEST_F(TxtStyleCommands, TheToggleTableAndTheNotationCommandsReachTheEdit) {
    GObj* caption = CaptionNewAtPointBody(40, 50, 200, 0);
    ASSERT_NE(caption, nullptr);
    ASSERT_EQ(TxtEditMode(), kTxtEditText);
    MfsEditor* e = TxtEditEditor();
    Type(u"ab");
    // Without a selection the notation commands' states: enabled while editing.
    EXPECT_TRUE(TxtIsStyledEditing());
    MfsEditorSetSel(0, 2, e);
    // Bold (attribute 2, value 2) on, then off again (1: explicitly off).
    TxtToggleStyleAttr(2, 2, 1);
    EXPECT_EQ(e->currentStyle.bold, 2);
    TxtToggleStyleAttr(2, 2, 1);
    EXPECT_EQ(e->currentStyle.bold, 1);
    // Over-mark commands 32800 ... 32803 set attribute 5 to 2 ... 5.
    ASSERT_EQ(TxtNotationCommand(32801, 0), 1);
    EXPECT_EQ(e->currentStyle.overMark, 3);
    ASSERT_EQ(TxtNotationCommand(32801, 0), 1);
    EXPECT_EQ(e->currentStyle.overMark, 1);
    // 32804 a fraction around the selection; 32815 a degree sign at the caret.
    ASSERT_EQ(TxtNotationCommand(32804, 0), 1);
    MfsEditKey(e, 12, 0);
    ASSERT_EQ(TxtNotationCommand(32815, 0), 1);
    const std::string dump = MfsDumpTree(e->tree);
    EXPECT_NE(dump.find('/'), std::string::npos) << dump;
    EXPECT_NE(dump.find("!B0"), std::string::npos) << dump;
    // The moved selection stands in the numerator as one row, not as a column.
    EXPECT_EQ(dump.find("/(S{W1 O1}(VL"), std::string::npos) << dump;
    // The colour of a chosen colour goes to the edit.
    MfsEditKey(e, 10, 0);
    const uint8_t red[3] = {200, 0, 0};
    TxtApplyColour(red, 1);
    EXPECT_EQ(e->currentStyle.red, 201);
    // Commands outside an edit do nothing.
    TxtTabNext(kEsc, 0);
    EXPECT_EQ(TxtNotationCommand(32804, 0), 0);
}

TEST_F(TxtEditParam, WithADecimalCommaTheValueShowsAndReadsWithIt) {
    const char16_t saved = DecimalSeparator;
    DecimalSeparator = u',';
    GObj* p = Param(1.5, 40, 40);
    SelAddObject(p);
    ASSERT_EQ(TxtEditSelected(), 1);
    EXPECT_EQ(Edited(), u"1,5");
    Type(u"2,5");
    plat::ResetBeepCount();
    TxtTabNext(kEnter, 0);
    EXPECT_EQ(Value(p), 2.5);
    EXPECT_EQ(plat::BeepCount(), 0);
    DecimalSeparator = saved;
}

TEST_F(TxtStyleCommands, WithoutAnEditTheSelectedTextsAndTheDefaultTakeTheStyleUnlessTemporary) {
    GObj* caption = CaptionNewAtPointBody(40, 50, 200, 0);
    ASSERT_NE(caption, nullptr);
    Type(u"ab");
    TxtTabNext(kEsc, 0);
    ASSERT_EQ(TxtEditMode(), kTxtEditNone);
    MfsStyle before{};
    StyleSlotLoad(&before, 1);
    SelClearSelection();
    SelAddObject(caption);
    // Bold (attribute 2) as a lasting choice: the caption and the sketch's default text style.
    const MfsStyle& own = reinterpret_cast<TextObject*>(caption)->style;
    TxtToggleStyleAttr(2, 2, 0);
    EXPECT_EQ(own.bold, 2);
    MfsStyle slot{};
    StyleSlotLoad(&slot, 1);
    EXPECT_EQ(slot.bold, 2);
    // Nothing selected and no edit: only the default (bold off again).
    SelClearSelection();
    TxtToggleStyleAttr(2, 2, 0);
    EXPECT_EQ(own.bold, 2);
    StyleSlotLoad(&slot, 1);
    EXPECT_EQ(slot.bold, 1);
    // Italic (attribute 3) as a temporary choice on the selected caption: the caption only.
    SelAddObject(caption);
    TxtToggleStyleAttr(2, 3, 1);
    EXPECT_EQ(own.italic, 2);
    StyleSlotLoad(&slot, 1);
    EXPECT_EQ(slot.italic, before.italic);
}

}  // namespace
