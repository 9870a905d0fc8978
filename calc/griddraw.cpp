// Drawing of coordinate-system grids (rectangular lines or dots, polar rings, rays or dots), axis
// lines with their ticks and labels, and the print drawings of both classes; see coordsys.h.
//
// Everything is drawn through the current-port pen, saved before and restored after each
// drawing. Every double that becomes a coordinate is rounded half up and clamped to +-30000.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "calc/coordsys.h"
#include "draw/curport.h"
#include "draw/drawport.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "kernel/numconv.h"
#include "kernel/select.h"
#include "text/mfslayout.h"

// Turns a coordinate system's spacing and an axis's step into pens, ovals and lines on a port.
// Axis drawing runs in two stages: stepRange prepares the templates and tick cache and finds the
// steps in view, then drawSteps draws the line and ticks and hands labelled steps to a callback.
// That callback either lays a label out at once (AxisDrawTicks) or replays copies collected
// earlier (AxisPaintPrepare, then AxisPaintDraw). The print functions write scaled values into the
// live objects, draw, and put the old values back. AxisLabelOpacity carries the label opacity to
// AxisDrawLabel, separately for each thread.
thread_local float AxisLabelOpacity = 1.0f;

namespace {

constexpr int kSolid = 2;

inline float px(double v) {
    return float(NumScreenRound(v));
}

// The cast checks nothing, so the object must already be known to be an axis; CoordSysPrintDraw
// tests objClass first.
inline AxisObject* axisOf(GObj* obj) {
    return reinterpret_cast<AxisObject*>(obj);
}

// Pen on port with the caller's colour and alpha.
void beginPen(CurPortSaved* saved, DrawPort* port, float width, int dash) {
    // The whole current state is copied and only port, width and dash are replaced, which is how a
    // colour set beforehand survives. The caller must pass the same saved record to
    // CurPortRestore.
    CurPortSave(saved);
    CurPortState s = *CurPortCurrent();
    s.port = port;
    s.width = width;
    s.dash = dash;
    CurPortSet(&s);
}

// The index is clamped to 0..3 before the table is read, and a highlighted object takes the radius
// of the style its entry points to.
float pointRadius(int styleIndex, int highlighted) {
    int i = styleIndex < 0 ? 0 : styleIndex > 3 ? 3 : styleIndex;
    if (highlighted) i = PointStyleTable[i].highlightIndex;
    return PointStyleOf(i).radius;
}

// The centre is rounded before the radius is applied, so dots of one radius keep the same shape
// wherever they fall. With x = 10.4 and r = 2 the oval runs from 8.5 to 12.5.
void dot(double x, double y, float r) {
    const double cx = NumScreenRound(x), cy = NumScreenRound(y);
    CurPortFillOval(float(cx - r + 0.5), float(cy - r + 0.5), float(cx + r + 0.5),
                    float(cy + r + 0.5));
}

// The rectangle being drawn on the port.
Rect16 viewOf(const DrawPort* port) {
    // An empty visible rectangle falls back to the clip rectangle, so that there is still an area
    // to work out lines and steps for.
    RECT r = port->visibleRect;
    if (r.right <= r.left || r.bottom <= r.top) r = port->clipRect;
    return {NumScreenClamp(double(r.left)), NumScreenClamp(double(r.top)),
            NumScreenClamp(double(r.right)), NumScreenClamp(double(r.bottom))};
}

// The % operator keeps the sign of a, which would break phases left of or below the origin: -3 % 5
// is -3, while this gives 2. m must be positive.
int64_t floorMod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The grid-line indices that meet rect; false when they leave the 16-bit range.
bool gridRange(const CoordSystem* cs, const Rect16* rect, Rect16* out) {
    // Written as negated comparisons so that a NaN spacing is refused along with zero and negative
    // ones, before the divisions below.
    const double sx = cs->spacing[0], sy = cs->spacing[1];
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return false;
    // Row indices grow upwards while screen y grows downwards, so the rectangle's bottom gives the
    // lowest row, stored in out->top. With origin x 100, spacing 20 and a rectangle from 0 to 250,
    // the columns are ceil(-5) = -5 to floor(7.5) = 7.
    const double v[4] = {std::ceil((rect->left - cs->origin[0]) / sx),
                         std::ceil((cs->origin[1] - rect->bottom) / sy),
                         std::floor((rect->right - cs->origin[0]) / sx),
                         std::floor((cs->origin[1] - rect->top) / sy)};
    // This must come before the casts: a value outside int16_t, or a NaN, has no defined
    // conversion.
    for (double d : v)
        if (!(d >= -30000 && d <= 30000)) return false;
    *out = {int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3])};
    return true;
}

}  // namespace

