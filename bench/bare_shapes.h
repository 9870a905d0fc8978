// The bare cairo baselines' drawing of lines and circles: a straight object's screen segment and
// a circle, each stroked with the context's current source and width.
#pragma once

#include <cairo.h>

#include <cmath>

#include "geometry/circleobj.h"
#include "geometry/objclass.h"
#include "geometry/straightobj.h"
#include "kernel/gobj.h"

// Strokes obj when it is a straight object or a circle; false, drawing nothing, for other classes.
inline bool BareStrokeLineOrCircle(cairo_t* cr, const GObj* obj) {
    if (obj->objClass == kClassStraight) {
        const auto* s = reinterpret_cast<const StraightObject*>(obj);
        cairo_move_to(cr, s->screenEnd[0].x, s->screenEnd[0].y);
        cairo_line_to(cr, s->screenEnd[1].x, s->screenEnd[1].y);
    } else if (obj->objClass == kClassCircle) {
        const auto* c = reinterpret_cast<const CircleObject*>(obj);
        cairo_arc(cr, c->centre[0], c->centre[1], c->radius, 0, 2 * M_PI);
    } else {
        return false;
    }
    cairo_stroke(cr);
    return true;
}
