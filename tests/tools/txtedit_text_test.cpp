// A caption edited where it stands (mode 0): beginning on the text already edited, the frame and
// its width handle, the wrapping width the edit starts with, the commit as one undoable change
// (references making the text dynamic, the whole text's style and colour becoming the object's),
// what every way of ending leaves behind, the caret kept in view and the idle back-off the
// editor's idle callback drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "text/captionobj.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/activity.h"

namespace {

constexpr int kEsc = 1, kEnter = 8;
constexpr int kUndoEntryCaptionEdit = 14;

std::string Plain(MfsNode* tree) {
    return MfsPlainMarkup(tree);
}

TextObject* T(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

int WrapWidth(MfsNode* tree) {
    auto* column = static_cast<MfsColumnNode*>(MfsFindColumn(tree));
    return column ? column->wrapWidth : -1;
}

bool OverlayOn() {
    auto* o = const_cast<Overlay*>(TxtEditOverlay());
    return OverlayHigherOf(o, o) != nullptr;
}

class TxtEditText : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        h = std::make_unique<TrackHarness>(Rect16{0, 0, 400, 300});
        h->text().record() = *TextServicesDefault();
    }
    void TearDown() override {
        if (CurrentSketch && CurrentSketch->textEditor) {
            MfsEditor* e = CurrentSketch->textEditor;
            CurrentSketch->textEditor = nullptr;
            MfsEditorFree(e, 1);
        }
        h.reset();
        DrawFixture::TearDown();
    }
    // A committed caption at (40, y) holding text, not being edited.
    GObj* Caption(const std::u16string& text, int y = 50) {
        GObj* c = CaptionNewAtPointBody(40, y, 0, 0);
        EXPECT_NE(c, nullptr);
        Type(text);
        TxtTabNext(kEsc, 0);
        EXPECT_EQ(TxtEditMode(), kTxtEditNone);
        return c;
    }
    // Typed characters; a line feed is the Enter key.
    static void Type(const std::u16string& text) {
        for (char16_t ch : text) {
            if (ch == u'\n')
                TxtTabNext(kEnter, 0);
            else
                TxtTypeChar(ch);
        }
    }
    static void ExpectNoEdit(GObj* c) {
        EXPECT_EQ(CurrentSketch->textEditor, nullptr);
        EXPECT_EQ(TxtEditEditor(), nullptr);
        EXPECT_EQ(TxtEditMode(), kTxtEditNone);
        EXPECT_EQ(TxtEditedObject(), nullptr);
        EXPECT_FALSE(OverlayOn());
        EXPECT_EQ(c->hidden, 0);
    }

    std::unique_ptr<TrackHarness> h;
};

TEST_F(TxtEditText, BeginningOnTheTextAlreadyEditedReturnsZeroAndChangesNothing) {
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    Type(u"abc");
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    MfsEditorSetSel(1, 2, e);
    MfsNode* tree = e->tree;
    const Rect16 frame = e->frame;
    EXPECT_EQ(TxtBeginEditBody(c, 0, 0, kTxtEditText), 0);
    EXPECT_EQ(TxtEditEditor(), e);
    EXPECT_EQ(CurrentSketch->textEditor, e);
    EXPECT_EQ(e->tree, tree);
    EXPECT_EQ(Plain(e->tree), "abc");
    EXPECT_EQ(e->selStart, 1);
    EXPECT_EQ(e->selEnd, 2);
    EXPECT_EQ(e->frame.left, frame.left);
    EXPECT_EQ(e->frame.right, frame.right);
    EXPECT_EQ(c->hidden, 4);
    EXPECT_TRUE(OverlayOn());
}