// range holds line indices and repaint holds pixels. Each position is computed from the origin by
// multiplication, not by adding the spacing repeatedly, so rounding errors do not build up across
// the view. An empty range, with left above right, draws nothing in that direction.
void GridDrawRect(const Rect16* repaint, const double spacing[2], int lines, int dots,
                  int styleIndex, int highlighted, double originX, double originY, DrawPort* port,
                  const Rect16* range) {
    CurPortSaved saved;
    beginPen(&saved, port, LineStyleTable[0].width, kSolid);
    if (lines) {
        for (int i = range->left; i <= range->right; i++) {
            const float x = px(originX + i * spacing[0]);
            CurPortDrawLine(x, repaint->top, x, repaint->bottom);
        }
        for (int j = range->top; j <= range->bottom; j++) {
            const float y = px(originY - j * spacing[1]);
            CurPortDrawLine(repaint->left, y, repaint->right, y);
        }
    }
    if (dots) {
        const float r = pointRadius(styleIndex, highlighted);
        for (int i = range->left; i <= range->right; i++)
            for (int j = range->top; j <= range->bottom; j++)
                dot(originX + i * spacing[0], originY - j * spacing[1], r);
    }
    CurPortRestore(&saved);
}

// Rings are ellipses when the two spacings differ, and rays are bent by the same ratio k so that
// they still meet the dots. range is in grid indices and is used to choose rings; repaint is in
// pixels and cuts the rays.
void GridDrawPolar(const Rect16* range, DrawPort* port, const double spacing[2], int lines,
                   int dots, int styleIndex, int highlighted, double originX, double originY,
                   const Rect16* repaint) {
    const int64_t l = range->left, r = range->right, t = range->top, b = range->bottom;
    const int64_t e = std::max(std::abs(l), std::abs(r));
    const int64_t m = std::max(std::abs(t), std::abs(b));
    const double k = spacing[1] / spacing[0];
    // The last ring is the whole part of the distance from the origin to the farthest index
    // corner, plus one. For columns 3 to 10 and rows -2 to 5 that is floor(sqrt(100 + 25)) + 1 =
    // 12.
    const int64_t N = int64_t(std::floor(std::sqrt(double(e * e + m * m)))) + 1;
    const int64_t a = std::min(std::abs(l), std::abs(r));
    const int64_t bb = std::min(std::abs(t), std::abs(b));
    // A product of zero means the origin's own line is in the range, so it counts as straddling in
    // both tests. F, the first ring framed, is 1 when both directions straddle, the nearer edge's
    // index when one does, and otherwise the distance to the nearest corner. Columns 3 to 10 with
    // rows -2 to 5 give F = 3; nearest indices 3 and 4 give 5.
    const bool xOneSign = l * r > 0;
    const bool yStraddle = t * b < 1;
    int64_t F;
    if (!xOneSign && yStraddle)
        F = 1;
    else if (xOneSign && yStraddle)
        F = a;
    else if (xOneSign)
        F = int64_t(std::floor(std::sqrt(double(a * a + bb * bb))));
    else
        F = bb;
    CurPortSaved saved;
    beginPen(&saved, port, LineStyleTable[0].width, kSolid);
    // Cosine and sine of 0 to 90 degrees in steps of 15; the other three quadrants come from
    // mirroring.
    static constexpr double kDirs[7][2] = {{1, 0},
                                           {0.96592582628907, 0.25881904510252},
                                           {0.86602540378444, 0.5},
                                           {0.70710678118655, 0.70710678118655},
                                           {0.5, 0.86602540378444},
                                           {0.25881904510252, 0.96592582628907},
                                           {0, 1}};
    const float radius = pointRadius(styleIndex, highlighted);
    // F holds back only the ring outlines; dots are placed from the first ring on.
    for (int64_t s = 1; s <= N; s++) {
        const double rx = double(s) * spacing[0], ry = double(s) * spacing[1];
        if (lines && s >= F)
            CurPortFrameOval(px(originX - rx), px(originY - ry), px(originX + rx),
                             px(originY + ry));
        if (dots) {
            for (const auto& d : kDirs) {
                // A direction with a zero component is not mirrored across that axis, or its dot
                // would be drawn twice. A ring therefore gets 2 + 2 + 5 * 4 = 24 dots.
                for (int sxn = 0; sxn < (d[0] == 0 ? 1 : 2); sxn++)
                    for (int syn = 0; syn < (d[1] == 0 ? 1 : 2); syn++)
                        dot(originX + (sxn ? -1 : 1) * rx * d[0],
                            originY - (syn ? -1 : 1) * ry * d[1], radius);
            }
        }
    }
    if (lines) {
        // Twelve full lines through the origin, 15 degrees apart, give the 24 rays.
        for (int i = 0; i < 12; i++) {
            const double theta = i * kNumPiOver12;
            // Lines within 30 degrees of the horizontal are computed from x and the rest from y,
            // which keeps the factor small and avoids the infinite slope of the vertical.
            const bool shallow = i <= 2 || i >= 10;
            double x1, y1, x2, y2;
            if (shallow) {
                const double slope = std::tan(theta) * k;
                // The ends are put just outside the rectangle so that line ends do not show in it.
                // A line with both ends above or both below cannot cross it and is skipped.
                x1 = repaint->left - 1;
                x2 = repaint->right + 2;
                y1 = originY - (x1 - originX) * slope;
                y2 = originY - (x2 - originX) * slope;
                if ((y1 < repaint->top && y2 < repaint->top) ||
                    (y1 > repaint->bottom && y2 > repaint->bottom))
                    continue;
            } else {
                const double inv = i == 6 ? 0 : 1 / (std::tan(theta) * k);
                y1 = repaint->top - 1;
                y2 = repaint->bottom + 2;
                x1 = originX + (originY - y1) * inv;
                x2 = originX + (originY - y2) * inv;
                if ((x1 < repaint->left && x2 < repaint->left) ||
                    (x1 > repaint->right && x2 > repaint->right))
                    continue;
            }
            CurPortDrawLine(px(x1), px(y1), px(x2), px(y2));
        }
    }
    CurPortRestore(&saved);
}

