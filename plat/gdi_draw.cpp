// GDI drawing: aliased primitives with GDI's edge rules, ROP2, blits and StretchDIBits.
// Every primitive first becomes a set of device pixels (a pixman region), clipped to the DC's clip
// and the target's bounds; the set is then painted with the pen or brush colour, or inverted for
// R2_NOT. Inverting the exact set once makes XOR drawing self-inverse by construction.
// Cosmetic pens use the layer's own line rasteriser; geometric pens are stroked by cairo without
// anti-aliasing into a mask, which is read back as a pixel set.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

#include "plat/dib.h"
#include "plat/gdi_internal.h"
#include "plat/pixel_mask.h"

namespace plat::gdi {
namespace {

using i64 = std::int64_t;

// A set of device pixels under construction: boxes, adjacent pixels of a row merged.
struct PixelSet {
    std::vector<pixman_box32_t> boxes;
    pixman_box32_t limit;  // pixels outside are dropped at once

    void add(i64 x, i64 y) {
        if (x < limit.x1 || x >= limit.x2 || y < limit.y1 || y >= limit.y2) return;
        if (!boxes.empty()) {
            pixman_box32_t& last = boxes.back();
            if (last.y1 == y && last.x2 == x) {
                ++last.x2;
                return;
            }
        }
        boxes.push_back({INT(x), INT(y), INT(x + 1), INT(y + 1)});
    }
    void addBox(i64 l, i64 t, i64 r, i64 b) {
        l = std::max<i64>(l, limit.x1);
        t = std::max<i64>(t, limit.y1);
        r = std::min<i64>(r, limit.x2);
        b = std::min<i64>(b, limit.y2);
        if (l < r && t < b) boxes.push_back({INT(l), INT(t), INT(r), INT(b)});
    }
    void into(Region* out) const {
        pixman_region32_fini(&out->r);
        pixman_region32_init_rects(&out->r, boxes.data(), int(boxes.size()));
    }
};

// A DC ready to draw: its target, the device pixels drawing may touch, and the logical-to-device
// offset.
struct Ctx {
    DcRec* dc = nullptr;
    Target t;
    Region limit;          // clip ∩ target bounds
    pixman_box32_t box{};  // extents of limit
    i64 dx = 0, dy = 0;    // device = logical + (dx, dy)

    PixelSet pixels() const { return PixelSet{{}, box}; }
    i64 X(INT x) const { return x + dx; }
    i64 Y(INT y) const { return y + dy; }
};

bool begin(HDC handle, Ctx* c) {
    c->dc = FindDc(handle);
    if (!c->dc || !TargetOf(c->dc, &c->t)) return false;
    DrawLimit(c->dc, c->t, &c->limit, &c->dx, &c->dy);
    c->box = *pixman_region32_extents(&c->limit.r);
    return true;
}

bool inRange(i64 v) {
    return v >= -kCoordLimit && v <= kCoordLimit;
}

i64 floorDiv(__int128 a, __int128 b) {  // b > 0
    __int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return i64(q);
}

// One pixel per step along the major axis, the pixel nearest the ideal line, ties to the larger
// minor coordinate; the first pixel is drawn, the last is not. Only steps inside the limit box are
// visited, so far-away end points cost nothing.
void cosmeticSegment(i64 x0, i64 y0, i64 x1, i64 y1, PixelSet* set) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 n = std::max(std::abs(dx), std::abs(dy));
    if (n == 0) return;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const i64 start = xMajor ? x0 : y0;
    const i64 step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const i64 lo = xMajor ? set->limit.x1 : set->limit.y1;
    const i64 hi = xMajor ? set->limit.x2 : set->limit.y2;  // exclusive
    i64 tFirst, tEnd;  // steps t with start + step * t in [lo, hi)
    if (step > 0) {
        tFirst = std::max<i64>(0, lo - start);
        tEnd = std::min<i64>(n, hi - start);
    } else {
        tFirst = std::max<i64>(0, start - hi + 1);
        tEnd = std::min<i64>(n, start - lo + 1);
    }
    const i64 minorStart = xMajor ? y0 : x0;
    const i64 minorDelta = xMajor ? dy : dx;
    for (i64 t = tFirst; t < tEnd; ++t) {
        const i64 major = start + step * t;
        const i64 minor = minorStart + floorDiv(__int128(2) * minorDelta * t + n, __int128(2) * n);
        if (xMajor)
            set->add(major, minor);
        else
            set->add(minor, major);
    }
}

// Clips the segment to a box (Liang-Barsky); false when nothing is left.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double l, double t, double r,
                 double b) {
    double u0 = 0, u1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double u = q[i] / p[i];
        if (p[i] < 0)
            u0 = std::max(u0, u);
        else
            u1 = std::min(u1, u);
        if (u0 > u1) return false;
    }
    const double nx0 = x0 + u0 * dx, ny0 = y0 + u0 * dy;
    x1 = x0 + u1 * dx;
    y1 = y0 + u1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