TEST_F(TxtEditText, TheFrameIsInflatedFiveAndThreeWithTheWidthHandleAtItsLowerRight) {
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    Type(u"abc");
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    Rect16 box{};
    ASSERT_TRUE(TxtFrameBox(e, &box));
    const Rect16 f = e->frame;
    EXPECT_EQ(box.left, f.left - 5);
    EXPECT_EQ(box.right, f.right + 5);
    EXPECT_EQ(box.top, f.top - 3);
    EXPECT_EQ(box.bottom, f.bottom + 3);
    const int midY = (box.top + box.bottom) / 2;
    struct Case {
        int x, y, hit, handle;
    };
    const Case cases[] = {
        {box.left, box.top, 1, 0},   // the inflated corner is in
        {box.left - 1, midY, 0, 0},  // just left of it is out
        {(box.left + box.right) / 2, box.top - 1, 0, 0},
        {box.right, midY, 1, 0},                // the frame's right edge, not the handle
        {box.right, box.bottom - 2, 1, 1},      // the handle's top left
        {box.right + 5, box.bottom + 3, 1, 1},  // its edges count
        {box.right + 6, box.bottom, 0, 0},      // past it
        {box.right, box.bottom - 3, 1, 0},      // the frame's edge above the handle
        {box.right + 1, box.bottom - 3, 0, 0},  // above the handle, outside the frame
    };
    for (const Case& k : cases) {
        int onHandle = -1;
        EXPECT_EQ(TxtHitTestFrame(Point16{int16_t(k.x), int16_t(k.y)}, &onHandle), k.hit)
            << k.x << "," << k.y;
        EXPECT_EQ(onHandle, k.handle) << k.x << "," << k.y;
    }
}

TEST_F(TxtEditText, AnExistingOneRowTextWrappingAt100IsEditedAt320) {
    struct Case {
        const char16_t* text;
        int wrap;     // the text's own wrapping width before the edit (0: none)
        int editing;  // the width the edit begins with (-1: the text's width plus 5, at least 20)
    };
    const Case cases[] = {
        {u"ab", 100, 320},
        {u"ab\ncd", 100, 100},  // two rows: no extra room
        {u"ab", 0, -1},
    };
    int y = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE("wrap " + std::to_string(k.wrap) + " rows " +
                     std::to_string(k.editing == k.wrap ? 2 : 1));
        GObj* c = Caption(k.text, y += 60);
        MfsSetWrapWidth(&T(c)->tree, k.wrap, 1);
        MfsMarkTreeDirty(T(c)->tree);
        ObjClassRelayout(0, c);
        const int natural = T(c)->tree->width + T(c)->tree->overhang;
        const int own = WrapWidth(T(c)->tree);
        const std::string markup0 = MfsDumpTree(T(c)->tree);
        ASSERT_EQ(TxtBeginEditBody(c, 0, 0, kTxtEditText), 0);
        MfsEditor* e = TxtEditEditor();
        ASSERT_NE(e, nullptr);
        if (k.editing > 0) {
            EXPECT_EQ(WrapWidth(e->tree), k.editing);
        } else {
            EXPECT_EQ(WrapWidth(e->tree), std::max(natural + 5, 20));
        }
        // The frame follows the laid-out tree.
        EXPECT_EQ(e->frame.right, e->frame.left + e->tree->width + e->tree->overhang + 1);
        // Unchanged, the text keeps its own wrapping and no undo step is made.
        UndoRecord* before = CurrentSketch->undoTop;
        TxtTabNext(kEsc, 0);
        EXPECT_EQ(CurrentSketch->undoTop, before);
        EXPECT_EQ(WrapWidth(T(c)->tree), own);
        EXPECT_EQ(MfsDumpTree(T(c)->tree), markup0);
    }
}

TEST_F(TxtEditText, ANewTextIsEditedAtItsOwnWrappingWidth) {
    GObj* c = CaptionNewAtPointBody(40, 50, 100, 0);
    ASSERT_NE(c, nullptr);
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WrapWidth(e->tree), 100);
}

