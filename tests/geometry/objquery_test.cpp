// Fill opacity, animation targets and the path predicate.
#include "geometry/objquery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "draw/picture.h"
#include "geometry/anglemark.h"
#include "geometry/objclass.h"
#include "kernel/sketch.h"
#include "tests/support/arena_probe.h"

namespace {

class ObjQueries : public testing::Test {
  protected:
    void SetUp() override {
        sketch_.window = {0, 0, 400, 300};
        empty();
        SketchSetCurrent(&sketch_, &previous_);
    }
    void TearDown() override { SketchSetCurrent(previous_, nullptr); }
    void empty() { sketch_.updateRect = {0x7fff, 0x7fff, -0x8000, -0x8000}; }
    bool invalidated() const { return sketch_.updateRect.left <= sketch_.updateRect.right; }
    SketchRecord sketch_{};
    SketchRecord* previous_ = nullptr;
};

GObj point() {
    GObj obj{};
    obj.objClass = 1;
    obj.genus = 4;
    obj.opacity = 0.5f;
    obj.bounds = {10, 10, 20, 20};
    obj.defined = 1;  // only defined, shown objects are invalidated
    return obj;
}

TEST_F(ObjQueries, SetOpacityClamps) {
    GObj obj = point();
    EXPECT_EQ(ObjClassSetOpacity(&obj, 1.5f), 1);
    EXPECT_EQ(GObjGetOpacity(&obj), 1.0f);
    EXPECT_TRUE(invalidated());
    EXPECT_EQ(ObjClassSetOpacity(&obj, -2.0f), 1);
    EXPECT_EQ(obj.opacity, 0.1f);
    EXPECT_EQ(ObjClassMinOpacity(&obj), 0.1f);
}

TEST_F(ObjQueries, MinimumIsZeroForEdgedPolygonsAndMarksWithRings) {
    GObj polygon{};
    polygon.objClass = 4;
    polygon.genus = 47;
    polygon.opacity = 0.5f;
    EXPECT_EQ(ObjClassMinOpacity(&polygon), 0.1f);  // edges not drawn
    polygon.styleFlags = 1;
    EXPECT_EQ(ObjClassSetOpacity(&polygon, -2.0f), 1);
    EXPECT_EQ(polygon.opacity, 0.0f);

    GObj disk{};  // a circle interior has no edges bit, whatever its style flags
    disk.objClass = 5;
    disk.genus = 16;
    disk.styleFlags = 1;
    EXPECT_EQ(ObjClassMinOpacity(&disk), 0.1f);

    AngleMark mark{};
    mark.obj.objClass = 18;
    mark.obj.genus = 74;
    mark.arcs = 0;
    EXPECT_EQ(ObjClassMinOpacity(&mark.obj), 0.1f);
    mark.arcs = 2;
    mark.obj.opacity = 0.25f;
    EXPECT_EQ(ObjClassSetOpacity(&mark.obj, -2.0f), 1);
    EXPECT_EQ(mark.obj.opacity, 0.0f);
}

TEST_F(ObjQueries, SameValueAndNaNChangeNothing) {
    GObj obj = point();
    EXPECT_EQ(ObjClassSetOpacity(&obj, 0.5f), 0);
    EXPECT_FALSE(invalidated());
    EXPECT_EQ(ObjClassSetOpacity(&obj, std::nanf("")), 0);
    EXPECT_EQ(obj.opacity, 0.5f);
    EXPECT_FALSE(invalidated());
    obj.opacity = 1.0f;
    EXPECT_EQ(ObjClassSetOpacity(&obj, 7.0f), 0);  // clamps to the value it has
    EXPECT_FALSE(invalidated());
}

TEST_F(ObjQueries, AnimationTargets) {
    ScopedArena arena;
    struct Case {
        int objClass, genus;
        bool animatable;
    };
    const Case cases[] = {
        {0, 19, false},   // caption
        {0, 56, false},   // text object
        {7, 43, false},   // distance measurement
        {11, 28, false},  // calculation
        {11, 64, true},   // number parameter
        {11, 65, true},   // distance parameter
        {11, 66, true},   // angle parameter
        {1, 4, true},    {1, 11, true}, {2, 14, true},
        {3, 22, true},   {8, 34, true}, {10, 20, false},  // button
        {17, 68, false},                                  // table
        {0, 77, false},                                   // a union genus never passes
    };
    for (const Case& c : cases) {
        GObj obj{};
        obj.objClass = c.objClass;
        obj.genus = c.genus;
        EXPECT_EQ(GenusIsAnimatable(&obj), c.animatable) << c.objClass << " " << c.genus;
    }
    PicObject picture{};
    picture.obj.objClass = 16;
    picture.obj.genus = 62;
    EXPECT_FALSE(GenusIsAnimatable(&picture.obj));
    picture.motionFlag = 1;
    EXPECT_TRUE(GenusIsAnimatable(&picture.obj));

    // A transformed picture follows its second parent's flag.
    GObj mesh{};
    mesh.objClass = 6;
    mesh.genus = 72;
    GObj point{};
    point.objClass = 1;
    point.genus = 4;
    ObjRef p = ObjRefAlloc(&point), pic = ObjRefAlloc(&picture.obj);
    ASSERT_EQ(ArenaAppend(&mesh.parents, p), 1);
    EXPECT_FALSE(GenusIsAnimatable(&mesh));  // damaged: no second parent
    ASSERT_EQ(ArenaAppend(&mesh.parents, pic), 1);
    EXPECT_TRUE(GenusIsAnimatable(&mesh));
    picture.motionFlag = 0;
    EXPECT_FALSE(GenusIsAnimatable(&mesh));
    ArenaItems(mesh.parents)[1] = p;  // damaged: the second parent is no picture
    EXPECT_FALSE(GenusIsAnimatable(&mesh));
    ArenaItems(mesh.parents)[1] = 0;  // damaged: a missing object
    EXPECT_FALSE(GenusIsAnimatable(&mesh));
    ArenaFree(&mesh.parents);
    ObjRefFree(p);
    ObjRefFree(pic);
}

TEST_F(ObjQueries, PathPredicate) {
    GObj obj{};
    struct Case {
        int objClass;
        bool path;
    };
    // Never (points, texts), always (straight objects, circles, polygons, axes, arcs), and by
    // the class function (sampled curves, whose function answers no for now).
    const Case cases[] = {{1, false}, {0, false}, {5, false},  {13, false},
                          {2, true},  {3, true},  {4, true},   {9, true},
                          {12, true}, {6, false}, {-1, false}, {20, false}};
    for (const Case& c : cases) {
        obj.objClass = c.objClass;
        EXPECT_EQ(ObjClassIsPath(&obj), c.path) << c.objClass;
    }
    EXPECT_EQ(ObjClassTable[6].pathRule, kPathByFunction);
}

}  // namespace