int AxisTickRange(GObj* axis, double start, AxisStepRange* out, double end) {
    AxisObject* a = axisOf(axis);
    // Must come before the checks and the label sizes below, which read the step and intervals the
    // cache works with.
    AxisEnsureTickCache(axis);
    if (!(a->step > 0) || !std::isfinite(a->step) || a->tickEvery <= 0 || a->labelEvery <= 0)
        return 0;
    // Both ends are widened by half a label, so a step just outside still counts when its label
    // could reach in.
    const double half = (a->horizontal ? a->labelWidth : a->labelHeight) / 2.0;
    // Along the axis: rightwards on a horizontal axis, upwards on a vertical one.
    double lo, hi;
    if (a->horizontal) {
        lo = start - half - a->origin[0];
        hi = end + half - a->origin[0];
    } else {
        // Steps count upwards on a vertical axis, so the lower screen edge, end, gives the
        // smallest step.
        lo = a->origin[1] - (end + half);
        hi = a->origin[1] - (start - half);
    }
    // Rounding down and adding one step at the far end makes the range overshoot, so the axis line
    // reaches past both edges. With origin 100, step 20, label width 30 and a span of 0 to 250, lo
    // is -115 and hi is 165, giving steps -6 to 9 and a count of 16.
    const double first = std::floor(lo / a->step);
    const double last = std::floor(hi / a->step) + 1;
    // The limits are tested on the doubles, before conversion, and in a form that a NaN fails.
    if (!(first >= -2147483647.0 && first <= 2147483647.0)) return 0;
    if (!(last >= -2147483647.0 && last <= 2147483647.0) || last < first) return 0;
    out->first = int64_t(first);
    out->count = int64_t(last) - out->first + 1;
    // The phases are the first step's place within its interval and stay non-negative: first = -6
    // with a tick every 5 steps gives 4.
    out->tickPhase = int32_t(floorMod(out->first, a->tickEvery));
    out->labelPhase = int32_t(floorMod(out->first, a->labelEvery));
    out->polarOnly = ObjHasCoordSysChild(axis) ? 1 : 0;
    return 1;
}

