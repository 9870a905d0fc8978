// GDI+ geometry: matrices, paths (lines, Beziers, arcs, flattening) and regions as trees, with
// their rasterisation into pixel sets for clipping.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "plat/gdiplus_internal.h"
#include "plat/pixel_mask.h"

namespace plat::gdip {

// Points are row vectors, so the product applies a first and then b. A scale by 2 followed by a
// translation of 5 gives dx = 5; with the operands swapped the offset is scaled too and dx = 10.
// Prepend and append in the callers are just the choice of operand order.
Mat MatMul(const Mat& a, const Mat& b) {
    Mat r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
    r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
    r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
    return r;
}

// Returns false for a singular or non-finite determinant and leaves *out untouched. The result is
// built in a local first, so out may point at m itself.
bool MatInvert(const Mat& m, Mat* out) {
    double det = m.m11 * m.m22 - m.m12 * m.m21;
    if (!std::isfinite(det) || det == 0) return false;
    Mat r;
    r.m11 = m.m22 / det;
    r.m12 = -m.m12 / det;
    r.m21 = -m.m21 / det;
    r.m22 = m.m11 / det;
    // The old offset is taken through the already inverted linear part and negated. With a scale
    // of 2 and dx = 10, m11 becomes 0.5 and dx becomes -5: 3 maps to 16, and 16 * 0.5 - 5 is 3
    // again.
    r.dx = -(m.dx * r.m11 + m.dy * r.m21);
    r.dy = -(m.dx * r.m12 + m.dy * r.m22);
    *out = r;
    return true;
}

// The comparison is exact: a matrix that is off by a rounding error counts as general and takes
// the slower road in the drawing code. The offsets may have any value.
bool MatIsTranslation(const Mat& m) {
    return m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1;
}

// A segment that starts away from the current end joins it with a line, unless a figure was
// started explicitly.
static void Begin(PathData* p, Pt a) {
    // An explicit new figure gets its own start point even when it lies exactly on the previous
    // end.
    if (p->newFigure || p->pts.empty()) {
        p->pts.push_back(a);
        p->types.push_back(PtStart);
        p->newFigure = false;
        return;
    }
    Pt last = p->pts.back();
    // Exact equality is what drops the shared point between consecutive segments; the smallest
    // difference adds a joining line.
    if (last.x != a.x || last.y != a.y) {
        p->pts.push_back(a);
        p->types.push_back(PtLine);
    }
}

void PathAddLine(PathData* p, Pt a, Pt b) {
    Begin(p, a);
    p->pts.push_back(b);
    p->types.push_back(PtLine);
}

// A curve adds three entries of type PtBezier, and its start is whatever point precedes them.
// PathFlatten and Replay rely on this grouping, and on pts and types having the same length.
void PathAddBezier(PathData* p, Pt a, Pt c1, Pt c2, Pt b) {
    Begin(p, a);
    p->pts.insert(p->pts.end(), {c1, c2, b});
    p->types.insert(p->types.end(), {PtBezier, PtBezier, PtBezier});
}

// Parameter of the ellipse point whose polar angle (degrees, y down) is `deg`.
static double EllipseParam(double deg, double rx, double ry) {
    // Every ellipse and circle starts at angle 0, whose parameter with finite positive radii is
    // the angle itself, signed zero included: atan2(rx * sin(±0), ry * cos(±0)) = ±0.
    if (deg == 0 && rx > 0 && ry > 0 && rx < INFINITY && ry < INFINITY) return deg;
    // The polar angle and the parameter differ unless rx equals ry. For rx = 2, ry = 1 and 45
    // degrees the parameter is atan2(2, 1), about 63.4 degrees, whose point (0.894, 0.894) does
    // lie on the 45 degree ray. The result is limited to one turn around zero, which PathAddArc
    // unwraps.
    double a = deg * (std::numbers::pi / 180);
    return std::atan2(rx * std::sin(a), ry * std::cos(a));
}

// The angles and trigonometry of a full turn from parameter 0 in quarter Beziers, the case of
// every ellipse and circle: worked out once, by the same expressions as PathAddArc's general case,
// so the points come out bit for bit the same.
struct QuarterTurns {
    // dt is the parameter step of one quarter, k the handle length as a fraction of the radius.
    double dt, k;
    // A is the start and B the end of quarter i.
    double cosA[4], sinA[4], cosB[4], sinB[4];
};

static const QuarterTurns& FullTurnTable() {
    // A function-local static is initialised once even when several threads arrive together, and
    // is only read afterwards.
    static const QuarterTurns table = [] {
        QuarterTurns q{};
        const double t0 = 0, t1 = t0 + 2 * std::numbers::pi;
        const int n = 4;
        q.dt = (t1 - t0) / n;
        // With dt = pi/2 this is 4/3 * tan(pi/8), about 0.5523.
        q.k = 4.0 / 3.0 * std::tan(q.dt / 4);
        for (int i = 0; i < n; i++) {
            double a = t0 + i * q.dt, b = a + q.dt;
            q.cosA[i] = std::cos(a), q.sinA[i] = std::sin(a);
            q.cosB[i] = std::cos(b), q.sinB[i] = std::sin(b);
        }
        return q;
    }();
    return table;
}

// Angles are in degrees and a sweep is cut to one turn either way. The arc is cut into pieces of
// at most a quarter turn, each added as a Bezier; Begin joins the first piece to an open figure
// with a line, which is how a pie gets its first side.
void PathAddArc(PathData* p, double x, double y, double w, double h, double start, double sweep) {
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    if (sweep > 360) sweep = 360;
    if (sweep < -360) sweep = -360;
    double t0 = EllipseParam(start, rx, ry);
    // A full turn is added in radians, because converting start + 360 would land on the same
    // parameter and leave no span.
    double t1 = (std::fabs(sweep) >= 360)
                    ? t0 + (sweep > 0 ? 2 * std::numbers::pi : -2 * std::numbers::pi)
                    : EllipseParam(start + sweep, rx, ry);
    // atan2 wraps, so the end is moved by a turn until it lies in the sweep's direction. On a
    // circle, start 90 and sweep 180 give t0 = pi/2 and t1 = -pi/2, which becomes 3pi/2: a span of
    // pi.
    if (sweep > 0 && t1 < t0) t1 += 2 * std::numbers::pi;
    if (sweep < 0 && t1 > t0) t1 -= 2 * std::numbers::pi;
    // The 1e-9 stops rounding noise from adding a piece: a half turn gives 2 and not 3. A zero
    // sweep still yields one degenerate curve, so the point is recorded.
    int n = std::max(1, (int)std::ceil(std::fabs(t1 - t0) / (std::numbers::pi / 2) - 1e-9));
    p->pts.reserve(p->pts.size() + 3 * size_t(n) + 1);
    p->types.reserve(p->types.size() + 3 * size_t(n) + 1);
    // The exact comparison lets in only a full positive turn from parameter 0, the one case the
    // table holds.
    if (t0 == 0 && t1 == 2 * std::numbers::pi && n == 4) {
        const QuarterTurns& q = FullTurnTable();
        for (int i = 0; i < n; i++) {
            Pt p0{cx + rx * q.cosA[i], cy + ry * q.sinA[i]};
            Pt p3{cx + rx * q.cosB[i], cy + ry * q.sinB[i]};
            Pt c1{p0.x - q.k * rx * q.sinA[i], p0.y + q.k * ry * q.cosA[i]};
            Pt c2{p3.x + q.k * rx * q.sinB[i], p3.y - q.k * ry * q.cosB[i]};
            PathAddBezier(p, p0, c1, c2, p3);
        }
        return;
    }
    double dt = (t1 - t0) / n;
    // A negative sweep makes dt and therefore k negative, which turns the handles around with the
    // direction of travel.
    double k = 4.0 / 3.0 * std::tan(dt / 4);
    auto at = [&](double t) { return Pt{cx + rx * std::cos(t), cy + ry * std::sin(t)}; };
    for (int i = 0; i < n; i++) {
        double a = t0 + i * dt, b = a + dt;
        Pt p0 = at(a), p3 = at(b);
        // The handles follow the tangent (-rx sin t, ry cos t), forward from the start and back
        // from the end. The first quarter of a unit circle runs (1, 0), (1, 0.5523), (0.5523, 1),
        // (0, 1).
        Pt c1{p0.x - k * rx * std::sin(a), p0.y + k * ry * std::cos(a)};
        Pt c2{p3.x + k * rx * std::sin(b), p3.y - k * ry * std::cos(b)};
        PathAddBezier(p, p0, c1, c2, p3);
    }
}

void PathClose(PathData* p) {
    // Closing is a flag on the figure's last point and adds no point. With newFigure already set
    // there is no open figure, so an earlier one that was left open stays open.
    if (!p->types.empty() && !p->newFigure) p->types.back() |= PtClose;
    p->newFigure = true;
}

// Mapping the control points is enough, since an affine map of a Bezier is the Bezier of the
// mapped points.
void PathTransform(PathData* p, const Mat& m) {
    for (Pt& q : p->pts) q = MatApply(m, q);
}

// Appends the points after a, which the caller already holds, and halves the curve until it is
// flat enough.
static void FlattenBezier(std::vector<Pt>* out, Pt a, Pt b, Pt c, Pt d, double tol, int depth) {
    // u and v are three times the distance of each control point from its place at a third of the
    // chord; both are zero for an evenly spaced straight line.
    double ux = 3 * b.x - 2 * a.x - d.x, uy = 3 * b.y - 2 * a.y - d.y;
    double vx = 3 * c.x - a.x - 2 * d.x, vy = 3 * c.y - a.y - 2 * d.y;
    double flat = std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy);
    // The negated comparison also ends the recursion when flat is NaN. Depth 16 limits one curve
    // to 65536 pieces.
    if (depth >= 16 || !(flat > 16 * tol * tol)) {
        out->push_back(d);
        return;
    }
    // De Casteljau's construction at the middle: m lies on the curve, ends the first half and
    // starts the second.
    Pt ab{(a.x + b.x) / 2, (a.y + b.y) / 2}, bc{(b.x + c.x) / 2, (b.y + c.y) / 2};
    Pt cd{(c.x + d.x) / 2, (c.y + d.y) / 2};
    Pt abc{(ab.x + bc.x) / 2, (ab.y + bc.y) / 2}, bcd{(bc.x + cd.x) / 2, (bc.y + cd.y) / 2};
    Pt m{(abc.x + bcd.x) / 2, (abc.y + bcd.y) / 2};
    FlattenBezier(out, a, ab, abc, m, tol, depth + 1);
    FlattenBezier(out, m, bcd, cd, d, tol, depth + 1);
}