// Strokes a path built by `path` (device pixel coordinates) with a geometric pen: round caps and
// joins, no anti-aliasing; `l..b` bounds the path. Adds the covered pixels to the set.
template <class PathFn>
void strokeGeometric(const Ctx& c, double width, double l, double t, double r, double b,
                     PathFn path, PixelSet* set) {
    const double pad = width / 2 + 2;
    const i64 ml = std::max<i64>(c.box.x1, i64(std::floor(l - pad)));
    const i64 mt = std::max<i64>(c.box.y1, i64(std::floor(t - pad)));
    const i64 mr = std::min<i64>(c.box.x2, i64(std::ceil(r + pad)));
    const i64 mb = std::min<i64>(c.box.y2, i64(std::ceil(b + pad)));
    if (ml >= mr || mt >= mb) return;
    std::vector<pixman_box32_t> runs;
    PixelMaskRuns(
        INT(ml), INT(mt), INT(mr), INT(mb),
        [&](cairo_t* cr) {
            cairo_set_line_width(cr, width);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            path(cr);
            cairo_stroke(cr);
        },
        &runs);
    for (const pixman_box32_t& run : runs) set->addBox(run.x1, run.y1, run.x2, run.y2);
}

DWORD pixelOf(COLORREF c) {
    return 0xFF000000u | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
}

DWORD* row(cairo_surface_t* s, i64 y) {
    return reinterpret_cast<DWORD*>(cairo_image_surface_get_data(s) +
                                    y * cairo_image_surface_get_stride(s));
}

void reportDrawn(const Ctx& c, const pixman_region32_t* drawn) {
    if (!c.t.host || !pixman_region32_not_empty(const_cast<pixman_region32_t*>(drawn))) return;
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(drawn));
    c.t.host->Invalidate(RECT{e->x1, e->y1, e->x2, e->y2});
}

void addRects(cairo_t* cr, pixman_region32_t* region) {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(region, &n);
    for (int i = 0; i < n; ++i)
        cairo_rectangle(cr, b[i].x1, b[i].y1, b[i].x2 - b[i].x1, b[i].y2 - b[i].y1);
}

// Paints a clipped pixel set with one colour. Raster targets get the colour with alpha 255.
void paint(const Ctx& c, pixman_region32_t* region, COLORREF color) {
    if (!pixman_region32_not_empty(region)) return;
    if (c.t.cr) {
        cairo_t* cr = c.t.cr;
        cairo_save(cr);
        cairo_scale(cr, c.t.scale, c.t.scale);
        cairo_new_path(cr);
        addRects(cr, region);
        cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                             GetBValue(color) / 255.0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    // A view's background fill covers the whole back buffer on every paint: pixman's vector fill
    // writes it several pixels per store.
    const DWORD px = pixelOf(color);
    auto* const bits = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(c.t.image));
    const int stride = cairo_image_surface_get_stride(c.t.image) / 4;
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(region, &n);
    for (int i = 0; i < n; ++i) {
        const int w = b[i].x2 - b[i].x1, h = b[i].y2 - b[i].y1;
        if (pixman_fill(bits, stride, 32, b[i].x1, b[i].y1, w, h, px)) continue;
        for (i64 y = b[i].y1; y < b[i].y2; ++y)
            std::fill(row(c.t.image, y) + b[i].x1, row(c.t.image, y) + b[i].x2, px);
    }
    cairo_surface_mark_dirty(c.t.image);
}

