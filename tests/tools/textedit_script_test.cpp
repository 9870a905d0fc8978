// Editing captions in place through the scripted harness with the real text record: a double
// click with the text tool opens a new caption's editor, typed text and Enter make its rows, Esc
// commits one undoable creation; a press on an existing caption edits it in place and the commit
// is one undoable change; clicks in the frame move the caret, outside they end the edit; an
// emptied text disappears.
#include <gtest/gtest.h>

#include <string>

#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/track_script.h"
#include "text/captionobj.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "text/txtedit.h"

namespace {

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

std::string Plain(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    return out;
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

}  // namespace