// Points are mapped before flattening, so tol is measured in the units m maps to. The result has
// one polyline per figure.
std::vector<Polyline> PathFlatten(const PathData& p, const Mat& m, double tol) {
    std::vector<Polyline> out;
    size_t n = p.pts.size();
    for (size_t i = 0; i < n; i++) {
        uint8_t t = p.types[i] & 0x7F;
        Pt q = MatApply(m, p.pts[i]);
        // A path that does not open with a start point still gets a polyline, since the branches
        // below append to out.back().
        if (t == PtStart || out.empty()) {
            out.push_back({{q}, false});
        } else if (t == PtBezier && i + 2 < n) {
            Pt a = out.back().pts.back();
            FlattenBezier(&out.back().pts, a, q, MatApply(m, p.pts[i + 1]),
                          MatApply(m, p.pts[i + 2]), tol, 0);
            // Lands on the curve's last entry, the one that carries the close flag tested below.
            i += 2;
        } else {
            out.back().pts.push_back(q);
        }
        if (p.types[i] & PtClose) out.back().closed = true;
    }
    return out;
}

// One replay for both forms: Move adds the offset or passes the point through.
template <typename Move>
static void Replay(cairo_t* cr, const PathData& p, Move at) {
    size_t n = p.pts.size();
    for (size_t i = 0; i < n; i++) {
        uint8_t t = p.types[i] & 0x7F;
        const Pt q = at(p.pts[i]);
        if (t == PtStart) {
            cairo_move_to(cr, q.x, q.y);
        } else if (t == PtBezier && i + 2 < n) {
            const Pt c2 = at(p.pts[i + 1]), e = at(p.pts[i + 2]);
            cairo_curve_to(cr, q.x, q.y, c2.x, c2.y, e.x, e.y);
            i += 2;
        } else {
            cairo_line_to(cr, q.x, q.y);
        }
        if (p.types[i] & PtClose) cairo_close_path(cr);
    }
}

