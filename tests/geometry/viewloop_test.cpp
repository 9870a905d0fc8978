// The view-class instance loop as the geometry classes meet it: each copy is restored into the
// traced object, and on exit the traced object gets back exactly the fields the loop changed,
// while what its callbacks changed elsewhere in the object stays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "geometry/arc.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/polygonobj.h"
#include "geometry/tuplecache.h"
#include "geometry/viewclass.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using namespace geomtest;

namespace {

void* allocateBlock(TupleCacheEntry*) {
    return RtAlloc(16);
}
void freeBlock(TupleCacheEntry*, void* block) {
    RtFree(block);
}
int fills = 0;
void fillBlock(GObj* const*, int, void*) {
    fills++;
}
constexpr TupleCacheCallbacks kCallbacks = {
    .allocate = allocateBlock, .free = freeBlock, .fill = fillBlock};

struct Traced {
    const char* what;
    // Builds the traced object from free points, which it returns for moving.
    std::function<GObj*(std::vector<GObj*>* points)> make;
};

// The traced object's header fields that the loop lends the owner's look through, and its
// geometry as the instance records restore it.
struct Look {
    int32_t hidden, defined, lineWidth, lineDash, pointSize;
    uint8_t flags;
    uint32_t styleFlags, colour;
    float opacity;
    Rect16 bounds;
    explicit Look(const GObj* o)
        : hidden(o->hidden),
          defined(o->defined),
          lineWidth(o->lineWidth),
          lineDash(o->lineDash),
          pointSize(o->pointSize),
          flags(o->flags),
          styleFlags(o->styleFlags),
          colour(o->colour),
          opacity(o->opacity),
          bounds(o->bounds) {}
    bool operator==(const Look& b) const {
        return hidden == b.hidden && defined == b.defined && lineWidth == b.lineWidth &&
               lineDash == b.lineDash && pointSize == b.pointSize && flags == b.flags &&
               styleFlags == b.styleFlags && colour == b.colour && opacity == b.opacity &&
               std::memcmp(&bounds, &b.bounds, sizeof bounds) == 0;
    }
};

std::vector<unsigned char> ClassData(GObj* obj) {
    const size_t size = ObjClassTable[obj->objClass].instanceSize;
    const auto* bytes = reinterpret_cast<const unsigned char*>(obj);
    std::vector<unsigned char> out(bytes + sizeof(GObj), bytes + size);
    if (obj->objClass == kClassPolygon) {
        const auto* p = reinterpret_cast<const PolygonObject*>(obj);
        const auto* v = reinterpret_cast<const unsigned char*>(p->vertices);
        const auto* s = reinterpret_cast<const unsigned char*>(p->screenVertices);
        out.insert(out.end(), v, v + p->count * sizeof(GeomPoint));
        out.insert(out.end(), s, s + p->count * sizeof(Point16));
    }
    return out;
}

}  // namespace

// While the copies are drawn or hit, a callback selects the traced object and caches a tuple of
// it with another object. After the loop the traced object's look and geometry are as before,
// and it is still selected and still heads its cache node list.
TEST(GeomFaultRows, InstanceLoopRestoresOnlyTheFieldsItChanges) {
    const Traced cases[] = {
        {"point",
         [](std::vector<GObj*>* pts) {
             pts->push_back(FreePoint(10, 20));
             return (*pts)[0];
         }},
        {"segment",
         [](std::vector<GObj*>* pts) {
             *pts = {FreePoint(0, 0), FreePoint(30, 10)};
             return Build(kRowSegment, {(*pts)[0], (*pts)[1]});
         }},
        {"circle",
         [](std::vector<GObj*>* pts) {
             *pts = {FreePoint(50, 50), FreePoint(70, 50)};
             return Build(kRowCircle, {(*pts)[0], (*pts)[1]});
         }},
        {"arc",
         [](std::vector<GObj*>* pts) {
             *pts = {FreePoint(10, 0), FreePoint(0, 10), FreePoint(-10, 0)};
             return Build(93, {(*pts)[0], (*pts)[1], (*pts)[2]});
         }},
        {"polygon",
         [](std::vector<GObj*>* pts) {
             *pts = {FreePoint(0, 0), FreePoint(40, 0), FreePoint(20, 30)};
             return Build(8, {(*pts)[0], (*pts)[1], (*pts)[2]});
         }},
    };
    for (const Traced& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch sketch;
        std::vector<GObj*> pts;
        GObj* traced = c.make(&pts);
        ASSERT_NE(traced, nullptr);
        ASSERT_TRUE(traced->defined);
        const ViewClassRow* row = ViewClassRowOf(traced);
        ASSERT_NE(row, nullptr);
        // Three copies, the first point moved by 5 pixels more each time.
        ViewClassContext ctx{};
        int first = 0, size = 0;
        row->recordSize(0, traced, &first, &size);
        ctx.recordSize = size;
        ctx.stride = size;
        ViewClassCopier copy = row->snapshot(&ctx, traced);
        ASSERT_NE(copy, nullptr);
        std::vector<unsigned char> records(3 * size_t(size));
        const GeomPoint home = Pos(pts[0]);
        for (int i = 0; i < 3; i++) {
            Move(pts[0], home.x + 5 * (i + 1), home.y);
            copy(&ctx, traced, records.data() + size_t(i) * size_t(size));
        }
        Move(pts[0], home.x, home.y);
        GObj* owner = gobjtest::FreeOfClass(kClassIterImage, 0);
        owner->parents = gobjtest::Parents({traced});
        owner->defined = 1;
        owner->colour = 0x123456;
        owner->lineWidth = 3;
        owner->lineDash = 2;
        owner->hidden = 0;
        GObj* other = FreePoint(400, 400);
        const Look look(traced);
        const std::vector<unsigned char> data = ClassData(traced);
        ASSERT_FALSE(GObjIsSelected(traced));
        ASSERT_EQ(traced->tupleCache, nullptr);
        fills = 0;
        struct State {
            GObj* other;
            int seen;
        } state{other, 0};
        ViewClassArray array{records.data(), 3, size};
        const int all = ViewClassEnumInstances(
            owner, traced, &ctx, ViewClassEnumArray, &array,
            [](void* d, GObj* t, const void*, int drawn, int index) {
                auto* s = static_cast<State*>(d);
                EXPECT_EQ(drawn, 1);
                EXPECT_EQ(t->colour, 0x123456u);
                if (index == 1) {
                    SelAddObject(t);
                    GObj* const tuple[2] = {t, s->other};
                    EXPECT_NE(TupleCacheLookup(tuple, 2, &kCallbacks), nullptr);
                }
                s->seen++;
                return true;
            },
            &state);
        EXPECT_EQ(all, 1);
        EXPECT_EQ(state.seen, 3);
        EXPECT_TRUE(look == Look(traced));
        EXPECT_EQ(ClassData(traced), data);
        // What the callback did stays.
        EXPECT_TRUE(GObjIsSelected(traced));
        ASSERT_NE(traced->tupleCache, nullptr);
        EXPECT_EQ(traced->tupleCache->entry->objects[0], traced);
        GObj* const tuple[2] = {traced, other};
        ASSERT_NE(TupleCacheLookup(tuple, 2, &kCallbacks), nullptr);
        EXPECT_EQ(fills, 1);  // the same entry, found again
        SelRemoveBySearch(traced);
        GObjDestroy(other, 1, 1);
        EXPECT_EQ(traced->tupleCache, nullptr);
    }
}