namespace {

// The label of a step as AxisDrawLabel draws it: its tree (the axis's filled template) and the
// context it is drawn with, opacity aside; false when nothing is drawn there. Fills the tick cache
// entry and the template.
bool labelContext(GObj* axis, DrawPort* port, int64_t stepIndex, double tickX, double tickY,
                  MfsRenderContext* rc, MfsNode** tree) {
    AxisObject* a = axisOf(axis);
    // The interval is checked first because it is the divisor. A plain % is enough here, since a
    // remainder of zero has no sign.
    if (a->labelEvery <= 0 || stepIndex % a->labelEvery != 0) return false;
    // n numbers the labels outwards from the origin: with a label every 5 steps, step -10 gives
    // -2. The origin itself gets no label, and n must fit the int passed to the cache.
    const int64_t n = stepIndex / a->labelEvery;
    if (n == 0 || n < INT32_MIN || n > INT32_MAX) return false;
    const AxisTickEntry* e = AxisTickEntryAt(axis, int(n));
    if (!e) return false;
    *tree = AxisLabelTree(nullptr, ObjHasCoordSysChild(axis), axis, stepIndex);
    // The tree belongs to the axis and is refilled by the next call, so a caller draws or copies
    // it before asking for another label and does not free it.
    if (!*tree) return false;
    const int H = DrawMetrics.axisLabelGap, G = DrawMetrics.axisPad;
    double x, baseline;
    // Labels go below a horizontal axis and to the left of a vertical one. The distance across the
    // axis is taken from the rounded origin, matching the drawn line, and the cache entry adds its
    // own shift.
    if (a->horizontal) {
        x = tickX + e->dx;
        baseline = NumScreenRound(a->origin[1]) + G + H + e->dy;
    } else {
        x = NumScreenRound(a->origin[0]) - G - H + e->dx;
        baseline = tickY + e->dy;
    }
    *rc = MfsRenderContext{};
    rc->port = port;
    rc->style = a->labelStyle;
    // A style with no positive component counts as having no colour, and the axis's colour is
    // used. Components are stored one higher than their byte, so black becomes 1, 1, 1 and is not
    // mistaken for an unset colour.
    if (rc->style.red <= 0 && rc->style.green <= 0 && rc->style.blue <= 0) {
        const uint32_t c = axis->colour;
        rc->style.red = int16_t((c & 0xFF) + 1);
        rc->style.green = int16_t((c >> 8 & 0xFF) + 1);
        rc->style.blue = int16_t((c >> 16 & 0xFF) + 1);
    }
    rc->x = NumScreenRound(x);
    rc->baseline = NumScreenRound(baseline);
    return true;
}

// The steps of the axis that meet the port's view, after the templates and the tick cache are
// made; false when nothing is drawn.
bool stepRange(DrawPort* port, GObj* axis, AxisStepRange* range) {
    if (!axis->defined || !port) return false;
    // The changes to the axis's templates and cache happen here, which lets drawSteps take the
    // axis as const.
    if (!AxisEnsureTemplates(axis)) return false;
    AxisEnsureTickCache(axis);
    const Rect16 view = viewOf(port);
    const bool h = axisOf(axis)->horizontal != 0;
    return AxisTickRange(axis, h ? view.left : view.top, range, h ? view.right : view.bottom) != 0;
}

// Draws the line and the ticks of range and, after each tick of a step that may have a label,
// calls label(step, tick x, tick y) with the current-port state saved around it. Reads the axis
// only.
template <class Label>
void drawSteps(DrawPort* port, const GObj* axis, const AxisStepRange& range, Label label) {
    const AxisObject* a = reinterpret_cast<const AxisObject*>(axis);
    const bool h = a->horizontal != 0;
    // The index is clamped again after the highlight lookup, because it indexes the table once
    // more. Ticks use the next lower entry for indices 2 and 3, and the line's own entry for 0 and
    // 1.
    int idx = axis->lineWidth < 0 ? 0 : axis->lineWidth > 3 ? 3 : axis->lineWidth;
    if (axis->flags & kGObjFlagHighlighted) idx = LineStyleTable[idx].axisAltIndex;
    idx = idx < 0 ? 0 : idx > 3 ? 3 : idx;
    const int tickIdx = idx >= 2 ? idx - 1 : idx;
    const int H = DrawMetrics.axisLabelGap;
    const double ox = NumScreenRound(a->origin[0]), oy = NumScreenRound(a->origin[1]);
    CurPortSaved saved;
    beginPen(&saved, port, LineStyleTable[idx].width, axis->lineDash);
    const double lo = double(range.first) * a->step;
    const double hi = double(range.first + range.count - 1) * a->step;
    if (h)
        CurPortDrawLine(px(ox + lo), float(oy), px(ox + hi), float(oy));
    else
        CurPortDrawLine(float(ox), px(oy - lo), float(ox), px(oy - hi));
    // Ticks are solid even when the axis line is dashed.
    CurPortSetPen(LineStyleTable[tickIdx].width, kSolid);
    for (int64_t s = range.first; s < range.first + range.count; s++) {
        const double along = double(s) * a->step;
        const double tx = h ? ox + along : ox, ty = h ? oy : oy - along;
        if (floorMod(s, a->tickEvery) == 0) {
            if (h)
                CurPortDrawLine(px(tx), float(oy - H), px(tx), float(oy + H));
            else
                CurPortDrawLine(float(ox - H), px(ty), float(ox + H), px(ty));
        }
        // AxisPaintPrepare repeats this condition. The two must stay the same, because
        // AxisPaintDraw matches labels to steps purely by their order.
        if (s != 0 && floorMod(s, a->labelEvery) == 0) {
            CurPortSaved around;
            CurPortSave(&around);
            label(s, double(NumScreenRound(tx)), double(NumScreenRound(ty)));
            CurPortRestore(&around);
        }
    }
    CurPortRestore(&saved);
}

}  // namespace

