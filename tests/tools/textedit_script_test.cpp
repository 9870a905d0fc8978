// Editing captions in place through the scripted harness with the real text record: a double
// click with the text tool opens a new caption's editor, typed text and Enter make its rows, Esc
// commits one undoable creation; a press on an existing caption edits it in place and the commit
// is one undoable change; clicks in the frame move the caret, outside they end the edit; an
// emptied text disappears.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/constraint.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/objref.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/mfs_check.h"
#include "tests/support/plat_probes.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/command.h"

namespace {

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

std::string Plain(MfsNode* tree) {
    return MfsPlainMarkup(tree);
}

std::string PlainOf(GObj* obj) {
    return Plain(reinterpret_cast<TextObject*>(obj)->tree);
}

int Rows(GObj* obj) {
    MfsNode* column = MfsFindColumn(reinterpret_cast<TextObject*>(obj)->tree);
    return column ? MfsChildCount(column) : 1;
}

int Captions(SketchRecord* s) {
    int n = 0;
    for (GObj* o = s->firstObject; o; o = o->listNext)
        if (o->objClass == kClassText) ++n;
    return n;
}

class TextEditScript : public DrawFixture {
  protected:
    void Real(TrackHarness& h) { h.text().record() = *TextServicesDefault(); }
    void TearDown() override {
        if (CurrentSketch && CurrentSketch->textEditor) {
            MfsEditor* e = CurrentSketch->textEditor;
            CurrentSketch->textEditor = nullptr;
            MfsEditorFree(e, 1);
        }
        DrawFixture::TearDown();
    }
};

TEST_F(TextEditScript, ADoubleClickOpensACaptionThatTypingFillsAndEscapeCommits) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    ASSERT_EQ(h.Run("tool 13; click 60 40; dbl; up"), "");
    ASSERT_NE(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(TxtEditMode(), kTxtEditText);
    GObj* c = TxtEditedObject();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hidden, 4);
    ASSERT_EQ(h.Run("type K; type u; type t; key enter; type β"), "");
    EXPECT_EQ(Plain(h.sketch()->textEditor->tree), "Kut\r\nβ");
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(TxtEditMode(), kTxtEditNone);
    EXPECT_EQ(Captions(h.sketch()), 1);
    EXPECT_EQ(c->hidden, 0);
    EXPECT_EQ(PlainOf(c), "Kut\r\nβ");
    EXPECT_EQ(Rows(c), 2);
    EXPECT_EQ(MfsCheckTree(reinterpret_cast<TextObject*>(c)->tree), "");
    // One undo record: undo removes the caption, redo brings it back.
    ASSERT_EQ(h.Run("undo"), "");
    EXPECT_EQ(Captions(h.sketch()), 0);
    ASSERT_EQ(h.Run("redo"), "");
    EXPECT_EQ(Captions(h.sketch()), 1);
}

TEST_F(TextEditScript, ANewTextLeftEmptyDisappearsWithoutUndo) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    ASSERT_EQ(h.Run("tool 13; click 60 40; dbl; up; type a; key backspace; key escape"), "");
    EXPECT_EQ(Captions(h.sketch()), 0);
    EXPECT_EQ(h.sketch()->undoTop, nullptr);
}