void PathToCairo(cairo_t* cr, const PathData& p) {
    Replay(cr, p, [](Pt q) { return q; });
}

// PathIntoContext uses this under an identity matrix, with the translation and pixel shift as the
// offset.
void PathToCairoMoved(cairo_t* cr, const PathData& p, double dx, double dy) {
    Replay(cr, p, [dx, dy](Pt q) { return Pt{q.x + dx, q.y + dy}; });
}

// Control points are tested too, and an empty path fits.
bool PathFits(const PathData& p, const Mat& m) {
    for (const Pt& q : p.pts)
        if (!PtFits(MatApply(m, q))) return false;
    return true;
}

static std::shared_ptr<RegionNode> NewNode(RegionNode::Kind k) {
    auto n = std::make_shared<RegionNode>();
    n->kind = k;
    return n;
}

RegionRef RegionInfinite() {
    return NewNode(RegionNode::Infinite);
}

// A negative size is turned round: x = 10, w = -5 becomes x = 5, w = 5. RegionTransform depends on
// this when a mirroring scale swaps the corners.
RegionRef RegionRect(double x, double y, double w, double h) {
    auto n = NewNode(RegionNode::Rect);
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    n->x = x, n->y = y, n->w = w, n->h = h;
    return n;
}

// The path is copied, so later edits to it do not reach the region.
RegionRef RegionPath(const PathData& p) {
    auto n = NewNode(RegionNode::Path);
    n->path = p;
    return n;
}