void AxisDrawLabel(GObj* axis, DrawPort* port, int64_t stepIndex, double tickX, double tickY) {
    MfsRenderContext rc;
    MfsNode* tree = nullptr;
    // Steps without a label end here, so callers may pass a step index without checking it first.
    if (!labelContext(axis, port, stepIndex, tickX, tickY, &rc, &tree)) return;
    rc.opacity = AxisLabelOpacity;
    MfsDraw(&rc, tree, nullptr);
}

void AxisDrawTicks(DrawPort* port, GObj* axis, double labelScale) {
    (void)labelScale;  // labels are laid out with the label style, which printing has rescaled
    AxisStepRange range;
    if (!stepRange(port, axis, &range)) return;
    drawSteps(port, axis, range, [axis, port](int64_t s, double tx, double ty) {
        AxisDrawLabel(axis, port, s, tx, ty);
    });
}

AxisPaintPlan::~AxisPaintPlan() {
    // The plan owns its copied trees. Entries for steps where no label is drawn hold null.
    for (AxisPaintLabel& l : labels)
        if (l.tree) MfsTreeFree(l.tree);
}

// Returns 1 also when nothing is to be drawn, and 0 when a label could not be copied or made
// ready; labels gathered before that stay in the plan for its destructor. ink only grows, by the
// box of each label.
int AxisPaintPrepare(DrawPort* port, GObj* axis, AxisPaintPlan* plan, Rect16* ink) {
    plan->axis = axis;
    plan->drawn = stepRange(port, axis, &plan->range) ? 1 : 0;
    if (!plan->drawn) return 1;
    // The labels in the order AxisDrawTicks draws them, each template laid out as its draw would
    // lay it out, then copied: the template is filled again for the next label.
    const AxisObject* a = axisOf(axis);
    const bool h = a->horizontal != 0;
    const double ox = NumScreenRound(a->origin[0]), oy = NumScreenRound(a->origin[1]);
    const AxisStepRange& range = plan->range;
    for (int64_t s = range.first; s < range.first + range.count; s++) {
        if (s == 0 || floorMod(s, a->labelEvery) != 0) continue;
        const double along = double(s) * a->step;
        const double tx = h ? ox + along : ox, ty = h ? oy : oy - along;
        // An entry is added even when labelContext gives nothing, so that the list has one entry
        // for each call drawSteps will make.
        AxisPaintLabel label{};
        MfsRenderContext rc;
        MfsNode* tree = nullptr;
        if (labelContext(axis, port, s, NumScreenRound(tx), NumScreenRound(ty), &rc, &tree)) {
            if (tree->dirty) MfsLayout(&rc, tree);
            label.tree = MfsCopyTree(tree);
            if (!label.tree) return 0;
            MfsLayout(&rc, label.tree);
            // The copy is not in the plan yet, so it has to be freed here before leaving.
            if (!MfsTreePaintReady(label.tree)) {
                MfsTreeFree(label.tree);
                return 0;
            }
            label.style = rc.style;
            label.x = rc.x;
            label.baseline = rc.baseline;
            // The measured box comes from the fonts' ascents and descents, which the digits,
            // signs, pi and fraction bars of a tick label stay within: a margin of half the
            // label's height keeps band edges well clear of its glyphs.
            const MfsNode* t = label.tree;
            // The margin is at least 1. With top 10 and descent 3 it is 6, so a label at x 50 and
            // baseline 80, 20 wide without overhang, gets the box 44, 64, 76, 89.
            const int grow = std::max(t->top + t->descent, 2) / 2;
            const Rect16 box = {MfsClamp16(rc.x - grow), MfsClamp16(rc.baseline - t->top - grow),
                                MfsClamp16(rc.x + t->width + t->overhang + grow),
                                MfsClamp16(rc.baseline + t->descent + grow)};
            plan->textBoxes.push_back(box);
            Rect16Union(ink, &box);
        }
        plan->labels.push_back(label);
    }
    return 1;
}