TEST_F(TxtEditText, ACommittedEditIsOneCaptionChangeWhoseUndoRestoresTreeParentsAndHeight) {
    GObj* c = Caption(u"ab");
    GObj* p = geomtest::FreePoint(200, 200);
    ASSERT_NE(p, nullptr);
    const std::string tree0 = Plain(T(c)->tree);
    const int height0 = c->bounds.bottom - c->bounds.top;
    const int constraint0 = c->constraint;
    UndoRecord* before = CurrentSketch->undoTop;
    ASSERT_EQ(TxtBeginEditBody(c, 0, 0, kTxtEditText), 0);
    MfsEditor* e = TxtEditEditor();
    MfsEditKey(e, 12, 0);  // end
    TxtTabNext(kEnter, 0);
    Type(u"cd ");
    ASSERT_EQ(TxtInsertReference(0, nullptr, p), 1);
    TxtTabNext(kEsc, 0);
    ExpectNoEdit(c);
    // One record holding the one caption-change entry.
    ASSERT_NE(CurrentSketch->undoTop, before);
    const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
    EXPECT_EQ(r.previous, before);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].type, kUndoEntryCaptionEdit);
    // The reference made the text dynamic: the point is its parent.
    ASSERT_EQ(ArenaCountOf(c->parents), 1);
    EXPECT_EQ(GObjListAt(c->parents, 0), p);
    EXPECT_EQ(c->constraint, kRowDynamicText);
    EXPECT_GT(c->bounds.bottom - c->bounds.top, height0);
    EXPECT_EQ(MfsCheckTree(T(c)->tree), "");
    ASSERT_EQ(h->Run("undo"), "");
    EXPECT_EQ(Plain(T(c)->tree), tree0);
    EXPECT_EQ(ArenaCountOf(c->parents), 0);
    EXPECT_EQ(c->constraint, constraint0);
    EXPECT_EQ(c->bounds.bottom - c->bounds.top, height0);
    ASSERT_EQ(h->Run("redo"), "");
    EXPECT_EQ(ArenaCountOf(c->parents), 1);
    EXPECT_EQ(c->constraint, kRowDynamicText);
}

TEST_F(TxtEditText, ANewTextWithAReferenceIsCreatedDynamicAfterItsParent) {
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    GObj* p = geomtest::FreePoint(200, 200);
    ASSERT_NE(p, nullptr);
    Type(u"P ");
    ASSERT_EQ(TxtInsertReference(0, nullptr, p), 1);
    TxtTabNext(kEsc, 0);
    ExpectNoEdit(c);
    ASSERT_EQ(ArenaCountOf(c->parents), 1);
    EXPECT_EQ(c->constraint, kRowDynamicText);
    bool parentFirst = false;
    for (GObj* o = CurrentSketch->firstObject; o && o != c; o = o->listNext)
        parentFirst = parentFirst || o == p;
    EXPECT_TRUE(parentFirst);
    const UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
    ASSERT_FALSE(r.entries.empty());
    EXPECT_EQ(r.entries[0].type, 1);
}

TEST_F(TxtEditText, TheStyleAndColourOfTheWholeTextBecomeTheObjects) {
    GObj* c = Caption(u"abc");
    const int bold0 = T(c)->style.bold, red0 = T(c)->style.red;
    const uint32_t colour0 = c->colour;
    ASSERT_NE(bold0, 2);
    ASSERT_EQ(TxtBeginEditBody(c, 0, 0, kTxtEditText), 0);
    MfsEditor* e = TxtEditEditor();
    MfsEditorSetSel(0, 3, e);
    TxtToggleStyleAttr(2, 2, 1);  // bold
    const uint8_t red[3] = {200, 0, 0};
    TxtApplyColour(red, 1);
    TxtTabNext(kEsc, 0);
    ExpectNoEdit(c);
    EXPECT_EQ(Plain(T(c)->tree), "abc");
    EXPECT_EQ(T(c)->style.bold, 2);
    EXPECT_EQ(T(c)->style.red, 201);
    EXPECT_EQ(c->colour & 0xFFFFFFu, 200u);
    EXPECT_EQ(MfsCheckTree(T(c)->tree), "");
    // The same record's undo gives both back.
    ASSERT_EQ(h->Run("undo"), "");
    EXPECT_EQ(T(c)->style.bold, bold0);
    EXPECT_EQ(T(c)->style.red, red0);
    EXPECT_EQ(c->colour, colour0);
    ASSERT_EQ(h->Run("redo"), "");
    EXPECT_EQ(T(c)->style.bold, 2);
}

