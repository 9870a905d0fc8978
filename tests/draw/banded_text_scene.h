// The text scene of the banded paint suites: captions, measures with their captions, calculations,
// buttons and a table built through the kernel, spread so that they cross the rows where bands
// meet, some held back (highlighted), selected, previewed or fading; and a paint whose markup
// waits for its layout until the measured paint, as after an edit or a style change.
#pragma once

#include <string>
#include <vector>

#include "calc/table.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewpaintroad.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/draw/banded_scene.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

namespace bandedtest {

struct TextScene {
    std::vector<GObj*> objects;   // every object drawn with text
    std::vector<MfsNode*> trees;  // their markup: captions, button captions, table cells

    // Every tree waits for its layout, as after an edit.
    void Dirty() const {
        for (MfsNode* tree : trees) MfsMarkTreeDirty(tree);
    }
    bool LaidOut() const {
        for (MfsNode* tree : trees)
            if (!MfsTreePaintReady(tree)) return false;
        return true;
    }
};

inline TextObject* TextOf(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// Gives a caption-holding object the text at (x, y) and its bounds from its layout.
inline void SetCaption(GObj* obj, const std::u16string& text, int x, int y, int size) {
    TextObject* t = TextOf(obj);
    if (t->tree) MfsTreeFree(t->tree);
    t->tree = MfsNewTextNodeW(nullptr, text.c_str(), int32_t(text.size()));
    t->style.size = int16_t(size);
    t->x = int16_t(x);
    t->y = int16_t(y);
    obj->bounds.left = t->x;
    obj->bounds.top = t->y;
    ObjClassRelayout(0, obj);
}

// A free object of the class, defined, at the bounds.
inline GObj* FreeObject(int objClass, Rect16 bounds) {
    int genus = 0;
    for (int row = 0; row < kConstraintCount; ++row)
        if (ConstraintTable[row].objClass == objClass) {
            genus = ConstraintTable[row].genus;
            break;
        }
    GObj* obj = gobjtest::FreeOfClass(objClass, genus);
    EXPECT_NE(obj, nullptr);
    if (!obj) return nullptr;
    obj->defined = 1;
    obj->opacity = 1.0f;
    obj->bounds = bounds;
    obj->extent = bounds;
    return obj;
}

// Builds the scene in the current sketch (window 320 x 240).
inline TextScene BuildTextScene() {
    TextScene s;
    // Texts are measured on the current view's port, as in the program.
    CanvasPort measuring(kWidth, kHeight, RGB(255, 255, 255));
    ShellViewGuard shell(&measuring.port);
    CurrentSketch->window = {0, 0, int16_t(kWidth), int16_t(kHeight)};
    const char16_t* words[] = {u"Kut ABC", u"gjqpy Šđž", u"Tekst 12,5", u"ÅÉÎ jjj"};
    // Captions down the view: plain, held back, selected, previewed, fading, translucent.
    for (int i = 0; i < 12; ++i) {
        GObj* c = FreeObject(kClassText, {0, 0, 0, 0});
        if (!c) return s;
        SetCaption(c, words[i % 4], 6 + 23 * (i % 4), 4 + 19 * i, 9 + i % 5 * 3);
        if (i % 6 == 1) c->flags |= kGObjFlagHighlighted;
        if (i % 6 == 2) SelAddObject(c);
        if (i % 6 == 3) c->flags |= kRenderFlagPreview;
        if (i % 6 == 4) c->flags |= kRenderFlagFading;
        if (i % 6 == 5) c->opacity = 0.45f;
        s.objects.push_back(c);
        s.trees.push_back(TextOf(c)->tree);
    }
    // Measures of distances with their captions, one held back and one selected.
    GObj* measures[4] = {};
    for (int i = 0; i < 4; ++i) {
        GObj* a = geomtest::FreePoint(200 + 5 * i, 20 + 50 * i);
        GObj* b = geomtest::FreePoint(230 + 7 * i, 60 + 40 * i);
        GObj* m = geomtest::Build(44, {a, b});
        EXPECT_NE(m, nullptr);
        if (!m) return s;
        EXPECT_EQ(m->objClass, kClassMeasure);
        SetCaption(m, u"|AB| = " + std::u16string(1, char16_t(u'3' + i)) + u",14 cm", 150 + 9 * i,
                   31 + 57 * i, 10 + 2 * i);
        if (i == 1) m->flags |= kGObjFlagHighlighted;
        if (i == 2) SelAddObject(m);
        measures[i] = m;
        s.objects.push_back(m);
        s.trees.push_back(TextOf(m)->tree);
    }
    // Calculations, one selected.
    for (int i = 0; i < 3; ++i) {
        GObj* c = FreeObject(kClassCalc, {0, 0, 0, 0});
        if (!c) return s;
        SetCaption(c, u"x² + ½ = " + std::u16string(1, char16_t(u'1' + i)), 240, 100 + 47 * i,
                   11 + 3 * i);
        if (i == 1) SelAddObject(c);
        s.objects.push_back(c);
        s.trees.push_back(TextOf(c)->tree);
    }
    // Buttons: raised, pressed through its flag, held back, selected.
    for (int i = 0; i < 4; ++i) {
        const int16_t x = int16_t(110 + 4 * i), y = int16_t(8 + 58 * i);
        GObj* b = FreeObject(kClassButton, {x, y, int16_t(x + 70), int16_t(y + 31)});
        if (!b) return s;
        b->textStyle = b->label.style;
        b->textStyle.red = 1 + 40 * i;
        b->textStyle.green = 1;
        b->textStyle.blue = 200;
        const std::u16string caption = u"Pokaži " + std::u16string(1, char16_t(u'A' + i));
        LabelBuild(b, 7, caption.c_str(), 0, 0);
        b->label.shown = 0;
        if (!b->label.tree) LabelBuildTree(b);
        EXPECT_NE(b->label.tree, nullptr);
        if (i == 1) b->flags |= kGObjFlagPressed;
        if (i == 2) b->flags |= kGObjFlagHighlighted;
        if (i == 3) SelAddObject(b);
        s.objects.push_back(b);
        if (b->label.tree) s.trees.push_back(b->label.tree);
    }
    // A table of the first two measures' values across the middle rows.
    GObj* table = geomtest::Build(kRowValueTable, {measures[0], measures[1]});
    EXPECT_NE(table, nullptr);
    if (!table) return s;
    table->textStyle.size = 12;
    table->bounds.left = 20;
    table->bounds.top = 104;
    TableRelayout(table);
    table->extent = table->bounds;
    s.objects.push_back(table);
    auto* t = reinterpret_cast<TableObject*>(table);
    for (int r = 1; r < t->rows; ++r)
        for (int c = 1; c < t->columns; ++c)
            if (MfsNode* node = TableCellAt(table, r, c)->node) s.trees.push_back(node);
    return s;
}

// A new view over random bytes, painted whole with one band; then the trees wait for layout when
// dirty is set, and the area is painted with the band count.
inline After PaintText(SketchRecord* sketch, const TextScene& scene, int bands, const Rect16& area,
                       bool dirty) {
    const ViewPaintBandSettings one{1, 1, 0};
    ViewPaintSetBands(&one);
    HeadlessView view(sketch, kWidth, kHeight);
    FillRandom(view.BackBuffer(), 11);
    view.PaintAll();
    if (dirty) scene.Dirty();
    return PaintArea(&view, sketch, bands, area);
}

}  // namespace bandedtest