TEST_F(TextEditScript, APressOnACaptionEditsItInPlaceAndTheCommitIsOneUndoableChange) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    // Made outside an edit: the editor that the creation opened ends empty-handed first.
    MfsEditor* opened = h.sketch()->textEditor;
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(h.Run("type a; type b; type c; key escape"), "");
    ASSERT_EQ(PlainOf(c), "abc");
    UndoRecord* before = h.sketch()->undoTop;
    const Rect16 box = c->bounds;
    // A press near the end of the text puts the caret there; typing adds to it.
    ASSERT_EQ(h.Run("tool 13; click " + At(box.right - 2, (box.top + box.bottom) / 2) + "; up"),
              "");
    ASSERT_NE(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(TxtEditedObject(), c);
    EXPECT_EQ(c->hidden, 4);
    const MfsEditor* e = h.sketch()->textEditor;
    EXPECT_EQ(e->selStart, 3);
    ASSERT_EQ(h.Run("type d"), "");
    EXPECT_EQ(PlainOf(c), "abc");  // the object keeps its text until the commit
    // A click inside the frame moves the caret; the hover there shows the text cursor.
    Rect16 frame{};
    ASSERT_TRUE(TxtFrameBox(h.sketch()->textEditor, &frame));
    ASSERT_EQ(h.Run("move " + At(frame.left + 6, (frame.top + frame.bottom) / 2) +
                    "; expect cursor 12; click " +
                    At(frame.left + 6, (frame.top + frame.bottom) / 2) + "; up"),
              "");
    EXPECT_LT(h.sketch()->textEditor->selEnd, 4);
    // A click outside ends the edit and commits.
    ASSERT_EQ(h.Run("click 300 250; up"), "");
    EXPECT_EQ(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(c->hidden, 0);
    EXPECT_EQ(PlainOf(c), "abcd");
    EXPECT_NE(h.sketch()->undoTop, before);
    ASSERT_EQ(h.Run("undo"), "");
    EXPECT_EQ(PlainOf(c), "abc");
    ASSERT_EQ(h.Run("redo"), "");
    EXPECT_EQ(PlainOf(c), "abcd");
}

TEST_F(TextEditScript, AnExistingTextEmptiedIsAnUndoableDelete) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Run("type a; key escape"), "");
    ASSERT_EQ(Captions(h.sketch()), 1);
    const Rect16 box = c->bounds;
    ASSERT_EQ(h.Run("tool 13; click " + At(box.left + 4, (box.top + box.bottom) / 2) + "; up"), "");
    ASSERT_NE(h.sketch()->textEditor, nullptr);
    ASSERT_EQ(h.Run("key end; key backspace; key escape"), "");
    EXPECT_EQ(Captions(h.sketch()), 0);
    ASSERT_EQ(h.Run("undo"), "");
    ASSERT_EQ(Captions(h.sketch()), 1);
    EXPECT_EQ(PlainOf(c), "a");
}

int WrapWidth(MfsNode* tree) {
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(tree));
    return column ? column->wrapWidth : -1;
}

TEST_F(TextEditScript, HoverPromptsAndTheWidthHandleDrag) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Run("type a; type b; key escape"), "");
    const Rect16 box = c->bounds;
    const int middle = (box.top + box.bottom) / 2;
    // The text tool over a caption: the text cursor and "click to edit this text" (27).
    ASSERT_EQ(
        h.Run("tool 13; move " + At(box.left + 4, middle) + "; expect cursor 12; expect prompt 27"),
        "");
    ASSERT_EQ(h.Run("click " + At(box.left + 4, middle) + "; up"), "");
    MfsEditor* e = h.sketch()->textEditor;
    ASSERT_NE(e, nullptr);
    Rect16 frame{};
    ASSERT_TRUE(TxtFrameBox(e, &frame));
    // On the width handle at the lower right: cursor 0 and "drag to change the margins" (57); on
    // the text the text cursor and no prompt.
    const int hx = frame.right + 2, hy = frame.bottom;
    ASSERT_EQ(h.Run("move " + At(hx, hy) + "; expect cursor 0; expect prompt 57"), "");
    ASSERT_EQ(h.Run("move " + At(frame.left + 6, (frame.top + frame.bottom) / 2) +
                    "; expect cursor 12; expect prompt none"),
              "");
    // Dragging the handle 40 pixels to the right widens the wrapping width by 40; the edit goes
    // on, the caret where it was.
    const int wrap0 = WrapWidth(e->tree);
    ASSERT_GT(wrap0, 0);
    const int caret = e->selEnd;
    ASSERT_EQ(h.Run("drag " + At(hx, hy) + " " + At(hx + 40, hy) + " steps 4"), "");
    ASSERT_EQ(h.sketch()->textEditor, e);
    EXPECT_EQ(WrapWidth(e->tree), wrap0 + 40);
    EXPECT_EQ(e->selEnd, caret);
    // A drag that would make the width negative leaves the last positive one.
    ASSERT_TRUE(TxtFrameBox(e, &frame));
    ASSERT_EQ(h.Run("drag " + At(frame.right + 2, frame.bottom) + " " + At(frame.left - 100, hy) +
                    " steps 1"),
              "");
    EXPECT_EQ(WrapWidth(e->tree), wrap0 + 40);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(PlainOf(c), "ab");
}