// a is the existing region and b the new one. Intersecting with an infinite side returns the other
// as it is, so a first clip does not grow the tree.
RegionRef RegionCombine(RegionRef a, RegionRef b, CombineMode op) {
    if (op == CombineModeReplace) return b;
    if (op == CombineModeIntersect && a->kind == RegionNode::Infinite) return b;
    if (op == CombineModeIntersect && b->kind == RegionNode::Infinite) return a;
    auto n = NewNode(RegionNode::Combine);
    n->op = op, n->a = std::move(a), n->b = std::move(b);
    return n;
}

// Builds new nodes and leaves r as it was, because nodes are shared between regions, clips and
// saved states.
RegionRef RegionTransform(const RegionRef& r, const Mat& m) {
    switch (r->kind) {
        case RegionNode::Infinite:
        case RegionNode::Empty:
            return r;
        case RegionNode::Rect: {
            // Without rotation or skew the result remains a rectangle, which rasterises by Span
            // with no path involved.
            if (m.m12 == 0 && m.m21 == 0) {
                Pt a = MatApply(m, {r->x, r->y}), b = MatApply(m, {r->x + r->w, r->y + r->h});
                return RegionRect(a.x, a.y, b.x - a.x, b.y - a.y);
            }
            PathData p;
            // Two opposite sides suffice: Begin joins them on the right and PathClose supplies the
            // left.
            PathAddLine(&p, {r->x, r->y}, {r->x + r->w, r->y});
            PathAddLine(&p, {r->x + r->w, r->y + r->h}, {r->x, r->y + r->h});
            PathClose(&p);
            PathTransform(&p, m);
            return RegionPath(p);
        }
        case RegionNode::Path: {
            PathData p = r->path;
            PathTransform(&p, m);
            return RegionPath(p);
        }
        case RegionNode::Combine:
            break;
    }
    // The copy keeps op; only the two children are replaced.
    auto n = std::make_shared<RegionNode>(*r);
    n->a = RegionTransform(r->a, m);
    n->b = RegionTransform(r->b, m);
    return n;
}

// Pixels of a w x h raster whose centres lie inside [lo, hi): first and one-past-last index.
static void Span(double lo, double hi, double shift, int n, int* first, int* end) {
    // Half-open limits give each pixel centre to just one of two adjoining rectangles. With lo =
    // 2.3, shift 0.5 starts at ceil(2.3) = 3, while shift 0 starts at ceil(1.8) = 2.
    double f = std::ceil(lo + shift - 0.5), e = std::ceil(hi + shift - 0.5);
    *first = (int)std::clamp(f, 0.0, (double)n);
    *end = (int)std::clamp(e, 0.0, (double)n);
}