void invert(const Ctx& c, pixman_region32_t* region) {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(region, &n);
    for (int i = 0; i < n; ++i)
        for (i64 y = b[i].y1; y < b[i].y2; ++y) {
            DWORD* p = row(c.t.image, y);
            for (i64 x = b[i].x1; x < b[i].x2; ++x) p[x] ^= 0x00FFFFFFu;
        }
    cairo_surface_mark_dirty(c.t.image);
}

// Paints a primitive under the DC's ROP2: the interior with the brush (when `fill` is given and
// the brush is not hollow), then the outline with the pen; R2_NOT inverts their union once.
void finish(const Ctx& c, PixelSet* fill, PixelSet* outline) {
    const DcState& s = c.dc->state;
    Region f, o, drawn;
    if (fill && !s.brush->hollow) fill->into(&f);
    if (outline) outline->into(&o);
    pixman_region32_intersect(&f.r, &f.r, const_cast<pixman_region32_t*>(&c.limit.r));
    pixman_region32_intersect(&o.r, &o.r, const_cast<pixman_region32_t*>(&c.limit.r));
    pixman_region32_union(&drawn.r, &f.r, &o.r);
    if (s.rop2 == R2_COPYPEN) {
        paint(c, &f.r, s.brush->color);
        paint(c, &o.r, s.pen->color);
    } else if (s.rop2 == R2_NOT && c.t.image &&
               cairo_image_surface_get_format(c.t.image) == CAIRO_FORMAT_RGB24) {
        invert(c, &drawn.r);
    } else {
        CountUnsupported();
        return;
    }
    reportDrawn(c, &drawn.r);
}

bool cosmetic(const DcState& s) {
    return s.pen->width <= 1;
}

// Outline of the ellipse through the pixel centres of l..r-1 x t..b-1: columns sampled where the
// curve is flatter than 45 degrees, rows where it is steeper, so the chain has no gaps. `keep`
// filters pixels (Arc); the four extremes always lie on the ellipse's box.
template <class Keep>
void ellipseOutline(i64 l, i64 t, i64 r, i64 b, Keep keep, PixelSet* set) {
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    const double a = (r - 1 - l) / 2.0, bb = (b - 1 - t) / 2.0;
    auto put = [&](i64 x, i64 y) {
        if (keep(x, y)) set->add(x, y);
    };
    if (a == 0 && bb == 0) {
        put(l, t);
        return;
    }
    const double diag = std::sqrt(a * a + bb * bb);
    if (a > 0) {
        const double reach = a * a / diag + 0.5;
        const i64 x0 = std::max<i64>(l, set->limit.x1), x1 = std::min<i64>(r, set->limit.x2);
        for (i64 x = x0; x < x1; ++x) {
            if (std::abs(x - cx) > reach) continue;
            const double u = (x - cx) / a;
            const double h = bb * std::sqrt(std::max(0.0, 1 - u * u));
            put(x, i64(std::ceil(cy - h - 0.5)));
            put(x, i64(std::floor(cy + h + 0.5)));
        }
    }
    if (bb > 0) {
        const double reach = bb * bb / diag + 0.5;
        const i64 y0 = std::max<i64>(t, set->limit.y1), y1 = std::min<i64>(b, set->limit.y2);
        for (i64 y = y0; y < y1; ++y) {
            if (std::abs(y - cy) > reach) continue;
            const double v = (y - cy) / bb;
            const double w = a * std::sqrt(std::max(0.0, 1 - v * v));
            put(i64(std::ceil(cx - w - 0.5)), y);
            put(i64(std::floor(cx + w + 0.5)), y);
        }
    }
}