// Reference clicks; VertexScene is the scene of the angle-mark cases.
class TxtReferenceClick : public TextEditScript {
  protected:
    // Two segments from V = (100, 200): one to the right to A, one up to B; a new caption at
    // (200, 60) being edited, holding "x".
    void VertexScene(TrackHarness& h) {
        Real(h);
        v = geomtest::FreePoint(100, 200);
        a = geomtest::FreePoint(300, 200);
        b = geomtest::FreePoint(100, 40);
        ASSERT_NE(geomtest::Build(kRowSegment, {v, a}), nullptr);
        ASSERT_NE(geomtest::Build(kRowSegment, {v, b}), nullptr);
        text = CaptionNewAtPointBody(200, 60, 0, 0);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(h.Run("type x"), "");
        objects = Count();
    }
    static int Count() {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++n;
        return n;
    }
    static GObj* AngleMark() {
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext)
            if (o->objClass == kClassAngleMark) return o;
        return nullptr;
    }
    GObj *v = nullptr, *a = nullptr, *b = nullptr, *text = nullptr;
    int objects = 0;
};

int References(MfsNode* tree) {
    int n = 0;
    CaptionVisitRefs(
        tree,
        [](MfsNode*, void* user) {
            ++*static_cast<int*>(user);
            return 1;
        },
        &n);
    return n;
}

// Steps the clock by 50 ms until every flight ended: the steps on which the rectangle showed.
int FlightSteps(TrackHarness& h) {
    int shown = 0;
    for (int i = 0; i < 100 && TxtFlightsLive() > 0; ++i) {
        EXPECT_EQ(h.Run("wait 50; idle"), "");
        shown += TxtFlightRect(nullptr);
    }
    EXPECT_EQ(TxtFlightsLive(), 0);
    return shown;
}

TEST_F(TxtReferenceClick, AShiftClickInsertsAtOnceAndAPressReleasedOverTheObjectFlies) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* a = geomtest::FreePoint(300, 200);
    ASSERT_NE(a, nullptr);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Run("type x"), "");
    // With Shift the reference goes in at once; nothing is tracked, nothing flies.
    ASSERT_EQ(h.Run("click 300 200 shift; expect state 0; up"), "");
    ASSERT_NE(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(References(h.sketch()->textEditor->tree), 1);
    EXPECT_EQ(TxtFlightsLive(), 0);
    // A press highlights the object under cursor 29; moving off takes the highlight away, back
    // gives it again; the release over it inserts the reference and a rectangle flies.
    ASSERT_EQ(h.Run("down 300 200; expect cursor 29; expect prompt 29"), "");
    EXPECT_NE(a->flags & kGObjFlagHighlighted, 0);
    ASSERT_EQ(h.Run("move 360 260"), "");
    EXPECT_EQ(a->flags & kGObjFlagHighlighted, 0);
    ASSERT_EQ(h.Run("move 300 200; up"), "");
    EXPECT_EQ(a->flags & kGObjFlagHighlighted, 0);
    EXPECT_EQ(References(h.sketch()->textEditor->tree), 2);
    EXPECT_EQ(TxtFlightsLive(), 1);
    EXPECT_GT(FlightSteps(h), 0);
    // A release away from the object inserts nothing.
    ASSERT_EQ(h.Run("down 300 200; move 360 260; up"), "");
    EXPECT_EQ(References(h.sketch()->textEditor->tree), 2);
    EXPECT_EQ(TxtFlightsLive(), 0);
    // Its text copied and pasted back in the same sketch: the pasted references stay references
    // to the same object.
    MfsEditor* e = h.sketch()->textEditor;
    MfsEditKey(e, 10, 0);
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCopy(&forms, e), 1);
    MfsEditKey(e, 12, 0);
    const std::string shown = Plain(e->tree);
    ASSERT_EQ(MfsEditorInsertTemplate(forms.form[kMfsClipMarkup], e,
                                      int(forms.length[kMfsClipMarkup]), 1),
              1);
    MfsClipFormsFree(&forms);
    EXPECT_EQ(References(e->tree), 4);
    EXPECT_EQ(Plain(e->tree), shown + shown);
    // The commit makes the new text a dynamic text after its parent; one undo takes it away.
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(c->constraint, kRowDynamicText);
    ASSERT_NE(c->parents, 0u);
    EXPECT_EQ(ArenaCountOf(c->parents), 1);
    EXPECT_EQ(GObjListAt(c->parents, 0), a);
    EXPECT_EQ(References(reinterpret_cast<TextObject*>(c)->tree), 4);
    EXPECT_EQ(PlainOf(c), shown + shown);
    ASSERT_EQ(h.Run("undo"), "");
    EXPECT_EQ(Captions(h.sketch()), 0);
    ASSERT_EQ(h.Run("redo"), "");
    EXPECT_EQ(Captions(h.sketch()), 1);
}

