/*
 * Builds kernel objects in the current sketch for tests. SceneMake gathers the parents, creates
 * the object and recomputes it; ScenePoint makes a parentless one and then sets its position, and
 * NamedPoint labels that.
 */
#include "tests/support/scene_objects.h"

#include <gtest/gtest.h>

#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "text/label.h"

GObj* SceneMake(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents) {
        if (!p || !GObjListAppend(&list, p)) {
            // A null parent or a failed append ends the build, so the partly filled list is
            // released here.
            ArenaFree(&list);
            return nullptr;
        }
    }
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* ScenePoint(double x, double y) {
    GObj* p = SceneMake(kRowFree, {});
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

GObj* NamedPoint(const char16_t* name, double x, double y) {
    GObj* p = ScenePoint(x, y);
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_EQ(LabelSetTextUser(p, name, 0), 0);
    }
    return p;
}