// Pixels whose centres lie strictly inside the outline's ellipse.
void ellipseInterior(i64 l, i64 t, i64 r, i64 b, PixelSet* set) {
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    const double a = (r - 1 - l) / 2.0, bb = (b - 1 - t) / 2.0;
    if (a <= 0 || bb <= 0) return;
    const i64 y0 = std::max<i64>(t, set->limit.y1), y1 = std::min<i64>(b, set->limit.y2);
    for (i64 y = y0; y < y1; ++y) {
        const double v = (y - cy) / bb;
        if (v * v >= 1) continue;
        const double w = a * std::sqrt(1 - v * v);
        const i64 xl = i64(std::floor(cx - w)) + 1, xr = i64(std::ceil(cx + w)) - 1;
        set->addBox(xl, y, xr + 1, y + 1);
    }
}

bool normalise(const Ctx& c, INT left, INT top, INT right, INT bottom, i64* l, i64* t, i64* r,
               i64* b) {
    *l = c.X(std::min(left, right));
    *r = c.X(std::max(left, right));
    *t = c.Y(std::min(top, bottom));
    *b = c.Y(std::max(top, bottom));
    return inRange(*l) && inRange(*r) && inRange(*t) && inRange(*b);
}

}  // namespace

void DrawLimit(const DcRec* dc, const Target& t, Region* limit, i64* dx, i64* dy) {
    const DcState& s = dc->state;
    RegionSetBox(&limit->r, t.bounds.x1, t.bounds.y1, t.bounds.x2, t.bounds.y2);
    if (s.hasClip) pixman_region32_intersect(&limit->r, &limit->r, &s.clip.r);
    *dx = i64(s.viewportOrg.x) - s.windowOrg.x;
    *dy = i64(s.viewportOrg.y) - s.windowOrg.y;
}

}  // namespace plat::gdi

using namespace plat;
using namespace plat::gdi;

BOOL MoveToEx(HDC handle, INT x, INT y, POINT* previous) {
    DcRec* dc = FindDc(handle);
    if (!dc) return FALSE;
    LogCall("MoveToEx", dc, {double(x), double(y)});
    if (previous) *previous = dc->state.current;
    dc->state.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, INT x, INT y) {
    Ctx c;
    if (!begin(handle, &c)) {
        // An inert DC still moves its current position.
        if (c.dc) c.dc->state.current = POINT{x, y};
        return c.dc ? TRUE : FALSE;
    }
    LogCall("LineTo", c.dc, {double(x), double(y)});
    DcState& s = c.dc->state;
    const i64 x0 = c.X(s.current.x), y0 = c.Y(s.current.y), x1 = c.X(x), y1 = c.Y(y);
    s.current = POINT{x, y};
    PixelSet set = c.pixels();
    if (cosmetic(s)) {
        cosmeticSegment(x0, y0, x1, y1, &set);
    } else {
        // Clipped to the drawable box first, so cairo never sees coordinates beyond its range.
        const double w = s.pen->width;
        double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
        const double pad = w + 2;
        const bool point = x0 == x1 && y0 == y1;
        if (point || clipSegment(ax, ay, bx, by, c.box.x1 - pad, c.box.y1 - pad, c.box.x2 + pad,
                                 c.box.y2 + pad)) {
            strokeGeometric(
                c, w, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by),
                [&](cairo_t* cr) {
                    cairo_move_to(cr, ax, ay);
                    cairo_line_to(cr, bx, by);
                },
                &set);
        }
    }
    finish(c, nullptr, &set);
    return TRUE;
}

BOOL Rectangle(HDC handle, INT left, INT top, INT right, INT bottom) {
    Ctx c;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("Rectangle", c.dc, {double(left), double(top), double(right), double(bottom)});
    i64 l, t, r, b;
    if (!normalise(c, left, top, right, bottom, &l, &t, &r, &b)) return FALSE;
    if (l == r || t == b) return TRUE;
    const DcState& s = c.dc->state;
    PixelSet fill = c.pixels(), outline = c.pixels();
    fill.addBox(l + 1, t + 1, r - 1, b - 1);
    if (cosmetic(s)) {
        outline.addBox(l, t, r, t + 1);
        outline.addBox(l, b - 1, r, b);
        outline.addBox(l, t, l + 1, b);
        outline.addBox(r - 1, t, r, b);
    } else {
        strokeGeometric(
            c, s.pen->width, l + 0.5, t + 0.5, r - 0.5, b - 0.5,
            [&](cairo_t* cr) {
                cairo_rectangle(cr, l + 0.5, t + 0.5, double(r - l - 1), double(b - t - 1));
            },
            &outline);
    }
    finish(c, &fill, &outline);
    return TRUE;
}