TEST_F(TxtReferenceClick, AShiftClickOnAnotherCaptionInsertsItsReference) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* first = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(h.Run("type a; type b; key escape"), "");
    GObj* second = CaptionNewAtPointBody(40, 200, 0, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(h.Run("type x"), "");
    const Rect16 box = first->bounds;
    ASSERT_EQ(h.Run("click " + At(box.left + 4, (box.top + box.bottom) / 2) + " shift; up"), "");
    ASSERT_NE(h.sketch()->textEditor, nullptr) << "the edit goes on";
    EXPECT_EQ(TxtEditedObject(), second);
    EXPECT_EQ(References(h.sketch()->textEditor->tree), 1);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(second->constraint, kRowDynamicText);
    EXPECT_EQ(GObjListAt(second->parents, 0), first);
}

TEST_F(TxtReferenceClick, TheRectangleFliesATenthAt50PixelsAndHalfASecondAt2000) {
    TrackHarness h({0, 0, 400, 300});
    struct Case {
        int distance;
        int shownSteps;  // of 50 ms
    } cases[] = {{50, 2}, {200, 4}, {2000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const Rect16 from = {0, 0, 4, 4};
        const Rect16 to = {int16_t(c.distance - 2), -2, int16_t(c.distance + 2), 2};
        const Rect16 shifted = {int16_t(to.left + 2), int16_t(to.top + 2), int16_t(to.right + 2),
                                int16_t(to.bottom + 2)};
        TxtFlyRect(&from, &shifted);
        EXPECT_EQ(TxtFlightsLive(), 1);
        EXPECT_EQ(TxtFlightRect(nullptr), 0);  // not shown before its first step
        EXPECT_EQ(FlightSteps(h), c.shownSteps);
    }
    // The last shown rectangle is the target.
    const Rect16 from = {0, 0, 10, 10}, to = {100, 0, 110, 10};
    TxtFlyRect(&from, &to);
    Rect16 last{};
    for (int i = 0; i < 10 && TxtFlightsLive(); ++i) {
        ASSERT_EQ(h.Run("wait 50; idle"), "");
        if (TxtFlightRect(&last) && last.left == 100) break;
    }
    EXPECT_EQ(last.left, 100);
    EXPECT_EQ(last.right, 110);
    FlightSteps(h);
}

// The parent numbers of a tree's references, in order.
std::vector<int> ParentNumbers(MfsNode* tree) {
    std::vector<int> numbers;
    CaptionVisitRefs(
        tree,
        [](MfsNode* node, void* user) {
            static_cast<std::vector<int>*>(user)->push_back(int(node->param & 0xFFFF));
            return 1;
        },
        &numbers);
    return numbers;
}

// References the text no longer shows are dropped at the commit: the object is no parent of the
// text any more (deleting it leaves the text alone), and the rest are numbered again.
TEST_F(TxtReferenceClick, ReferencesNoLongerShownAreDroppedAtTheCommit) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* a = geomtest::FreePoint(300, 200);
    GObj* b = geomtest::FreePoint(100, 250);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Run("type x; click 300 200 shift; up; click 100 250 shift; up"), "");
    ASSERT_EQ(References(h.sketch()->textEditor->tree), 2);
    // The reference to a goes: the caret after it, Backspace.
    MfsEditor* e = h.sketch()->textEditor;
    MfsEditorSetSel(2, 2, e);
    MfsEditKey(e, 6, 0);
    ASSERT_EQ(References(e->tree), 1);
    ASSERT_EQ(h.Run("key escape"), "");
    ASSERT_EQ(c->constraint, kRowDynamicText);
    ASSERT_EQ(ArenaCountOf(c->parents), 1);
    EXPECT_EQ(GObjListAt(c->parents, 0), b);
    EXPECT_EQ(ParentNumbers(reinterpret_cast<TextObject*>(c)->tree), std::vector<int>{1});
    // Edited again, its last reference removed: a plain caption without parents.
    ObjRef text = ObjRefOf(c);
    ASSERT_EQ(h.Run("tool 13; click " +
                    At(c->bounds.left + 3, (c->bounds.top + c->bounds.bottom) / 2) + "; up"),
              "");
    ASSERT_NE(h.sketch()->textEditor, nullptr);
    e = h.sketch()->textEditor;
    MfsEditKey(e, 12, 0);
    MfsEditKey(e, 6, 0);
    ASSERT_EQ(References(e->tree), 0);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(c->parents, 0u);
    EXPECT_NE(c->constraint, kRowDynamicText);
    EXPECT_EQ(PlainOf(c), "x");
    // Neither point takes the text with it any more.
    SelClearSelection();
    SelAddObject(a);
    SelAddObject(b);
    ASSERT_EQ(CmdDeleteSelected(), 0);
    ASSERT_EQ(h.Run("idle"), "");
    EXPECT_TRUE(ObjRefIsLive(text));
    EXPECT_EQ(c->hidden, 0);
    EXPECT_EQ(MfsCheckTree(reinterpret_cast<TextObject*>(c)->tree), "");
}

