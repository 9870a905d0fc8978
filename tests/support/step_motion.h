// Test utility: a motion kind table whose every kind moves its point by (dx, dy) on each tick, to
// stand for the motions that are not built yet.
//
//   const MotionKind* kinds = MotionKinds;
//   MotionKinds = steptest::kRightKinds;
//   MotionStart(nullptr, MotionNew(0, point, nullptr, 0, 1), &newObjects);
#pragma once

#include "geometry/pointobj.h"
#include "tools/motion.h"

namespace steptest {

// A pixel right and half a pixel down on every tick.
inline int StepRight(RunningMotion* m) {
    const GeomPoint at = PointObjPosition(m->object);
    PointObjSetValue(m->object, at.x + 1, at.y + 0.5, 1, nullptr, 0);
    return 1;
}

inline int MovedObject(RunningMotion* m, int i, GObj** obj, int* isValue) {
    *obj = i == 0 ? m->object : nullptr;
    *isValue = 0;
    return 0;
}

inline constexpr MotionKind kRightKind = {.init = nullptr,
                                          .begin = nullptr,
                                          .setSpeed = nullptr,
                                          .reverse = nullptr,
                                          .release = nullptr,
                                          .hold = nullptr,
                                          .step = StepRight,
                                          .object = MovedObject,
                                          .involves = nullptr};
inline constexpr MotionKind kRightKinds[kMotionKindCount] = {kRightKind, kRightKind, kRightKind,
                                                             kRightKind, kRightKind, kRightKind};

}  // namespace steptest