BOOL Ellipse(HDC handle, INT left, INT top, INT right, INT bottom) {
    Ctx c;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("Ellipse", c.dc, {double(left), double(top), double(right), double(bottom)});
    i64 l, t, r, b;
    if (!normalise(c, left, top, right, bottom, &l, &t, &r, &b)) return FALSE;
    if (l == r || t == b) return TRUE;
    const DcState& s = c.dc->state;
    PixelSet fill = c.pixels(), outline = c.pixels();
    ellipseInterior(l, t, r, b, &fill);
    const double a = (r - 1 - l) / 2.0, bb = (b - 1 - t) / 2.0;
    if (cosmetic(s) || a == 0 || bb == 0) {
        ellipseOutline(
            l, t, r, b, [](i64, i64) { return true; }, &outline);
    } else {
        strokeGeometric(
            c, s.pen->width, l + 0.5, t + 0.5, r - 0.5, b - 0.5,
            [&](cairo_t* cr) {
                cairo_save(cr);
                cairo_translate(cr, (l + r) / 2.0, (t + b) / 2.0);
                cairo_scale(cr, a, bb);
                cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                cairo_restore(cr);
            },
            &outline);
    }
    finish(c, &fill, &outline);
    return TRUE;
}

// Counter-clockwise on screen from the start radial to the end radial; equal radials draw the
// whole ellipse. Angles are taken in the ellipse's unit-circle space, with y pointing up.
BOOL Arc(HDC handle, INT left, INT top, INT right, INT bottom, INT xStart, INT yStart, INT xEnd,
         INT yEnd) {
    Ctx c;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("Arc", c.dc,
            {double(left), double(top), double(right), double(bottom), double(xStart),
             double(yStart), double(xEnd), double(yEnd)});
    i64 l, t, r, b;
    if (!normalise(c, left, top, right, bottom, &l, &t, &r, &b)) return FALSE;
    if (l == r || t == b) return TRUE;
    const DcState& s = c.dc->state;
    const double cxc = (l + r) / 2.0, cyc = (t + b) / 2.0;  // centre, continuous coordinates
    const double a = (r - 1 - l) / 2.0, bb = (b - 1 - t) / 2.0;
    const double sa = a > 0 ? a : 1, sb = bb > 0 ? bb : 1;
    auto angle = [&](double x, double y) {
        double v = std::atan2(-(y - cyc) / sb, (x - cxc) / sa);
        return v < 0 ? v + 2 * std::numbers::pi : v;
    };
    const double from = angle(double(c.X(xStart)), double(c.Y(yStart)));
    const double to = angle(double(c.X(xEnd)), double(c.Y(yEnd)));
    double sweep = std::fmod(to - from + 2 * std::numbers::pi, 2 * std::numbers::pi);
    const bool whole = sweep == 0;
    PixelSet outline = c.pixels();
    if (cosmetic(s) || a == 0 || bb == 0) {
        ellipseOutline(
            l, t, r, b,
            [&](i64 x, i64 y) {
                if (whole) return true;
                double d = std::fmod(angle(x + 0.5, y + 0.5) - from + 2 * std::numbers::pi,
                                     2 * std::numbers::pi);
                return d <= sweep;
            },
            &outline);
    } else {
        strokeGeometric(
            c, s.pen->width, l + 0.5, t + 0.5, r - 0.5, b - 0.5,
            [&](cairo_t* cr) {
                cairo_save(cr);
                cairo_translate(cr, cxc, cyc);
                cairo_scale(cr, a, bb);
                if (whole)
                    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
                else
                    cairo_arc_negative(cr, 0, 0, 1, -from, -from - sweep);
                cairo_restore(cr);
            },
            &outline);
    }
    finish(c, nullptr, &outline);
    return TRUE;
}