// A copy of references pasted after their object was deleted: they come as the plain text they
// showed.
TEST_F(TxtReferenceClick, ReferencesToAnObjectDeletedSinceTheCopyPasteAsPlainText) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* a = geomtest::FreePoint(300, 200);
    ASSERT_NE(a, nullptr);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(h.Run("click 300 200 shift; up"), "");
    MfsEditor* e = h.sketch()->textEditor;
    MfsEditKey(e, 10, 0);
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCopy(&forms, e), 1);
    const std::string shown = Plain(e->tree);
    ASSERT_EQ(h.Run("key escape"), "");
    // The point is deleted, and the text that refers to it with it.
    SelClearSelection();
    SelAddObject(a);
    ASSERT_EQ(CmdDeleteSelected(), 0);
    ASSERT_EQ(h.Run("idle"), "");
    GObj* d = CaptionNewAtPointBody(40, 150, 0, 0);
    ASSERT_NE(d, nullptr);
    e = h.sketch()->textEditor;
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(MfsEditorInsertTemplate(forms.form[kMfsClipMarkup], e,
                                      int(forms.length[kMfsClipMarkup]), 1),
              1);
    MfsClipFormsFree(&forms);
    EXPECT_EQ(References(e->tree), 0);
    EXPECT_EQ(Plain(e->tree), shown);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(d->parents, 0u);
    EXPECT_EQ(PlainOf(d), shown);
}