// Labels come from the plan, but the line and ticks are computed from the axis's present origin
// and step. The axis must therefore be unchanged since AxisPaintPrepare, or ticks and labels drift
// apart.
void AxisPaintDraw(DrawPort* port, GObj* axis, const AxisPaintPlan* plan, float labelOpacity) {
    if (!port || !plan || !plan->drawn) return;
    size_t next = 0;
    drawSteps(port, axis, plan->range, [&](int64_t, double, double) {
        if (next >= plan->labels.size()) return;
        // The entry is consumed before its tree is tested, so a null one does not shift the labels
        // after it.
        const AxisPaintLabel& l = plan->labels[next++];
        if (!l.tree) return;
        MfsRenderContext rc{};
        rc.port = port;
        rc.style = l.style;
        rc.x = l.x;
        rc.baseline = l.baseline;
        rc.opacity = labelOpacity;
        MfsDraw(&rc, l.tree, nullptr);
    });
}

void CoordSysPrintDraw(DrawPort* port, GObj* obj) {
    if (!obj->defined || !port) return;
    CoordSystem* cs = reinterpret_cast<CoordSystem*>(obj);
    // The copy supplies the live values at the end. From here to the restoring there must be no
    // early return, or the system would keep its print scale.
    const CoordSystem keep = *cs;
    const double f = PrintScale.factor;
    // The shift is applied before the scale: an origin of 100 with a print origin of -20 and a
    // factor of 4 lands on 320. Units are lengths and are only scaled.
    cs->origin[0] = (cs->origin[0] + PrintScale.origin.x) * f;
    cs->origin[1] = (cs->origin[1] + PrintScale.origin.y) * f;
    cs->unit[0] *= f;
    cs->unit[1] *= f;
    GObj *x = nullptr, *y = nullptr;
    CoordSysGetAxes(&x, &y, obj);
    AxisObject savedAxes[2];
    GObj* axes[2] = {x, y};
    for (int i = 0; i < 2; i++) {
        // Either axis may be absent or of another class. The restoring loop makes the same test,
        // since savedAxes is filled only for those that pass.
        if (!axes[i] || axes[i]->objClass != kClassAxis) continue;
        AxisObject* a = axisOf(axes[i]);
        std::memcpy(&savedAxes[i], a, sizeof *a);
        a->unit *= f;
        a->origin[0] = (a->origin[0] + PrintScale.origin.x) * f;
        a->origin[1] = (a->origin[1] + PrintScale.origin.y) * f;
        a->cacheStampValid = 0;
    }
    // Runs once the system and its axes hold print values, and before gridRange, which reads the
    // spacing. The old spacing and bounds are put back at the end.
    CoordSysRecomputeGrid(obj);
    const Rect16 view = viewOf(port);
    Rect16 range;
    // The screen's pen: the system's own colour at its opacity.
    CurPortSaved pen;
    CurPortSave(&pen);
    CurPortSetColor(COLORREF(obj->colour), RenderObjectOpacity(obj->genus, obj->flags));
    // When the indices leave the accepted range the grid is left out, but control still falls
    // through to the restoring below.
    if (gridRange(cs, &view, &range)) {
        if (cs->form == kCoordSysPolar)
            GridDrawPolar(&range, port, cs->spacing, cs->display == 0, cs->display == 1,
                          obj->pointSize, 0, cs->origin[0], cs->origin[1], &view);
        else
            GridDrawRect(&view, cs->spacing, cs->display == 0, cs->display == 1, obj->pointSize, 0,
                         cs->origin[0], cs->origin[1], port, &range);
    }
    CurPortRestore(&pen);
    for (int i = 0; i < 2; i++) {
        if (!axes[i] || axes[i]->objClass != kClassAxis) continue;
        AxisObject* a = axisOf(axes[i]);
        // The tick cache and templates stay the live ones; only the scaled fields come back.
        a->unit = savedAxes[i].unit;
        a->origin[0] = savedAxes[i].origin[0];
        a->origin[1] = savedAxes[i].origin[1];
        // Cleared a second time so that a tick cache filled at print scale is not taken as current
        // for the screen.
        a->cacheStampValid = 0;
    }
    cs->origin[0] = keep.origin[0];
    cs->origin[1] = keep.origin[1];
    cs->unit[0] = keep.unit[0];
    cs->unit[1] = keep.unit[1];
    // Spacing and bounds are copied back, not recomputed, so the screen gets exactly the values it
    // had.
    cs->spacing[0] = keep.spacing[0];
    cs->spacing[1] = keep.spacing[1];
    obj->bounds = keep.obj.bounds;
}