TEST_F(TxtEditText, EveryEndRemovesTheOverlayRestoresTheHiddenStateAndClearsTheSlot) {
    enum End { kEscape, kClickOutside, kCommand, kActivityStop };
    int y = 0;
    for (End end : {kEscape, kClickOutside, kCommand, kActivityStop}) {
        SCOPED_TRACE(int(end));
        GObj* c = Caption(u"ab", y += 40);
        ASSERT_EQ(TxtBeginEditBody(c, 0, 0, kTxtEditText), 0);
        ASSERT_TRUE(OverlayOn());
        ASSERT_EQ(c->hidden, 4);
        ASSERT_NE(CurrentSketch->textEditor, nullptr);
        Type(u"x");
        switch (end) {
            case kEscape:
                TxtTabNext(kEsc, 0);
                break;
            case kClickOutside:
                ASSERT_EQ(h->Run("tool 13; click 380 280; up"), "");
                break;
            case kCommand:
                ActivityEndExceptBody(0);
                break;
            case kActivityStop:
                SketchStopActivity(CurrentSketch);
                break;
        }
        ExpectNoEdit(c);
        // The edit began with the caret at the start; the typed text was committed.
        EXPECT_EQ(Plain(T(c)->tree), "xab");
    }
}

TEST_F(TxtEditText, TheCaretIsScrolledIntoViewWithATenPixelMargin) {
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    Type(u"ab");
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    const Rect16 caret = MfsEditorCaretRect(e);
    const int width = 400, height = 300;
    struct Case {
        int left, top;          // the window's top left before the keystroke
        int wantLeft, wantTop;  // after it
    };
    const Case cases[] = {
        {caret.left + 20, 0, caret.left - 10, 0},                        // caret left of it
        {caret.right - width - 20, 0, caret.right + 10 - width, 0},      // right of it
        {0, caret.top + 5, 0, caret.top - 10},                           // above
        {0, caret.bottom - height - 30, 0, caret.bottom + 10 - height},  // below
        {0, 0, 0, 0},                                                    // in view: no scroll
    };
    for (const Case& k : cases) {
        Rect16* w = &CurrentSketch->window;
        *w = Rect16{int16_t(k.left), int16_t(k.top), int16_t(k.left + width),
                    int16_t(k.top + height)};
        TxtScrollCaretIntoView();
        EXPECT_EQ(w->left, k.wantLeft) << k.left << "," << k.top;
        EXPECT_EQ(w->top, k.wantTop) << k.left << "," << k.top;
    }
    // Typing scrolls: the window right of the text comes back to show the new caret.
    CurrentSketch->window = Rect16{300, 0, 700, 300};
    Type(u"c");
    const Rect16 typed = MfsEditorCaretRect(e);
    EXPECT_GT(typed.left, caret.left);
    EXPECT_EQ(CurrentSketch->window.left, typed.left - 10);
    // A selection is not scrolled to.
    CurrentSketch->window = Rect16{300, 0, 700, 300};
    MfsEditorSetSel(0, 2, e);
    TxtScrollCaretIntoView();
    EXPECT_EQ(CurrentSketch->window.left, 300);
}

TEST_F(TxtEditText, TheEditorsIdleCallbackDrivesTheBackOff) {
    GObj* c = CaptionNewAtPointBody(40, 50, 0, 0);
    ASSERT_NE(c, nullptr);
    MfsEditor* e = TxtEditEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->onIdle, nullptr);
    struct Case {
        int before;
        bool late;  // the sketch's activity tick runs late
        int after;
    };
    const Case cases[] = {
        {0, true, 30},  {240, true, 270}, {250, true, 250},
        {15, false, 0}, {0, false, 0},    {100, false, 85},
    };
    for (const Case& k : cases) {
        SketchIdleBackOff = k.before;
        h->clock().AdvanceMs(k.late ? 150 : 0);
        e->onIdle(0);
        EXPECT_EQ(SketchIdleBackOff, k.after) << k.before << (k.late ? " late" : " quiet");
    }
    SketchIdleBackOff = 0;
}

}  // namespace