// Alternate (even-odd) fill sampled at pixel centres, then the closed outline.
BOOL Polygon(HDC handle, const POINT* points, INT count) {
    Ctx c;
    if (!points || count < 2) return FALSE;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("Polygon", c.dc, {double(count)});
    std::vector<std::pair<i64, i64>> p(static_cast<size_t>(count));
    i64 minY = INT64_MAX, maxY = INT64_MIN, minX = INT64_MAX, maxX = INT64_MIN;
    for (INT i = 0; i < count; ++i) {
        p[size_t(i)] = {c.X(points[i].x), c.Y(points[i].y)};
        if (!inRange(p[size_t(i)].first) || !inRange(p[size_t(i)].second)) return FALSE;
        minX = std::min(minX, p[size_t(i)].first);
        maxX = std::max(maxX, p[size_t(i)].first);
        minY = std::min(minY, p[size_t(i)].second);
        maxY = std::max(maxY, p[size_t(i)].second);
    }
    const DcState& s = c.dc->state;
    PixelSet fill = c.pixels(), outline = c.pixels();
    // Vertices are whole numbers, so each pixel is in or out by its centre.
    std::vector<pixman_box32_t> runs;
    PixelMaskRuns(
        INT(std::max<i64>(minX, c.box.x1)), INT(std::max<i64>(minY, c.box.y1)),
        INT(std::min<i64>(maxX, c.box.x2)), INT(std::min<i64>(maxY, c.box.y2)),
        [&](cairo_t* cr) {
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            for (auto [x, y] : p) cairo_line_to(cr, double(x), double(y));
            cairo_close_path(cr);
            cairo_fill(cr);
        },
        &runs);
    for (const pixman_box32_t& run : runs) fill.addBox(run.x1, run.y1, run.x2, run.y2);
    if (cosmetic(s)) {
        for (size_t i = 0; i < p.size(); ++i) {
            auto [ax, ay] = p[i];
            auto [bx, by] = p[(i + 1) % p.size()];
            cosmeticSegment(ax, ay, bx, by, &outline);
        }
    } else {
        strokeGeometric(
            c, s.pen->width, minX + 0.5, minY + 0.5, maxX + 0.5, maxY + 0.5,
            [&](cairo_t* cr) {
                for (auto [x, y] : p) cairo_line_to(cr, x + 0.5, y + 0.5);
                cairo_close_path(cr);
            },
            &outline);
    }
    finish(c, &fill, &outline);
    return TRUE;
}

// ---- fills and blits: ROP2 does not apply ---------------------------------------------------