void AxisPrintDraw(DrawPort* port, GObj* obj) {
    if (!obj->defined || !port) return;
    AxisObject* a = axisOf(obj);
    const double f = PrintScale.factor;
    const double unit = a->unit, ox = a->origin[0], oy = a->origin[1];
    a->unit *= f;
    a->origin[0] = (ox + PrintScale.origin.x) * f;
    a->origin[1] = (oy + PrintScale.origin.y) * f;
    a->cacheStampValid = 0;
    // The metrics are laid out for the scaled axis before any tick is drawn, and again after the
    // restoring so that they match the screen values.
    AxisLayoutMetrics(obj);
    // The screen's pen: the axis's colour at its opacity, its labels at the same.
    const float alpha = RenderObjectAlpha(obj);
    CurPortSaved pen;
    CurPortSave(&pen);
    CurPortSetColor(COLORREF(obj->colour), alpha);
    // AxisDrawTicks has no opacity argument, so the value travels through the thread's variable
    // and is put back for later drawing on this thread.
    const float labelOpacity = AxisLabelOpacity;
    AxisLabelOpacity = alpha;
    AxisDrawTicks(port, obj, f);
    AxisLabelOpacity = labelOpacity;
    CurPortRestore(&pen);
    a->unit = unit;
    a->origin[0] = ox;
    a->origin[1] = oy;
    AxisLayoutMetrics(obj);
    a->cacheStampValid = 0;
}