static void RasterPath(const PathData& p, double shift, int w, int h, pixman_region32_t* out) {
    std::vector<pixman_box32_t> runs;
    // Only pixels whose centres lie within the path's points' bounds can be inside it: the mask
    // covers those (whole pixels, so every pixel is decided as on a mask of the whole raster).
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Pt& q : p.pts) {
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    // Clamping happens in double, before the conversion, so huge coordinates and an empty path's
    // infinities stay within int.
    auto clampTo = [](double v, int n) { return int(std::clamp(v, 0.0, double(n))); };
    const int left = clampTo(std::floor(x0 + shift) - 1, w),
              right = clampTo(std::ceil(x1 + shift) + 1, w);
    const int top = clampTo(std::floor(y0 + shift) - 1, h),
              bottom = clampTo(std::ceil(y1 + shift) + 1, h);
    // A path that does not fit leaves runs empty, and the region comes out empty.
    if (PathFits(p, Mat{}))
        PixelMaskRuns(
            left, top, right, bottom,
            [&](cairo_t* cr) {
                cairo_translate(cr, shift, shift);
                cairo_set_fill_rule(cr, p.fill == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                  : CAIRO_FILL_RULE_EVEN_ODD);
                PathToCairo(cr, p);
                cairo_fill(cr);
            },
            &runs);
    pixman_region32_init_rects(out, runs.data(), (int)runs.size());
}

// out must be uninitialised on entry: every branch initialises it, and the caller must release it
// with pixman_region32_fini.
void RegionRasterise(const RegionRef& r, double shift, int w, int h, pixman_region32_t* out) {
    switch (r->kind) {
        case RegionNode::Infinite:
            // Infinite means the whole raster here, so subtracting from it gives the rest of the
            // raster.
            pixman_region32_init_rect(out, 0, 0, std::max(w, 0), std::max(h, 0));
            return;
        case RegionNode::Empty:
            pixman_region32_init(out);
            return;
        case RegionNode::Rect: {
            int x0, x1, y0, y1;
            Span(r->x, r->x + r->w, shift, w, &x0, &x1);
            Span(r->y, r->y + r->h, shift, h, &y0, &y1);
            if (x1 > x0 && y1 > y0)
                pixman_region32_init_rect(out, x0, y0, x1 - x0, y1 - y0);
            else
                pixman_region32_init(out);
            return;
        }
        case RegionNode::Path:
            RasterPath(r->path, shift, w, h, out);
            return;
        case RegionNode::Combine:
            break;
    }
    pixman_region32_t a, b;
    RegionRasterise(r->a, shift, w, h, &a);
    RegionRasterise(r->b, shift, w, h, &b);
    pixman_region32_init(out);
    switch (r->op) {
        case CombineModeIntersect:
            pixman_region32_intersect(out, &a, &b);
            break;
        case CombineModeExclude:
            pixman_region32_subtract(out, &a, &b);
            break;
        // RegionCombine answers Replace without building a node; other operations fall back to the
        // pixels of b.
        default:
            pixman_region32_copy(out, &b);
            break;
    }
    pixman_region32_fini(&a);
    pixman_region32_fini(&b);
}

}  // namespace plat::gdip

using namespace plat::gdip;

GpStatus GdipCreatePath(FillMode mode, GpPath** path) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    if (mode != FillModeAlternate && mode != FillModeWinding) return NotImplemented;
    *path = new GpPath;
    (*path)->d.fill = mode;
    // Each creation adds one and its deletion takes one away, so GdipLiveObjects reports the
    // balance.
    LiveAdd(1);
    return Ok;
}

GpStatus GdipDeletePath(GpPath* path) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    delete path;
    LiveAdd(-1);
    return Ok;
}

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    PathAddLine(&path->d, {x1, y1}, {x2, y2});
    return Ok;
}

GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                           REAL x4, REAL y4) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    PathAddBezier(&path->d, {x1, y1}, {x2, y2}, {x3, y3}, {x4, y4});
    return Ok;
}

GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    CHECK_STARTED();
    if (!path || w <= 0 || h <= 0) return InvalidParameter;
    PathAddArc(&path->d, x, y, w, h, start, sweep);
    return Ok;
}

GpStatus GdipStartPathFigure(GpPath* path) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    // Only sets the flag; Begin acts on it when the next segment arrives.
    path->d.newFigure = true;
    return Ok;
}

GpStatus GdipClosePathFigure(GpPath* path) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    PathClose(&path->d);
    return Ok;
}

GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix) {
    CHECK_STARTED();
    if (!path) return InvalidParameter;
    // A null matrix counts as the identity and succeeds.
    if (matrix) PathTransform(&path->d, matrix->m);
    return Ok;
}

GpStatus GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix,
                                const GpPen* pen) {
    CHECK_STARTED();
    if (!path || !bounds) return InvalidParameter;
    if (pen) return NotImplemented;
    Mat m = matrix ? matrix->m : Mat{};
    if (!PathFits(path->d, m)) return ValueOverflow;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // Measuring the flattened curve gives a tighter box than its control points would, which can
    // lie far outside it.
    for (const Polyline& pl : PathFlatten(path->d, m, 0.25))
        for (const Pt& q : pl.pts) {
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
    // No points leave x0 at +infinity, and the result is a zero rectangle.
    if (x0 > x1) x0 = y0 = x1 = y1 = 0;
    *bounds = {(REAL)x0, (REAL)y0, (REAL)(x1 - x0), (REAL)(y1 - y0)};
    return Ok;
}

GpStatus GdipCreateMatrix(GpMatrix** matrix) {
    CHECK_STARTED();
    if (!matrix) return InvalidParameter;
    *matrix = new GpMatrix;
    LiveAdd(1);
    return Ok;
}

GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy,
                           GpMatrix** matrix) {
    CHECK_STARTED();
    if (!matrix) return InvalidParameter;
    *matrix = new GpMatrix{Mat{m11, m12, m21, m22, dx, dy}};
    LiveAdd(1);
    return Ok;
}

GpStatus GdipTranslateMatrix(GpMatrix* matrix, REAL ox, REAL oy, MatrixOrder order) {
    CHECK_STARTED();
    if (!matrix) return InvalidParameter;
    Mat t{1, 0, 0, 1, ox, oy};
    // Any order but Append is taken as Prepend here, whereas ApplyWorld refuses unknown values.
    matrix->m = order == MatrixOrderAppend ? MatMul(matrix->m, t) : MatMul(t, matrix->m);
    return Ok;
}

GpStatus GdipInvertMatrix(GpMatrix* matrix) {
    CHECK_STARTED();
    if (!matrix) return InvalidParameter;
    Mat inv;
    // On failure the matrix keeps its old value.
    if (!MatInvert(matrix->m, &inv)) return InvalidParameter;
    matrix->m = inv;
    return Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
    CHECK_STARTED();
    if (!matrix) return InvalidParameter;
    delete matrix;
    LiveAdd(-1);
    return Ok;
}

GpStatus GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count) {
    CHECK_STARTED();
    if (!matrix || !pts || count <= 0) return InvalidParameter;
    for (INT i = 0; i < count; i++) {
        Pt q = MatApply(matrix->m, {pts[i].X, pts[i].Y});
        pts[i] = {(REAL)q.x, (REAL)q.y};
    }
    return Ok;
}

GpStatus GdipCreateRegion(GpRegion** region) {
    CHECK_STARTED();
    if (!region) return InvalidParameter;
    *region = new GpRegion{RegionInfinite()};
    LiveAdd(1);
    return Ok;
}

GpStatus GdipCreateRegionPath(GpPath* path, GpRegion** region) {
    CHECK_STARTED();
    if (!path || !region) return InvalidParameter;
    *region = new GpRegion{RegionPath(path->d)};
    LiveAdd(1);
    return Ok;
}

GpStatus GdipDeleteRegion(GpRegion* region) {
    CHECK_STARTED();
    if (!region) return InvalidParameter;
    // Only this handle's reference goes; nodes that a graphics' clip shares live on.
    delete region;
    LiveAdd(-1);
    return Ok;
}