namespace plat::gdi {
namespace {

// Paints a device box with a colour, clipped; reports it to a window host.
void fillBox(const Ctx& c, i64 l, i64 t, i64 r, i64 b, COLORREF color) {
    PixelSet set = c.pixels();
    set.addBox(l, t, r, b);
    Region region;
    set.into(&region);
    pixman_region32_intersect(&region.r, &region.r, const_cast<pixman_region32_t*>(&c.limit.r));
    paint(c, &region.r, color);
    reportDrawn(c, &region.r);
}

// Whether two image surfaces' pixel memory overlaps (one surface, or two over the same bytes).
bool sharesPixels(cairo_surface_t* a, cairo_surface_t* b) {
    const unsigned char* da = cairo_image_surface_get_data(a);
    const unsigned char* db = cairo_image_surface_get_data(b);
    if (!da || !db) return false;
    const auto bytes = [](cairo_surface_t* s) {
        return size_t(cairo_image_surface_get_stride(s)) *
               size_t(cairo_image_surface_get_height(s));
    };
    return std::less<>()(da, db + bytes(b)) && std::less<>()(db, da + bytes(a));
}

// Copies `src` (an opaque image, pixel (sx, sy) landing on device (l, t)) into the clipped box
// l..r x t..b. Raster targets receive RGB with alpha 255.
void copyImage(const Ctx& c, cairo_surface_t* src, i64 sx, i64 sy, i64 l, i64 t, i64 r, i64 b) {
    const i64 sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
    // Only destination pixels with a source pixel behind them are written.
    PixelSet set = c.pixels();
    set.addBox(std::max(l, l - sx), std::max(t, t - sy), std::min(r, l + sw - sx),
               std::min(b, t + sh - sy));
    Region region;
    set.into(&region);
    pixman_region32_intersect(&region.r, &region.r, const_cast<pixman_region32_t*>(&c.limit.r));
    if (!pixman_region32_not_empty(&region.r)) return;
    cairo_surface_flush(src);
    if (c.t.cr) {
        cairo_t* cr = c.t.cr;
        cairo_save(cr);
        cairo_scale(cr, c.t.scale, c.t.scale);
        cairo_new_path(cr);
        addRects(cr, &region.r);
        cairo_clip(cr);
        cairo_set_source_surface(cr, src, double(l - sx), double(t - sy));
        cairo_paint(cr);
        cairo_restore(cr);
    } else {
        // A blit within one surface reads its source through a copy, so that it sees only
        // unwritten pixels; from another surface the pixels are read where they lie.
        const pixman_box32_t* e = pixman_region32_extents(&region.r);
        const bool within = sharesPixels(src, c.t.image);
        const i64 ew = e->x2 - e->x1;
        std::unique_ptr<DWORD[]> stage;
        if (within) {
            stage.reset(new DWORD[size_t(ew * (e->y2 - e->y1))]);
            for (i64 y = e->y1; y < e->y2; ++y)
                std::memcpy(&stage[size_t((y - e->y1) * ew)],
                            row(src, y - t + sy) + (e->x1 - l + sx), size_t(ew) * 4);
        }
        int n = 0;
        const pixman_box32_t* bx = pixman_region32_rectangles(&region.r, &n);
        for (int i = 0; i < n; ++i)
            for (i64 y = bx[i].y1; y < bx[i].y2; ++y) {
                DWORD* out = row(c.t.image, y);
                // Source pixel of device column x: in[x - first].
                const DWORD* in = within ? &stage[size_t((y - e->y1) * ew)] : row(src, y - t + sy);
                const i64 first = within ? e->x1 : l - sx;
                for (i64 x = bx[i].x1; x < bx[i].x2; ++x) out[x] = 0xFF000000u | in[x - first];
            }
        cairo_surface_mark_dirty(c.t.image);
    }
    reportDrawn(c, &region.r);
}

}  // namespace
}  // namespace plat::gdi

INT FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    Ctx c;
    if (!rect || !begin(handle, &c)) return c.dc && rect ? 1 : 0;
    BrushRec* brush = FindBrush(brushHandle);
    if (!brush) return 0;
    LogCall("FillRect", c.dc,
            {double(rect->left), double(rect->top), double(rect->right), double(rect->bottom),
             double(CallLog::Ordinal(brushHandle))});
    if (!brush->hollow)
        fillBox(c, c.X(rect->left), c.Y(rect->top), c.X(rect->right), c.Y(rect->bottom),
                brush->color);
    return 1;
}

BOOL PatBlt(HDC handle, INT x, INT y, INT width, INT height, DWORD rop) {
    Ctx c;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("PatBlt", c.dc, {double(x), double(y), double(width), double(height), double(rop)});
    if (rop != PATCOPY) {
        CountUnsupported();
        return FALSE;
    }
    const i64 l = c.X(x), t = c.Y(y);
    const BrushRec* brush = c.dc->state.brush;
    if (!brush->hollow)
        fillBox(c, std::min(l, l + width), std::min(t, t + height), std::max(l, l + width),
                std::max(t, t + height), brush->color);
    return TRUE;
}