// References copied in one sketch and pasted in another come as the plain text they showed; the
// first such paste of the program run shows alert 127, later ones do not.
TEST_F(TxtReferenceClick, ReferencesCopiedInAnotherSketchPasteAsPlainTextAlertingOnce) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* a = geomtest::FreePoint(300, 200);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(CaptionNewAtPointBody(40, 50, 0, 0), nullptr);
    ASSERT_EQ(h.Run("click 300 200 shift; up"), "");
    MfsEditor* e = h.sketch()->textEditor;
    MfsEditKey(e, 10, 0);
    MfsClipForms forms{};
    ASSERT_EQ(MfsEditorCopy(&forms, e), 1);
    const std::string shown = Plain(e->tree);
    ASSERT_EQ(h.Run("key escape"), "");

    SketchRecord* home = nullptr;
    SketchRecord* other = SketchCreate(nullptr);
    ASSERT_NE(other, nullptr);
    other->window = h.sketch()->window;
    SketchSetCurrent(other, &home);
    const auto pasteTwice = [&] {
        GObj* d = CaptionNewAtPointBody(40, 150, 0, 0);
        ASSERT_NE(d, nullptr);
        MfsEditor* pasting = other->textEditor;
        ASSERT_NE(pasting, nullptr);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(MfsEditorInsertTemplate(forms.form[kMfsClipMarkup], pasting,
                                              int(forms.length[kMfsClipMarkup]), 1),
                      1);
        EXPECT_EQ(References(pasting->tree), 0);
        EXPECT_EQ(Plain(pasting->tree), shown + shown);
        other->textEditor = nullptr;
        MfsEditorFree(pasting, 1);
        EXPECT_EQ(d->parents, 0u);
    };
    const size_t alertsBefore = h.alertsShown().size();
    pasteTwice();
    pasteTwice();
    SketchSetCurrent(home, nullptr);
    SketchDestroy(other);
    MfsClipFormsFree(&forms);
    ASSERT_EQ(h.alertsShown().size() - alertsBefore, 1u);
    EXPECT_NE(h.alertsShown().back().find(u"drugom sketchu"), std::u16string::npos);
}

// The objects a reference may name carry the link mark while a text is edited, and only then:
// every object but the edited text and what depends on it. A press on an object without it (a
// text that refers to the edited one) references nothing and leaves the edit running.
TEST_F(TxtReferenceClick, WhileATextIsEditedWhatItMayReferenceIsLinkable) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* a = geomtest::FreePoint(300, 200);
    ASSERT_NE(a, nullptr);
    GObj* first = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(h.Run("type a; key escape"), "");
    // A second text refers to the first one: it depends on it.
    GObj* second = CaptionNewAtPointBody(40, 200, 0, 0);
    ASSERT_NE(second, nullptr);
    const Rect16 box = first->bounds;
    ASSERT_EQ(h.Run("click " + At(box.left + 4, (box.top + box.bottom) / 2) + " shift; up"), "");
    ASSERT_EQ(h.Run("key escape"), "");
    ASSERT_EQ(GObjListAt(second->parents, 0), first);
    EXPECT_FALSE(MarkHasFlag(a, kMarkFlagReferable)) << "no edit, nothing linkable";

    // The first text edited again: the point and nothing else may be referenced.
    ASSERT_EQ(h.Run("tool 13; click " + At(box.left + 3, (box.top + box.bottom) / 2) + "; up"), "");
    ASSERT_EQ(TxtEditedObject(), first);
    EXPECT_TRUE(MarkHasFlag(a, kMarkFlagReferable));
    EXPECT_FALSE(MarkHasFlag(first, kMarkFlagReferable));
    EXPECT_FALSE(MarkHasFlag(second, kMarkFlagReferable));
    const int before = References(h.sketch()->textEditor->tree);
    const Rect16 other = second->bounds;
    ASSERT_EQ(h.Run("click " + At(other.left + 4, (other.top + other.bottom) / 2) +
                    " shift; expect state 0; up"),
              "");
    ASSERT_NE(h.sketch()->textEditor, nullptr) << "the edit goes on";
    EXPECT_EQ(References(h.sketch()->textEditor->tree), before);
    // A plain press on the point (no Shift) is a reference press.
    ASSERT_EQ(h.Run("down 300 200; expect state 6; expect cursor 29; up"), "");
    EXPECT_EQ(References(h.sketch()->textEditor->tree), before + 1);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_FALSE(MarkHasFlag(a, kMarkFlagReferable)) << "the end of the edit clears the marks";
    EXPECT_EQ(h.sketch()->markCounts[kMarkFlagReferable - kMarkFlagFirst], 0);
    EXPECT_EQ(ArenaCountOf(first->parents), 1);
    EXPECT_EQ(GObjListAt(first->parents, 0), a);
}

