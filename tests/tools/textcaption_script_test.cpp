// The text tool on captions through the scripted harness with the real text record: a double
// click on nothing makes a caption there and starts its editor, a second press on a merged text
// selects the caption it came from after the question, and the width handle of a selected caption
// shows its cursor and prompt and is dragged, undone and redone.
#include <gtest/gtest.h>

#include <string>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/track_script.h"
#include "text/captionobj.h"
#include "text/mfsedit.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/command.h"

namespace {

constexpr int kGenusCaption = 19;

GObj* begun = nullptr;  // the object TxtBeginEdit was last asked to edit

int WrapWidth(GObj* obj) {
    auto* column =
        static_cast<MfsColumnNode*>(MfsFindColumn(reinterpret_cast<TextObject*>(obj)->tree));
    return column ? column->wrapWidth : -100;
}

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

class TextToolCaptionScript : public DrawFixture {
  protected:
    // The real text record, with the editor's start recorded (the editor itself is another
    // issue's).
    void Real(TrackHarness& h) {
        h.text().record() = *TextServicesDefault();
        h.text().record().TxtBeginEdit = [](GObj* obj, int, int, int) { begun = obj; };
        begun = nullptr;
    }
};

}  // namespace

TEST_F(TextToolCaptionScript, ADoubleClickOnNothingMakesACaptionThereAndStartsItsEditor) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    ASSERT_EQ(h.Run("tool 13; click 60 40; dbl; up; expect objects 1"), "");
    GObj* c = h.Obj(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->objClass, kClassText);
    EXPECT_EQ(c->genus, kGenusCaption);
    EXPECT_EQ(c->bounds.left, 60);
    EXPECT_EQ(c->bounds.top, 40);
    EXPECT_EQ(begun, c);
}

TEST_F(TextToolCaptionScript, ASecondPressOnAMergedTextSelectsItsCaptionAfterTheQuestion) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* point = geomtest::FreePoint(200, 150);
    GObj* caption = CaptionNewAtPointBody(40, 40, 120, 0);
    ASSERT_NE(caption, nullptr);
    SelClearSelection();
    SelAddObject(point);
    SelAddObject(caption);
    CommandTable[kCommandStateCount + 17].execute(0);
    GObj* merged = nullptr;
    for (GObj* o = h.sketch()->firstObject; o; o = o->listNext)
        if (o->constraint == kRowMergedText) merged = o;
    ASSERT_NE(merged, nullptr);
    h.NameNewObjects();
    int mergedNumber = 0, captionNumber = 0;
    for (int n = 1; h.Obj(n); ++n) {
        if (h.Obj(n) == merged) mergedNumber = n;
        if (h.Obj(n) == caption) captionNumber = n;
    }
    ASSERT_GT(mergedNumber, 0);
    ASSERT_GT(captionNumber, 0);
    // Inside the text, away from the point it is centred on.
    const int x = merged->bounds.left + 3;
    const int y = merged->bounds.top + 3;
    // The first press is refused; the second asks alert 126: No keeps the selection.
    ASSERT_EQ(h.Run("tool 13; select none; click " + At(x, y) + "; answer no; click " + At(x, y) +
                    "; expect alert 126; expect selection none"),
              "");
    // Yes selects the caption the merged text shows.
    ASSERT_EQ(h.Run("click " + At(x, y) + "; answer yes; click " + At(x, y) +
                    "; expect alert 126; expect selection #" + std::to_string(captionNumber)),
              "");
}

TEST_F(TextToolCaptionScript, TheWidthHandleHoversDragsUndoesAndRedoes) {
    TrackHarness h({0, 0, 400, 300});
    Real(h);
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    auto* t = reinterpret_cast<TextObject*>(c);
    MfsTreeFree(t->tree);
    const std::u16string words = u"Kut između pravaca p i q je pravi kut";
    t->tree = MfsNewTextNodeW(nullptr, words.data(), int(words.size()));
    ASSERT_TRUE(MfsSetWrapWidth(&t->tree, 120, 1));
    ObjClassRelayout(0, c);
    h.NameNewObjects();
    ASSERT_EQ(h.Obj(1), c);
    const Rect16 before = c->bounds;
    const int width = WrapWidth(c);
    ASSERT_EQ(width, 120);
    const std::string corner = At(before.right, before.bottom);
    ASSERT_EQ(h.Run("tool 13; select #1; move " + corner + "; expect cursor 27; expect prompt 57"),
              "");
    // Dragged 40 pixels to the left: the width shrinks by as much.
    ASSERT_EQ(h.Run("down " + corner + "; move " + At(before.right - 20, before.bottom) +
                    "; move " + At(before.right - 40, before.bottom) + "; up"),
              "");
    // The release shrinks the column to its text: at most the dragged width.
    const int dragged = WrapWidth(c);
    EXPECT_GT(dragged, 0);
    EXPECT_LE(dragged, width - 40);
    EXPECT_EQ(h.Run("undo"), "");
    EXPECT_EQ(WrapWidth(c), width);
    EXPECT_EQ(c->bounds.left, before.left);
    EXPECT_EQ(c->bounds.top, before.top);
    EXPECT_EQ(h.Run("redo"), "");
    EXPECT_EQ(WrapWidth(c), dragged);
}