BOOL BitBlt(HDC handle, INT x, INT y, INT width, INT height, HDC source, INT xSource, INT ySource,
            DWORD rop) {
    Ctx c;
    if (!begin(handle, &c)) return c.dc ? TRUE : FALSE;
    LogCall("BitBlt", c.dc,
            {double(x), double(y), double(width), double(height), double(CallLog::Ordinal(source)),
             double(xSource), double(ySource), double(rop)});
    const i64 l = c.X(x), t = c.Y(y);
    if (width <= 0 || height <= 0) return TRUE;
    if (rop == WHITENESS) {
        fillBox(c, l, t, l + width, t + height, RGB(255, 255, 255));
        return TRUE;
    }
    if (rop != SRCCOPY) {
        CountUnsupported();
        return FALSE;
    }
    Ctx s;
    if (!begin(source, &s)) return s.dc ? TRUE : FALSE;
    if (!s.t.image) {
        CountUnsupported();
        return FALSE;
    }
    copyImage(c, s.t.image, s.X(xSource), s.Y(ySource), l, t, l + width, t + height);
    return TRUE;
}

INT StretchDIBits(HDC handle, INT xDest, INT yDest, INT destWidth, INT destHeight, INT xSource,
                  INT ySource, INT sourceWidth, INT sourceHeight, std::span<const BYTE> bits,
                  std::span<const BYTE> info, UINT usage, DWORD rop) {
    Ctx c;
    if (!begin(handle, &c)) return 0;
    LogCall(
        "StretchDIBits", c.dc,
        {double(xDest), double(yDest), double(destWidth), double(destHeight), double(xSource),
         double(ySource), double(sourceWidth), double(sourceHeight), double(usage), double(rop)});
    if (usage != DIB_RGB_COLORS || rop != SRCCOPY) {
        CountUnsupported();
        return 0;
    }
    DibLayout dib;
    if (DibParseInfo(info, &dib) != DibStatus::Ok || bits.size() < dib.bitsSize) return 0;
    if (destWidth <= 0 || destHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || xSource < 0 ||
        ySource < 0 || i64(xSource) + sourceWidth > dib.width ||
        i64(ySource) + sourceHeight > dib.height)
        return 0;
    const i64 l = c.X(xDest), t = c.Y(yDest);
    if (!inRange(l) || !inRange(t)) return 0;

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, dib.width, dib.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return 0;
    }
    DibDecode(dib, info, bits, row(image, 0), size_t(cairo_image_surface_get_stride(image)) / 4);
    cairo_surface_mark_dirty(image);
    // The source rectangle of a bottom-up DIB is measured from its bottom row.
    const i64 top = dib.topDown ? ySource : i64(dib.height) - ySource - sourceHeight;

    if (sourceWidth == destWidth && sourceHeight == destHeight) {
        copyImage(c, image, xSource, top, l, t, l + destWidth, t + destHeight);
    } else {
        const double kx = double(sourceWidth) / destWidth, ky = double(sourceHeight) / destHeight;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        cairo_pattern_set_filter(pattern, c.dc->state.stretchMode == HALFTONE
                                              ? CAIRO_FILTER_GOOD
                                              : CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        PixelSet set = c.pixels();
        set.addBox(l, t, l + destWidth, t + destHeight);
        Region region;
        set.into(&region);
        pixman_region32_intersect(&region.r, &region.r, &c.limit.r);
        if (pixman_region32_not_empty(&region.r)) {
            // The pattern maps device pixels of the stretched copy back into the source image.
            const pixman_box32_t e = *pixman_region32_extents(&region.r);
            cairo_surface_t* stage =
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, e.x2 - e.x1, e.y2 - e.y1);
            cairo_t* cr = cairo_create(stage);
            cairo_matrix_t m;
            cairo_matrix_init(&m, kx, 0, 0, ky, (e.x1 - l) * kx + xSource, (e.y1 - t) * ky + top);
            cairo_pattern_set_matrix(pattern, &m);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
            cairo_destroy(cr);
            copyImage(c, stage, 0, 0, e.x1, e.y1, e.x2, e.y2);
            cairo_surface_destroy(stage);
        }
        cairo_pattern_destroy(pattern);
    }
    cairo_surface_destroy(image);
    return sourceHeight;
}