// A press on V starts the marker's angle preview; dragged into the angle between the segments and
// released, it makes the angle mark, whose reference goes into the text.
int Refs(TrackHarness& h) {
    return h.sketch()->textEditor ? References(h.sketch()->textEditor->tree) : -1;
}

TEST_F(TxtReferenceClick, ADragFromAVertexMakesTheAngleMarkThatBecomesTheReference) {
    TrackHarness h({0, 0, 400, 300});
    VertexScene(h);
    if (HasFatalFailure()) return;
    // Released where it was pressed, the preview never showed: the point's own reference.
    ASSERT_EQ(h.Run("down 100 200; expect state 6; expect cursor 29"), "");
    ASSERT_NE(TxtReferencePreview(), nullptr);
    EXPECT_NE(v->flags & kGObjFlagHighlighted, 0);
    ASSERT_EQ(h.Run("up"), "");
    EXPECT_EQ(TxtReferencePreview(), nullptr);
    EXPECT_EQ(Refs(h), 1);
    EXPECT_EQ(Count(), objects);
    EXPECT_EQ(v->flags & (kGObjFlagHighlighted | kGObjFlagPressed), 0);
    FlightSteps(h);
    // The reference shows a translucent marquee over its box: tinted where the text before it,
    // "x", leaves the same row bare.
    {
        MfsEditor* e = h.sketch()->textEditor;
        MfsNode* ref = nullptr;
        CaptionVisitRefs(
            e->tree,
            [](MfsNode* node, void* user) {
                *static_cast<MfsNode**>(user) = node;
                return 1;
            },
            &ref);
        ASSERT_NE(ref, nullptr);
        Rect16 box = {0, int16_t(-ref->top), int16_t(ref->width), int16_t(ref->descent)};
        ASSERT_TRUE(TextNodeFindPath(e->tree, ref, &box));
        const int x = box.left + e->originX + 2, y = box.top + e->originBaseline + 1;
        ASSERT_EQ(h.Run("paint reference"), "");
        const TrackHarness::Painting* shot = h.Painted("reference");
        ASSERT_NE(shot, nullptr);
        const uint32_t bare = plattest::RgbAt(shot->View(), e->frame.left + 1, y);
        const uint32_t tinted = plattest::RgbAt(shot->View(), x, y);
        EXPECT_NE(tinted, bare) << std::hex << tinted;
        EXPECT_NE(tinted, 0u);
    }

    // Dragged up and right into the angle: the preview is valid and V shows pressed.
    ASSERT_EQ(h.Run("down 100 200; move 120 185; move 135 165"), "");
    ASSERT_NE(TxtReferencePreview(), nullptr);
    EXPECT_EQ(TxtReferencePreview()->valid, 1);
    EXPECT_NE(v->flags & kGObjFlagPressed, 0);
    ASSERT_EQ(h.Run("up; expect state 0"), "");
    GObj* mark = AngleMark();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(Count(), objects + 1) << "the segments' ends serve as the arm points";
    EXPECT_EQ(GObjListAt(mark->parents, 1), v);
    EXPECT_EQ(Refs(h), 2);
    EXPECT_EQ(v->flags & (kGObjFlagHighlighted | kGObjFlagPressed), 0);
    EXPECT_TRUE(MarkHasFlag(mark, kMarkFlagReferable)) << "the new mark may be clicked in turn";
    const std::string shown = Plain(h.sketch()->textEditor->tree);
    FlightSteps(h);

    // The commit: the marks are one undo step, the text (named after both) the next.
    const size_t undoBefore = UndoHistory().size();
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(UndoHistory().size(), undoBefore + 2);
    ASSERT_EQ(ArenaCountOf(text->parents), 2);
    EXPECT_EQ(GObjListAt(text->parents, 0), v);
    EXPECT_EQ(GObjListAt(text->parents, 1), mark);
    EXPECT_EQ(PlainOf(text), shown);
    EXPECT_FALSE(MarkHasFlag(mark, kMarkFlagReferable));
    const ObjRef markRef = ObjRefOf(mark);
    ASSERT_EQ(h.Run("undo"), "");
    EXPECT_EQ(Captions(h.sketch()), 0);
    EXPECT_EQ(AngleMark(), mark);
    ASSERT_EQ(h.Run("undo"), "");
    EXPECT_EQ(AngleMark(), nullptr);
    ASSERT_EQ(h.Run("redo; redo"), "");
    EXPECT_EQ(AngleMark(), mark);
    EXPECT_TRUE(ObjRefIsLive(markRef));
    EXPECT_EQ(Captions(h.sketch()), 1);
    EXPECT_EQ(PlainOf(text), shown);
}

// The edit ending while the reference press is held (Esc) frees the preview and takes the
// highlight away; the release then does nothing.
TEST_F(TxtReferenceClick, TheEditEndingDuringThePressFreesItsPreview) {
    TrackHarness h({0, 0, 400, 300});
    VertexScene(h);
    if (HasFatalFailure()) return;
    ASSERT_EQ(h.Run("down 100 200; move 135 165"), "");
    ASSERT_NE(TxtReferencePreview(), nullptr);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(h.sketch()->textEditor, nullptr);
    EXPECT_EQ(TxtReferencePreview(), nullptr);
    EXPECT_EQ(v->flags & (kGObjFlagHighlighted | kGObjFlagPressed), 0);
    ASSERT_EQ(h.Run("move 140 160; up; expect state 0"), "");
    EXPECT_EQ(AngleMark(), nullptr);
    EXPECT_EQ(Count(), objects);
    EXPECT_EQ(text->parents, 0u);
}

// Memory failing from each request of the release on: either the mark is made and referenced, or
// the click leaves nothing (no object, no reference) and beeps; never a mark the text does not
// name. Each failed attempt is followed by the same gesture again.
TEST_F(TxtReferenceClick, AMarkThatCannotBeMadeOrReferencedIsRolledBackWithABeep) {
    TrackHarness h({0, 0, 400, 300});
    VertexScene(h);
    if (HasFatalFailure()) return;
    bool made = false;
    for (long m = 0; m < 400 && !made; ++m) {
        SCOPED_TRACE(m);
        ASSERT_EQ(h.Run("down 100 200; move 120 185; move 135 165"), "");
        ASSERT_NE(TxtReferencePreview(), nullptr);
        ASSERT_EQ(TxtReferencePreview()->valid, 1);
        const int64_t beeps = plat::BeepCount();
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(m);
            ASSERT_EQ(h.Run("up"), "");
        }
        // The reserves given up on the way come back, as for a program that saved and restarted.
        KernelReservesFree();
        KernelReservesAlloc();
        made = AngleMark() != nullptr;
        if (made) {
            EXPECT_EQ(Refs(h), 1);
        } else {
            EXPECT_EQ(Count(), objects);
            EXPECT_EQ(Refs(h), 0);
            EXPECT_EQ(plat::BeepCount(), beeps + 1);
        }
        EXPECT_EQ(TxtReferencePreview(), nullptr);
        EXPECT_EQ(v->flags & (kGObjFlagHighlighted | kGObjFlagPressed), 0);
        EXPECT_EQ(MfsCheckTree(h.sketch()->textEditor->tree), "");
        FlightSteps(h);
    }
    EXPECT_TRUE(made);
    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(GObjListAt(text->parents, 0), AngleMark());
}

}  // namespace
