// Playing enhanced metafiles: every record of a walked metafile is replayed through the layer's own
// GDI calls, with the metafile's mapping (map mode, window and viewport, world transform) and the
// picture frame's placement in the target rectangle folded into one affine map applied here, so
// the DC sees device-ready coordinates. Each record's fields are checked against its size before
// use; a record that disagrees with its size ends the play. Records the layer has no counterpart
// for are skipped and counted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "plat/dib.h"
#include "plat/emf.h"
#include "plat/font.h"
#include "plat/gdi_internal.h"
#include "plat/gdiplus.h"

namespace plat {
namespace {

// Set from the player's own count when a play ends. PlayEnhMetaFile clears it on entry, so a call
// that fails early reports 0 and not the count of the play before.
long gLastSkipped = 0;

using i64 = std::int64_t;

// Builds the value byte by byte, so `p` needs no alignment and the host's byte order does not
// matter. The caller must have checked that four bytes are there.
std::uint32_t rd32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t rdI32(const BYTE* p) {
    return std::int32_t(rd32(p));
}
// The pair is joined as unsigned first, and the last cast brings the sign back: bytes FF FF read
// as -1, bytes 00 80 as -32768.
std::int16_t rdI16(const BYTE* p) {
    return std::int16_t(std::uint16_t(p[0] | p[1] << 8));
}
// Copies the bit pattern instead of converting the number. The result can be a NaN or an infinity,
// which is why the world transform records test their values before use.
float rdF32(const BYTE* p) {
    const std::uint32_t x = rd32(p);
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// Record types the player knows.
enum : DWORD {
    // The numbers are the record types stored in the file. Header, comment, alpha blend and end
    // record have their constants in emf.h; a type in neither list reaches the default branch of
    // playRecord and counts as skipped.
    kPolygon = 3,
    kPolyline = 4,
    kPolylineTo = 6,
    kSetWindowExt = 9,
    kSetWindowOrg = 10,
    kSetViewportExt = 11,
    kSetViewportOrg = 12,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetRop2 = 20,
    kSetStretchMode = 21,
    kSetTextColor = 24,
    kMoveTo = 27,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrush = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kLineTo = 54,
    kBitBlt = 76,
    kStretchBlt = 77,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kCreateFont = 82,
    kExtTextOutW = 84,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kExtCreatePen = 95,
};

// x' = a x + b y + c, y' = d x + e y + f.
struct Affine {
    // The defaults are the identity map, so a fresh PlayState has a world transform that changes
    // nothing.
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};
// The map that applies `first`, then `then`.
Affine Compose(const Affine& first, const Affine& then) {
    // The order matters. With `first` moving x by 5 and `then` doubling it, c becomes 2 * 5 + 0 =
    // 10, so x = 1 maps to 12; the other way round it would map to 7.
    return {
        then.a * first.a + then.b * first.d,          then.a * first.b + then.b * first.e,
        then.a * first.c + then.b * first.f + then.c, then.d * first.a + then.e * first.d,
        then.d * first.b + then.e * first.e,          then.d * first.c + then.e * first.f + then.f};
}

// What the player tracks beside the DC, saved and restored with it.
struct PlayState {
    // Kept here and not set on the DC, because the player applies the mapping itself and hands
    // over finished coordinates.
    int mapMode = 1;  // MM_TEXT
    // The origins count in every map mode, the extents just in modes 7 and 8 (see pageMap). The
    // records that set extents refuse zero.
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
    double vpOrgX = 0, vpOrgY = 0, vpExtX = 1, vpExtY = 1;
    Affine world;
    // A null pen is noted here while the DC goes on holding its former pen, so drawing code has to
    // test this flag before it draws a line.
    bool nullPen = false;
    bool nullBrush = false;
    // Needed beside the DC's brush because closedShape makes an outline pen of this colour when
    // the pen is null.
    COLORREF brushColor = RGB(255, 255, 255);
    COLORREF penColor = 0;
    double fontHeight = 0;  // logical height of the selected font (0: the DC's own)
};

// An object the metafile made: the layer's handle and what the player needs to know of it.
struct Slot {
    // Owned by the slot until freeSlot moves it to Player::made. Stays null for null pens, null
    // brushes and fonts.
    HGDIOBJ handle = nullptr;
    // 0 marks a free slot, which `select` refuses.
    DWORD kind = 0;  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT
    // For pens and brushes: selecting it means nothing is painted with it. For fonts it marks a
    // filled slot that has no handle yet, so that `select` accepts it.
    bool null = false;
    COLORREF color = 0;
    INT width = 0;    // pens: logical width
    LOGFONTW font{};  // fonts: as the metafile gave it
};

constexpr int kMaxHandles = 65536;
// 4194304. Coordinates below this in magnitude fit a LONG, and the difference of two of them does
// too, so widths and heights can be taken in 32 bits.
constexpr i64 kCoordLimit = i64(1) << 22;

// The state of one play. `st` and `saved` shadow the DC's state and its save stack and must change
// in step with them; `slots` and `made` own the objects the play creates, until PlayEnhMetaFile
// deletes them after restoring the DC.
struct Player {
    HDC dc = nullptr;
    Affine frameMap;  // reference device units to target logical units
    // Pixels per millimetre of the reference device, used by the metric map modes. They stay 1
    // when the header's device sizes are not positive.
    double devPerMmX = 1, devPerMmY = 1;
    PlayState st;
    // One entry for each save the metafile itself made. The save PlayEnhMetaFile makes around the
    // play is not in it, so a restore record cannot pop the caller's state.
    std::vector<PlayState> saved;
    // Indexed by the object numbers of the records. Entry 0 is never used for an object.
    std::vector<Slot> slots;
    // Also holds the fonts made at selection and the handles of freed slots. Deletion waits for
    // the end of the play, since a saved DC state may refer to them.
    std::vector<HGDIOBJ> made;  // stock replacements the player created
    long skipped = 0;

    // Maps page units to reference device units: x' = (x - window origin) * scale + viewport
    // origin. The scale depends on the map mode, and both origins apply in each of them.
    Affine pageMap() const {
        double sx = 1, sy = 1;
        switch (st.mapMode) {
            case 1:  // MM_TEXT
                break;
            case 2:    // MM_LOMETRIC, 0.1 mm
            case 3:    // MM_HIMETRIC, 0.01 mm
            case 4:    // MM_LOENGLISH, 0.01 inch
            case 5:    // MM_HIENGLISH, 0.001 inch
            case 6: {  // MM_TWIPS
                // Millimetres per logical unit, indexed by map mode minus 2. For twips, 1440 units
                // times 25.4 / 1440 give 25.4 mm, one inch.
                static constexpr double mm[] = {0.1, 0.01, 0.254, 0.0254, 25.4 / 1440};
                sx = devPerMmX * mm[st.mapMode - 2];
                // Negative because y grows upwards in these modes and downwards on the device.
                sy = -devPerMmY * mm[st.mapMode - 2];
                break;
            }
            case 7:  // MM_ISOTROPIC: the smaller scale on both axes, signs kept
            case 8:  // MM_ANISOTROPIC
                // A zero extent gives scale 0 instead of a division by zero.
                sx = st.winExtX ? st.vpExtX / st.winExtX : 0;
                sy = st.winExtY ? st.vpExtY / st.winExtY : 0;
                if (st.mapMode == 7) {
                    // With scales 2 and -3 both axes get magnitude 2 and keep their directions: 2
                    // and -2.
                    const double m = std::min(std::fabs(sx), std::fabs(sy));
                    sx = std::copysign(m, sx);
                    sy = std::copysign(m, sy);
                }
                break;
        }
        // The origins are folded into the constant terms. With scale 2, window origin 100 and
        // viewport origin 10, the term is 10 - 200 = -190, so x = 100 lands on 10.
        return {sx, 0, st.vpOrgX - st.winOrgX * sx, 0, sy, st.vpOrgY - st.winOrgY * sy};
    }
    // Logical coordinates of the metafile to target coordinates.
    Affine full() const { return Compose(Compose(st.world, pageMap()), frameMap); }

    static bool place(double x, double y, const Affine& m, POINT* out) {
        // Rounds to the nearest integer with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
        // One rule for both signs keeps neighbouring shapes joined across zero.
        const double px = std::floor(m.a * x + m.b * y + m.c + 0.5);
        const double py = std::floor(m.d * x + m.e * y + m.f + 0.5);
        // Written as a negated "less than" so that a NaN fails too, as any comparison with it is
        // false. The test must come before the casts, because converting an out-of-range double to
        // LONG is undefined. On failure `out` stays as it was.
        if (!(std::fabs(px) < double(kCoordLimit)) || !(std::fabs(py) < double(kCoordLimit)))
            return false;
        *out = {LONG(px), LONG(py)};
        return true;
    }
    // True for scaling, mirroring and shifting. A quarter turn fails, since it swaps the axes
    // through b and d.
    static bool axisAligned(const Affine& m) { return m.b == 0 && m.d == 0; }
    // Length scale of the map (for pen widths and font heights).
    static double lengthScale(const Affine& m) {
        // The square root of the area factor: scales of 2 and 8 give 4, and rotation does not
        // change it. Pens and fonts thus get one size even when the axes differ.
        const double s = std::sqrt(std::fabs(m.a * m.e - m.b * m.d));
        // An overflowed map gives 0 and a huge one is capped, so callers can round the product to
        // an integer.
        return std::isfinite(s) ? std::min(s, 1e6) : 0;
    }

    void skip() { ++skipped; }
};

// Fixed sizes of the records, type and size words included.
bool sized(const EmfRecord& r, size_t need) {
    return r.bytes.size() >= need;
}
// An area of `count` bytes at `offset` inside the record (64-bit arithmetic).
bool inside(const EmfRecord& r, std::uint64_t offset, std::uint64_t count) {
    // Subtracts from the size instead of adding offset and count, so the sum cannot wrap. The
    // first test keeps the subtraction from going below zero.
    return offset <= r.bytes.size() && count <= r.bytes.size() - offset;
}

// Draws a closed shape: with a null pen the outline takes the brush's colour (a shape without
// either paints nothing).
template <class Fn>
void closedShape(Player& p, Fn draw) {
    if (p.st.nullPen && p.st.nullBrush) return;
    HPEN edge = nullptr;
    HGDIOBJ oldPen = nullptr;
    // The DC still holds the pen from before the null pen was selected, so a temporary one has to
    // take its place while the shape is drawn.
    if (p.st.nullPen) {
        edge = CreatePen(PS_SOLID, 0, p.st.brushColor);
        if (!edge) return;
        oldPen = SelectObject(p.dc, edge);
    }
    draw();
    if (edge) {
        // The temporary pen must leave the DC before it is deleted.
        SelectObject(p.dc, oldPen);
        DeleteObject(edge);
    }
}

// Reads `n` points, 4 bytes each in the short form and 8 otherwise, and maps them. The caller must
// have checked that they lie inside the record; that check also bounds the allocation. On false
// `out` is filled in part and must not be drawn.
bool polyPoints(Player& p, const BYTE* pts, std::uint64_t n, bool shortForm,
                std::vector<POINT>* out) {
    // Taken once, as the map cannot change within a record.
    const Affine m = p.full();
    out->resize(size_t(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        double x, y;
        if (shortForm) {
            x = rdI16(pts + 4 * i);
            y = rdI16(pts + 4 * i + 2);
        } else {
            x = rdI32(pts + 8 * i);
            y = rdI32(pts + 8 * i + 4);
        }
        if (!Player::place(x, y, m, &(*out)[size_t(i)])) return false;
    }
    return true;
}

void polyline(Player& p, const std::vector<POINT>& pts, bool fromCurrent) {
    if (pts.empty() || p.st.nullPen) {
        // A null pen draws nothing, yet the current position still moves to the last point, so a
        // following line-to record starts there.
        if (!pts.empty()) MoveToEx(p.dc, pts.back().x, pts.back().y, nullptr);
        return;
    }
    size_t i = 0;
    // A polyline with its own start moves to the first point and draws from the second on. With
    // `fromCurrent` the first point is already the end of a line.
    if (!fromCurrent) MoveToEx(p.dc, pts[i].x, pts[i].y, nullptr), ++i;
    for (; i < pts.size(); ++i) LineTo(p.dc, pts[i].x, pts[i].y);
}

// Polygon, polyline and polyline-to records, 16- or 32-bit points.
bool playPoly(Player& p, const EmfRecord& r, bool shortForm, int shape) {
    // `shape` is 0 for a polygon, 1 for a polyline and 2 for a polyline-to. The 28 bytes are type
    // and size (8), the bounds (16) and the point count (4); the points follow.
    if (!sized(r, 28)) return false;
    // Held in 64 bits so that the count times 8 cannot wrap in the next test.
    const std::uint64_t n = rd32(r.bytes.data() + 24);
    if (!inside(r, 28, n * (shortForm ? 4 : 8))) return false;
    std::vector<POINT> pts;
    if (!polyPoints(p, r.bytes.data() + 28, n, shortForm, &pts)) {
        // A point beyond the coordinate range is no disagreement with the record's size, so just
        // this record is dropped and the play goes on.
        p.skip();
        return true;
    }
    if (shape == 0) {
        if (pts.size() >= 2) closedShape(p, [&] { Polygon(p.dc, pts.data(), INT(pts.size())); });
    } else {
        polyline(p, pts, shape == 2);
    }
    return true;
}

// After the bounds come the number of figures, the total of points, one count per figure and then
// the 16-bit points of all figures in a row. With figures of 3 and 4 points the counts take bytes
// 32 to 39 and the points bytes 40 to 67.
bool playPolyPoly(Player& p, const EmfRecord& r, bool polygon) {
    if (!sized(r, 32)) return false;
    const BYTE* b = r.bytes.data();
    const std::uint64_t polys = rd32(b + 24), total = rd32(b + 28);
    if (!inside(r, 32, polys * 4) || !inside(r, 32 + polys * 4, total * 4)) return false;
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < polys; ++i) sum += rd32(b + 32 + 4 * i);
    // The counts must add up to the total, or the slices cut below would run past the end of
    // `pts`.
    if (sum != total) return false;
    std::vector<POINT> pts;
    // The points are mapped before anything is drawn, so a record with one bad point leaves no
    // partial picture.
    if (!polyPoints(p, b + 32 + polys * 4, total, true, &pts)) {
        p.skip();
        return true;
    }
    size_t at = 0;
    for (std::uint64_t i = 0; i < polys; ++i) {
        const size_t n = rd32(b + 32 + 4 * i);
        // `at` is where this figure starts in the shared array. A figure without points gives an
        // empty slice, which both branches below pass over.
        std::vector<POINT> one(pts.begin() + long(at), pts.begin() + long(at + n));
        at += n;
        if (polygon) {
            if (one.size() >= 2)
                closedShape(p, [&] { Polygon(p.dc, one.data(), INT(one.size())); });
        } else {
            polyline(p, one, false);
        }
    }
    return true;
}

// Rectangles and ellipses: GDI's own calls when the map keeps axes, polygons otherwise.
bool playBox(Player& p, const EmfRecord& r, bool ellipse) {
    if (!sized(r, 24)) return false;
    const BYTE* b = r.bytes.data();
    // Doubles, so the sums and differences of corners below cannot overflow as 32-bit integers
    // would.
    const double l = rdI32(b + 8), t = rdI32(b + 12), rt = rdI32(b + 16), bt = rdI32(b + 20);
    const Affine m = p.full();
    if (Player::axisAligned(m)) {
        POINT p0, p1;
        if (!Player::place(l, t, m, &p0) || !Player::place(rt, bt, m, &p1)) {
            p.skip();
            return true;
        }
        closedShape(p, [&] {
            // A mirroring map swaps the corners, for example in the metric modes where y points
            // up, so they are put in order before the call.
            if (ellipse)
                Ellipse(p.dc, std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
                        std::max(p0.y, p1.y));
            else
                Rectangle(p.dc, std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x),
                          std::max(p0.y, p1.y));
        });
        return true;
    }
    std::vector<POINT> pts;
    // An ellipse is approximated by 64 points on its rim, a rectangle by its four corners.
    const int n = ellipse ? 64 : 4;
    for (int i = 0; i < n; ++i) {
        double x, y;
        if (ellipse) {
            const double a = 2 * std::numbers::pi * i / n;
            // The centre plus half the width times the cosine; a full turn is split evenly into
            // `n` steps. The points are mapped after this, so rotation and shear come out right.
            x = (l + rt) / 2 + (rt - l) / 2 * std::cos(a);
            y = (t + bt) / 2 + (bt - t) / 2 * std::sin(a);
        } else {
            // Walks round the box: left top, right top, right bottom, left bottom.
            x = i == 1 || i == 2 ? rt : l;
            y = i >= 2 ? bt : t;
        }
        POINT q;
        if (!Player::place(x, y, m, &q)) {
            p.skip();
            return true;
        }
        pts.push_back(q);
    }
    closedShape(p, [&] { Polygon(p.dc, pts.data(), INT(pts.size())); });
    return true;
}

// The destination rectangle of a raster record, when the map keeps axes and the size is positive.
bool destBox(Player& p, double x, double y, double w, double h, RECT* out) {
    const Affine m = p.full();
    POINT p0, p1;
    // Both corners are mapped and rounded, not the size, so images that touch in the metafile also
    // touch in the target.
    if (!Player::axisAligned(m) || !Player::place(x, y, m, &p0) ||
        !Player::place(x + w, y + h, m, &p1))
        return false;
    *out = {p0.x, p0.y, p1.x, p1.y};
    // False for a mirrored box and for one that rounds to no pixels, such as width 10 at a scale
    // of 0.04 starting at 0. The callers then count the record as skipped.
    return p1.x > p0.x && p1.y > p0.y;
}

// Composites premultiplied 32-bit rows (or opaque decoded ones) over the DC's target.
void blend(Player& p, const DibLayout& dib, std::span<const BYTE> info, std::span<const BYTE> bits,
           int sx, int sy, int sw, int sh, const RECT& box, int constantAlpha, bool srcAlpha) {
    // Paints on the DC's target surface through cairo and not through a GDI call, so clipping, the
    // offset into the surface and invalidation are all handled here.
    gdi::DcRec* dc = gdi::FindDc(p.dc);
    gdi::Target t;
    if (!dc || !gdi::TargetOf(dc, &t) || !t.image) {
        p.skip();
        return;
    }
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dib.width, dib.height);
    if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
        // cairo returns an error surface instead of null, and that object has to be destroyed as
        // well.
        cairo_surface_destroy(src);
        p.skip();
        return;
    }
    // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards;
    // without the pair it could work from stale contents.
    cairo_surface_flush(src);
    BYTE* data = cairo_image_surface_get_data(src);
    const size_t stride = size_t(cairo_image_surface_get_stride(src));
    if (dib.bitCount == 32 && dib.compression == BI_RGB && srcAlpha) {
        for (INT y = 0; y < dib.height; ++y) {
            // Bottom-up bitmaps store the last row first: with height 3, output row 0 comes from
            // stored row 2.
            const INT stored = dib.topDown ? y : dib.height - 1 - y;
            const BYTE* in = bits.data() + size_t(stored) * size_t(dib.stride);
            auto* out = reinterpret_cast<std::uint32_t*>(data + size_t(y) * stride);
            for (INT x = 0; x < dib.width; ++x) {
                const std::uint32_t v = rd32(in + 4 * x);
                const std::uint32_t a = v >> 24;
                // Premultiplied input: no channel may exceed the alpha.
                const std::uint32_t r = std::min(v >> 16 & 0xFF, a), g = std::min(v >> 8 & 0xFF, a),
                                    bl = std::min(v & 0xFF, a);
                // With alpha 0x40 a red of 0x80 is stored as 0x40. A channel above its alpha is
                // not a valid premultiplied pixel and would come out too bright.
                out[x] = a << 24 | r << 16 | g << 8 | bl;
            }
        }
    } else {
        // The last argument is the row length in pixels, hence the division by 4.
        DibDecode(dib, info, bits, reinterpret_cast<DWORD*>(data), stride / 4);
    }
    cairo_surface_mark_dirty(src);

    gdi::Region limit;
    i64 dx = 0, dy = 0;
    gdi::DrawLimit(dc, t, &limit, &dx, &dy);
    // `dx` and `dy` carry the box from the DC's coordinates to those of the target surface, in
    // which `limit` is expressed.
    const i64 l = box.left + dx, tp = box.top + dy, w = box.right - box.left,
              h = box.bottom - box.top;
    gdi::Region area;
    gdi::RegionSetBox(&area.r, l, tp, l + w, tp + h);
    pixman_region32_intersect(&area.r, &area.r, &limit.r);
    // When nothing of the box is visible, there is no painting and no invalidation.
    if (pixman_region32_not_empty(&area.r)) {
        cairo_surface_flush(t.image);
        cairo_t* cr = cairo_create(t.image);
        int n = 0;
        const pixman_box32_t* rects = pixman_region32_rectangles(&area.r, &n);
        for (int i = 0; i < n; ++i)
            cairo_rectangle(cr, rects[i].x1, rects[i].y1, rects[i].x2 - rects[i].x1,
                            rects[i].y2 - rects[i].y1);
        // The clip is set while the context still has its identity transform, because the
        // rectangles are in surface pixels.
        cairo_clip(cr);
        // From here one user unit is one source pixel: a source 16 wide in a box 32 wide gives a
        // scale of 2. The source offset below puts pixel (sx, sy) on the box's corner.
        cairo_translate(cr, double(l), double(tp));
        cairo_scale(cr, double(w) / sw, double(h) / sh);
        cairo_set_source_surface(cr, src, -sx, -sy);
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 w == sw && h == sh ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        // Without this, bilinear filtering would mix transparent pixels from outside the bitmap
        // into its edges.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // 255 maps to 1.0, which leaves the source as it is.
        cairo_paint_with_alpha(cr, constantAlpha / 255.0);
        cairo_destroy(cr);
        cairo_surface_mark_dirty(t.image);
        if (t.host) {
            const pixman_box32_t* e = pixman_region32_extents(&area.r);
            // The host is told the bounding box of what was painted, which can be larger than the
            // visible pieces.
            t.host->Invalidate(RECT{e->x1, e->y1, e->x2, e->y2});
        }
    }
    cairo_surface_destroy(src);
}

// The bitmap parts of a raster record: offsets and sizes of its header and bits, each checked
// against the record; false ends the play.
bool bitmapParts(const EmfRecord& r, size_t at, std::span<const BYTE>* info,
                 std::span<const BYTE>* bits) {
    // `at` is the position of the four words: header offset, header size, bits offset, bits size.
    // The caller must have checked that the record reaches at least 16 bytes past it. Two zero
    // sizes pass and give empty spans, which playBlt takes as "no source".
    const BYTE* b = r.bytes.data();
    const std::uint64_t offBmi = rd32(b + at), cbBmi = rd32(b + at + 4), offBits = rd32(b + at + 8),
                        cbBits = rd32(b + at + 12);
    if (!inside(r, offBmi, cbBmi) || !inside(r, offBits, cbBits)) return false;
    *info = r.bytes.subspan(size_t(offBmi), size_t(cbBmi));
    *bits = r.bytes.subspan(size_t(offBits), size_t(cbBits));
    return true;
}

// The destination lies at bytes 24 to 39, the blend function at 40 to 43, the source origin at 44
// and the source size at 100.
bool playAlphaBlend(Player& p, const EmfRecord& r) {
    if (!sized(r, 108)) return false;
    const BYTE* b = r.bytes.data();
    std::span<const BYTE> info, bits;
    if (!bitmapParts(r, 84, &info, &bits)) return false;
    const int xSrc = rdI32(b + 44), ySrc = rdI32(b + 48), cxSrc = rdI32(b + 100),
              cySrc = rdI32(b + 104);
    DibLayout dib;
    RECT box;
    // The order counts: `dib` must be parsed before its fields are used, and the length of the
    // bits is checked before `blend` reads rows from them. Byte 40 is the blend operation, of
    // which just 0, source over, is played. The 64-bit sums keep a huge origin plus size from
    // wrapping past the width test.
    if (DibParseInfo(info, &dib) != DibStatus::Ok || bits.size() < dib.bitsSize || b[40] != 0 ||
        xSrc < 0 || ySrc < 0 || cxSrc <= 0 || cySrc <= 0 || i64(xSrc) + cxSrc > dib.width ||
        i64(ySrc) + cySrc > dib.height ||
        !destBox(p, rdI32(b + 24), rdI32(b + 28), rdI32(b + 32), rdI32(b + 36), &box)) {
        p.skip();
        return true;
    }
    // ySrc counts from the top of the picture as drawn.
    blend(p, dib, info, bits, xSrc, ySrc, cxSrc, cySrc, box, b[42], (b[43] & 1) != 0);
    return true;
}

// Draws a DIB stretched into a destination box through StretchDIBits (SRCCOPY only).
void stretchDib(Player& p, const RECT& box, int xSrc, int ySrc, int cxSrc, int cySrc,
                std::span<const BYTE> info, std::span<const BYTE> bits, UINT usage, DWORD rop) {
    // A raster operation other than SRCCOPY counts as skipped without a call, and so does a call
    // that returns 0.
    if (rop != SRCCOPY ||
        !StretchDIBits(p.dc, box.left, box.top, box.right - box.left, box.bottom - box.top, xSrc,
                       ySrc, cxSrc, cySrc, bits, info, usage, rop))
        p.skip();
}

bool playStretchDiBits(Player& p, const EmfRecord& r) {
    if (!sized(r, 80)) return false;
    const BYTE* b = r.bytes.data();
    std::span<const BYTE> info, bits;
    if (!bitmapParts(r, 48, &info, &bits)) return false;
    RECT box;
    // The destination size sits at the end of the fixed part, after the source rectangle and the
    // bitmap words, apart from its origin at byte 24.
    if (!destBox(p, rdI32(b + 24), rdI32(b + 28), rdI32(b + 72), rdI32(b + 76), &box)) {
        p.skip();
        return true;
    }
    stretchDib(p, box, rdI32(b + 32), rdI32(b + 36), rdI32(b + 40), rdI32(b + 44), info, bits,
               rd32(b + 64), rd32(b + 68));
    return true;
}

// The record holds one size, used here for both source and destination. The destination goes
// through the map, so the bitmap scales with the picture.
bool playSetDiBits(Player& p, const EmfRecord& r) {
    if (!sized(r, 76)) return false;
    const BYTE* b = r.bytes.data();
    std::span<const BYTE> info, bits;
    if (!bitmapParts(r, 48, &info, &bits)) return false;
    const int cx = rdI32(b + 40), cy = rdI32(b + 44);
    DibLayout dib;
    RECT box;
    // Only whole bitmaps in one band.
    if (DibParseInfo(info, &dib) != DibStatus::Ok || rd32(b + 68) != 0 ||
        i64(rd32(b + 72)) < dib.height || !destBox(p, rdI32(b + 24), rdI32(b + 28), cx, cy, &box)) {
        p.skip();
        return true;
    }
    stretchDib(p, box, rdI32(b + 32), rdI32(b + 36), cx, cy, info, bits, rd32(b + 64), SRCCOPY);
    return true;
}

// The stretch form is 8 bytes longer: the source width and height at bytes 100 and 104. In the
// plain form the source size equals the destination size in logical units.
bool playBlt(Player& p, const EmfRecord& r, bool stretch) {
    if (!sized(r, stretch ? 108 : 100)) return false;
    const BYTE* b = r.bytes.data();
    std::span<const BYTE> info, bits;
    if (!bitmapParts(r, 84, &info, &bits)) return false;
    const int cx = rdI32(b + 32), cy = rdI32(b + 36);
    const DWORD rop = rd32(b + 40);
    RECT box;
    if (!destBox(p, rdI32(b + 24), rdI32(b + 28), cx, cy, &box)) {
        p.skip();
        return true;
    }
    if (info.empty()) {
        // No source bitmap: a pattern fill with the current brush.
        if (rop != PATCOPY || p.st.nullBrush ||
            !PatBlt(p.dc, box.left, box.top, box.right - box.left, box.bottom - box.top, rop))
            p.skip();
        return true;
    }
    const int cxSrc = stretch ? rdI32(b + 100) : cx, cySrc = stretch ? rdI32(b + 104) : cy;
    stretchDib(p, box, rdI32(b + 44), rdI32(b + 48), cxSrc, cySrc, info, bits, rd32(b + 80), rop);
    return true;
}

// Reads the reference point at byte 36, the length at 44 and the string's offset at 48, which
// counts from the start of the record. Spacing comes from TextOutW and the DC's font.
bool playText(Player& p, const EmfRecord& r) {
    if (!sized(r, 76)) return false;
    const BYTE* b = r.bytes.data();
    const std::uint64_t n = rd32(b + 44), off = rd32(b + 48);
    // The length counts 16-bit units, so it is doubled, in 64 bits. Passing this test also bounds
    // the buffer allocated below.
    if (!inside(r, off, 2 * n)) return false;
    POINT at;
    if (!Player::place(rdI32(b + 36), rdI32(b + 40), p.full(), &at)) {
        p.skip();
        return true;
    }
    std::vector<WCHAR> text(static_cast<size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i)
        text[size_t(i)] = WCHAR(b[off + 2 * i] | b[off + 2 * i + 1] << 8);
    // An empty string draws nothing and does not count as skipped.
    if (n && !TextOutW(p.dc, at.x, at.y, text.data(), INT(n))) p.skip();
    return true;
}

// Index 0 stands for the metafile itself and is refused, like an index at or past the header's
// handle count. Callers count null as a skipped record.
Slot* slotAt(Player& p, std::uint32_t index) {
    return index > 0 && index < p.slots.size() ? &p.slots[index] : nullptr;
}

// Empties a slot. The DC must not draw with an object the metafile deleted, so the default takes
// its place; the object itself is deleted after the play, as a saved state may still hold it.
void freeSlot(Player& p, Slot* s) {
    if (s->handle) {
        // A slot with a handle holds a pen or a brush, as fonts are made by `select` and go
        // straight to `made`. So these two kinds are enough here.
        if (GetCurrentObject(p.dc, s->kind) == s->handle) {
            if (s->kind == OBJ_PEN) SelectObject(p.dc, GetStockObject(BLACK_PEN));
            if (s->kind == OBJ_BRUSH) SelectObject(p.dc, GetStockObject(NULL_BRUSH));
        }
        // Moving the handle to `made` and clearing the slot leaves it with one owner, so the
        // clean-up after the play deletes it once.
        p.made.push_back(s->handle);
    }
    *s = Slot{};
}

// A stock object the layer lacks is made once per play and kept in `made`.
HGDIOBJ stockObject(Player& p, DWORD index, Slot* info) {
    // Indexes 0 to 5 are brushes and 6 to 8 are pens. Higher ones, such as stock fonts, get kind
    // 0, which `select` counts as skipped.
    info->kind = index >= 6 && index <= 8 ? OBJ_PEN : index <= 5 ? OBJ_BRUSH : 0;
    static constexpr COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                           RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
    if (index == NULL_BRUSH || index == 8 /* NULL_PEN */) {
        info->null = true;
        // For the null pen no handle is returned: the DC keeps its pen and the flag in PlayState
        // does the work. The null brush is a real stock object that goes into the DC.
        return info->kind == OBJ_PEN ? nullptr : GetStockObject(NULL_BRUSH);
    }
    if (index == BLACK_PEN) return GetStockObject(BLACK_PEN);
    HGDIOBJ made = nullptr;
    if (index == 6) {
        info->color = RGB(255, 255, 255);
        made = CreatePen(PS_SOLID, 0, info->color);
    } else if (index <= 4) {
        info->color = brushes[index];
        made = CreateSolidBrush(info->color);
    }
    // A new object is made at each selection of such an index; `made` keeps them until the play
    // has ended.
    if (made) p.made.push_back(made);
    return made;
}

void select(Player& p, std::uint32_t index) {
    Slot stock{};
    const Slot* s = nullptr;
    HGDIOBJ handle = nullptr;
    // The top bit marks a stock object, with the index in the lower 31 bits. Otherwise the value
    // is an index into `slots`.
    if (index & 0x80000000u) {
        handle = stockObject(p, index & 0x7FFFFFFFu, &stock);
        s = &stock;
    } else if (Slot* slot = slotAt(p, index); slot && (slot->handle || slot->null)) {
        handle = slot->handle;
        s = slot;
    }
    if (!s || s->kind == 0) {
        p.skip();
        return;
    }
    if (s->kind == OBJ_PEN) {
        // The flag and colour are updated even without a handle, so a null pen takes effect though
        // the DC is not touched.
        p.st.nullPen = s->null;
        p.st.penColor = s->color;
        if (handle) SelectObject(p.dc, handle);
    } else if (s->kind == OBJ_BRUSH) {
        p.st.nullBrush = s->null;
        p.st.brushColor = s->color;
        if (handle) SelectObject(p.dc, handle);
    } else if (s->kind == OBJ_FONT) {
        // Fonts are made at selection, at the height the current map gives.
        LOGFONTW lf = s->font;
        // Clamped before rounding so the result fits a LONG. The sign survives, which matters
        // because negative and positive heights mean different measures: -20 at a scale of 1.5
        // becomes -30.
        auto scaled = [&](LONG v) {
            return LONG(
                std::lround(std::clamp(v * Player::lengthScale(p.full()), -4096.0, 4096.0)));
        };
        lf.lfHeight = scaled(lf.lfHeight);
        lf.lfWidth = scaled(lf.lfWidth);
        // If the font cannot be made, the DC keeps the one it has.
        if (HFONT f = CreateFontIndirectW(&lf)) {
            SelectObject(p.dc, f);
            p.made.push_back(f);
        }
    }
}

// A pen of the record's style: solid pens only, widths in logical units scaled by the map.
void createPen(Player& p, std::uint32_t index, std::uint32_t style, std::int64_t width,
               COLORREF color) {
    Slot* s = slotAt(p, index);
    if (!s) return p.skip();
    // A record may reuse an index that is still taken, so the old object is released first.
    freeSlot(p, s);
    s->kind = OBJ_PEN;
    s->color = color & 0xFFFFFF;
    // The low four bits hold the line style; the higher ones carry caps, joins and the pen type,
    // which are ignored here.
    if ((style & 0xF) == 5 /* PS_NULL */) {
        s->null = true;
        return;
    }
    // Counted although the pen is still made, so the skipped total also includes records played in
    // a simplified form.
    if ((style & 0xF) != PS_SOLID) p.skip();  // drawn solid
    const double w =
        double(std::clamp<std::int64_t>(width, 0, 1 << 16)) * Player::lengthScale(p.full());
    // The width is fixed by the map in force now, unlike a font's size, which is taken at
    // selection. A width of 10 at a scale of 0.25 gives 2.5 and rounds to 3; 0 stays 0.
    s->handle = CreatePen(PS_SOLID, INT(std::lround(std::min(w, 4096.0))), s->color);
    // Frees the slot again, so a later selection is counted as skipped instead of passing a null
    // handle on.
    if (!s->handle) *s = Slot{};
}

// One record; false ends the play.
bool playRecord(Player& p, const EmfRecord& r) {
    // False is kept for a record too short for its fields. Values that cannot be played are
    // counted by `skip` and return true, so the rest of the picture still appears.
    const BYTE* b = r.bytes.data();
    switch (r.type) {
        case EMR_HEADER:
        case EMR_GDICOMMENT:
            return true;
        case kSetMapMode:
            if (!sized(r, 12)) return false;
            if (rd32(b + 8) >= 1 && rd32(b + 8) <= 8)
                p.st.mapMode = int(rd32(b + 8));
            else
                p.skip();
            return true;
        case kSetWindowExt:
        case kSetWindowOrg:
        case kSetViewportExt:
        case kSetViewportOrg: {
            if (!sized(r, 16)) return false;
            const double x = rdI32(b + 8), y = rdI32(b + 12);
            if (r.type == kSetWindowExt || r.type == kSetViewportExt) {
                // Zero would give a scale of 0 or a division by zero in pageMap, so the old
                // extents stay.
                if (x == 0 || y == 0) return p.skip(), true;
                (r.type == kSetWindowExt ? p.st.winExtX : p.st.vpExtX) = x;
                (r.type == kSetWindowExt ? p.st.winExtY : p.st.vpExtY) = y;
            } else {
                (r.type == kSetWindowOrg ? p.st.winOrgX : p.st.vpOrgX) = x;
                (r.type == kSetWindowOrg ? p.st.winOrgY : p.st.vpOrgY) = y;
            }
            return true;
        }
        case kSetWorldTransform:
        case kModifyWorldTransform: {
            if (!sized(r, r.type == kSetWorldTransform ? 32 : 36)) return false;
            // The file stores the matrix as M11, M12, M21, M22, Dx, Dy, while Affine lists the
            // terms of x' first. Hence the jumps: a, b, c come from bytes 8, 16, 24 and d, e, f
            // from 12, 20, 28.
            const Affine x{rdF32(b + 8),  rdF32(b + 16), rdF32(b + 24),
                           rdF32(b + 12), rdF32(b + 20), rdF32(b + 28)};
            // A NaN or an infinity taken into the world transform would spread through every later
            // Compose and make each point after it fail.
            for (double v : {x.a, x.b, x.c, x.d, x.e, x.f})
                if (!std::isfinite(v)) return p.skip(), true;
            // A set record carries no mode word and is treated as mode 4, replace.
            const std::uint32_t mode = r.type == kSetWorldTransform ? 4 : rd32(b + 32);
            if (mode == 1)
                p.st.world = Affine{};
            else if (mode == 2)
                p.st.world = Compose(x, p.st.world);  // the new transform applies first
            else if (mode == 3)
                p.st.world = Compose(p.st.world, x);
            else if (mode == 4)
                p.st.world = x;
            else
                p.skip();
            return true;
        }
        case kSaveDc:
            // Pushed just when the DC really saved, so that `saved` and the DC's stack keep the
            // same depth.
            if (SaveDC(p.dc)) p.saved.push_back(p.st);
            return true;
        case kRestoreDc: {
            if (!sized(r, 12)) return false;
            const std::int32_t rel = rdI32(b + 8);
            // Only relative levels are accepted, and no more than the metafile has saved. Negating
            // in 64 bits keeps the smallest 32-bit value from overflowing.
            if (rel >= 0 || -i64(rel) > i64(p.saved.size())) return p.skip(), true;
            RestoreDC(p.dc, INT(rel));
            // With three saved states and -2, entry 1 becomes current and one entry remains. It
            // must be copied before the resize destroys it.
            p.st = p.saved[p.saved.size() - size_t(-i64(rel))];
            p.saved.resize(p.saved.size() - size_t(-i64(rel)));
            return true;
        }
        case kCreatePen:
            if (!sized(r, 28)) return false;
            createPen(p, rd32(b + 8), rd32(b + 12), rdI32(b + 16), rd32(b + 24));
            return true;
        case kExtCreatePen:
            if (!sized(r, 52)) return false;
            // This record keeps its style at byte 28, width at 32 and colour at 40. The width is
            // unsigned and passes through 64 bits, so a large value is clamped and not taken as
            // negative.
            createPen(p, rd32(b + 8), rd32(b + 28), rd32(b + 32), rd32(b + 40));
            return true;
        case kCreateBrush: {
            if (!sized(r, 24)) return false;
            Slot* s = slotAt(p, rd32(b + 8));
            if (!s) return p.skip(), true;
            freeSlot(p, s);
            s->kind = OBJ_BRUSH;
            s->color = rd32(b + 16) & 0xFFFFFF;
            const std::uint32_t style = rd32(b + 12);
            if (style == 1 /* BS_NULL */) {
                s->null = true;
                return true;
            }
            if (style != 0) p.skip();  // hatches and patterns are painted solid
            s->handle = CreateSolidBrush(s->color);
            if (!s->handle) *s = Slot{};
            return true;
        }
        case kCreateFont: {
            // 92 bytes is the size of a LOGFONTW in the file: five 32-bit numbers, eight
            // single-byte fields and 32 UTF-16 units of face name.
            if (!sized(r, 12 + 92)) return false;
            Slot* s = slotAt(p, rd32(b + 8));
            if (!s) return p.skip(), true;
            freeSlot(p, s);
            s->kind = OBJ_FONT;
            s->null = true;  // made when selected
            const BYTE* f = b + 12;
            LOGFONTW& lf = s->font;
            lf.lfHeight = rdI32(f);
            lf.lfWidth = rdI32(f + 4);
            lf.lfEscapement = rdI32(f + 8);
            lf.lfOrientation = rdI32(f + 12);
            lf.lfWeight = rdI32(f + 16);
            // Copies the eight single-byte fields from lfItalic to lfPitchAndFamily at once; they
            // follow one another in the structure.
            std::memcpy(&lf.lfItalic, f + 20, 8);
            for (int i = 0; i < LF_FACESIZE; ++i)
                lf.lfFaceName[i] = WCHAR(f[28 + 2 * i] | f[29 + 2 * i] << 8);
            // The name in the file need not end with a zero, so one is forced.
            lf.lfFaceName[LF_FACESIZE - 1] = 0;
            return true;
        }
        case kSelectObject:
            if (!sized(r, 12)) return false;
            select(p, rd32(b + 8));
            return true;
        case kDeleteObject: {
            if (!sized(r, 12)) return false;
            Slot* s = slotAt(p, rd32(b + 8));
            if (!s) return p.skip(), true;
            // The object may still be selected or held in a saved state. freeSlot puts a stock
            // object in its place and puts off the deletion.
            freeSlot(p, s);
            return true;
        }
        case kSetTextColor:
            if (!sized(r, 12)) return false;
            SetTextColor(p.dc, rd32(b + 8) & 0xFFFFFF);
            return true;
        case kSetBkMode:
            if (!sized(r, 12)) return false;
            SetBkMode(p.dc, INT(rd32(b + 8)));
            return true;
        case kSetRop2:
            if (!sized(r, 12)) return false;
            // With another mode the DC keeps the one it has, and drawing goes on with that.
            if (INT(rd32(b + 8)) != R2_COPYPEN && INT(rd32(b + 8)) != R2_NOT) return p.skip(), true;
            SetROP2(p.dc, INT(rd32(b + 8)));
            return true;
        case kSetStretchMode:
            if (!sized(r, 12)) return false;
            SetStretchBltMode(p.dc, INT(rd32(b + 8)));
            return true;
        case kMoveTo:
        case kLineTo: {
            if (!sized(r, 16)) return false;
            POINT q;
            if (!Player::place(rdI32(b + 8), rdI32(b + 12), p.full(), &q)) return p.skip(), true;
            // With a null pen a line-to still has to move the current position, or the next line
            // would start from the wrong point.
            if (r.type == kMoveTo || p.st.nullPen)
                MoveToEx(p.dc, q.x, q.y, nullptr);
            else
                LineTo(p.dc, q.x, q.y);
            return true;
        }
        case kRectangle:
        case kEllipse:
            return playBox(p, r, r.type == kEllipse);
        case kPolygon:
        case kPolygon16:
            return playPoly(p, r, r.type == kPolygon16, 0);
        case kPolyline:
        case kPolyline16:
            return playPoly(p, r, r.type == kPolyline16, 1);
        case kPolylineTo:
        case kPolylineTo16:
            return playPoly(p, r, r.type == kPolylineTo16, 2);
        case kPolyPolygon16:
        case kPolyPolyline16:
            return playPolyPoly(p, r, r.type == kPolyPolygon16);
        case EMR_ALPHABLEND:
            return playAlphaBlend(p, r);
        case kStretchDiBits:
            return playStretchDiBits(p, r);
        case kSetDiBitsToDevice:
            return playSetDiBits(p, r);
        case kBitBlt:
        case kStretchBlt:
            return playBlt(p, r, r.type == kStretchBlt);
        case kExtTextOutW:
            return playText(p, r);
        default:
            p.skip();
            return true;
    }
}

}  // namespace

long EmfLastPlaySkipped() {
    return gLastSkipped;
}

}  // namespace plat

using namespace plat;

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
    gLastSkipped = 0;
    if (!rect || !gdi::FindDc(dc)) return FALSE;
    // Without a buffer the call returns the size; 0 means the handle is bad.
    const UINT size = GetEnhMetaFileBits(metafile, 0, nullptr);
    if (!size) return FALSE;
    std::vector<BYTE> bytes(size);
    // The records are views into this copy, so `bytes` must stay alive and unchanged until the
    // play ends.
    GetEnhMetaFileBits(metafile, size, bytes.data());
    std::vector<EmfRecord> records;
    // After a successful walk the first record is a header of at least 88 bytes, so the fixed
    // offsets below, the last ending at byte 88, can be read without further checks.
    if (!EmfWalk(bytes, &records)) return FALSE;

    // The picture frame (0.01 mm) in reference device units, or the bounds when the header gives
    // no usable frame.
    const BYTE* h = bytes.data();
    const double devX = rdI32(h + 72), devY = rdI32(h + 76), mmX = rdI32(h + 80),
                 mmY = rdI32(h + 84);
    double fl, ft, fw, fh;
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0 && rdI32(h + 32) > rdI32(h + 24) &&
        rdI32(h + 36) > rdI32(h + 28)) {
        // Device pixels per 0.01 mm. With 1920 pixels across 480 mm, kx is 1920 / 48000 = 0.04, so
        // a frame 10000 units wide covers 400 pixels.
        const double kx = devX / (mmX * 100), ky = devY / (mmY * 100);
        fl = rdI32(h + 24) * kx;
        ft = rdI32(h + 28) * ky;
        fw = (double(rdI32(h + 32)) - rdI32(h + 24)) * kx;
        fh = (double(rdI32(h + 36)) - rdI32(h + 28)) * ky;
    } else {
        fl = rdI32(h + 8);
        ft = rdI32(h + 12);
        // The bounds include their last pixel, hence the 1: 0 to 99 is 100 wide. The empty
        // picture, 0 to -1, gives 0 and is refused below.
        fw = double(rdI32(h + 16)) - fl + 1;
        fh = double(rdI32(h + 20)) - ft + 1;
    }
    if (!(fw > 0) || !(fh > 0)) return FALSE;
    // A target without area shows nothing of the picture.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;

    Player p;
    p.dc = dc;
    const double sx = (double(rect->right) - rect->left) / fw,
                 sy = (double(rect->bottom) - rect->top) / fh;
    // Puts the frame's left top corner on the rectangle's. With fl = 40, a scale of 2 and left =
    // 10 the constant is -70, and 40 maps to 80 - 70 = 10.
    p.frameMap = {sx, 0, rect->left - fl * sx, 0, sy, rect->top - ft * sy};
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
        p.devPerMmX = devX / mmX;
        p.devPerMmY = devY / mmY;
    }
    // The low half of this word is the handle count, the high half a reserved field. At least one
    // slot is made, as index 0 belongs to the metafile itself.
    p.slots.resize(std::min<size_t>(std::max<size_t>(rd32(h + 56) & 0xFFFF, 1), kMaxHandles));

    // The level is kept and passed to RestoreDC below, which also drops saves the metafile left
    // open.
    const INT level = SaveDC(dc);
    bool whole = true;
    for (const EmfRecord& r : records) {
        if (r.type == EMR_EOF) break;
        if (!playRecord(p, r)) {
            // What was drawn before the faulty record stays on the target; the caller learns of it
            // by the FALSE result.
            whole = false;
            break;
        }
    }
    // Back to the caller's state before the play's objects go.
    if (level) RestoreDC(dc, level);
    // Handles in slots and handles in `made` do not overlap, since freeSlot moves them from one to
    // the other.
    for (Slot& s : p.slots)
        if (s.handle) DeleteObject(s.handle);
    for (HGDIOBJ o : p.made) DeleteObject(o);
    gLastSkipped = p.skipped;
    return whole ? TRUE : FALSE;
}

// ---- GDI+ metafile headers ----------------------------------------------------------------

GpStatus GdipGetMetafileHeaderFromEmf(HENHMETAFILE metafile, MetafileHeader* header) {
    if (!header) return InvalidParameter;
    // Zeroed first because an 88-byte header fills just part of the structure; the fields after it
    // then read as 0.
    ENHMETAHEADER h{};
    if (!GetEnhMetaFileHeader(metafile, sizeof h, &h)) return InvalidParameter;
    *header = MetafileHeader{};
    header->Type = MetafileTypeEmf;
    // A leading EMF+ header comment makes a dual file, or an EMF+-only one without the dual flag.
    std::vector<BYTE> bytes(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, UINT(bytes.size()), bytes.data());
    std::vector<EmfRecord> records;
    // Index 1 exists whenever the walk succeeds: the first record is a header and the last an end
    // record, so there are at least two.
    if (EmfWalk(bytes, &records) && records[1].type == EMR_GDICOMMENT) {
        const std::span<const BYTE> c = records[1].bytes;
        // The word at byte 12 spells "EMF+" in the file. The first EMF+ record follows, with its
        // type at 16 and its flags at 18; bit 0 of the flags marks a dual file. The size test
        // covers the bytes up to 19.
        if (c.size() >= 20 && rd32(c.data() + 12) == 0x2B464D45 && (c[16] | c[17] << 8) == 0x4001)
            header->Type = (c[18] & 1) ? MetafileTypeEmfPlusDual : MetafileTypeEmfPlusOnly;
    }
    header->Size = h.nBytes;
    header->Version = h.nVersion;
    // Pixels per inch: 1920 pixels over 508 mm give 1920 * 25.4 / 508 = 96, which is also the
    // value used when the header has no positive size.
    header->DpiX = h.szlMillimeters.cx > 0 ? REAL(h.szlDevice.cx * 25.4 / h.szlMillimeters.cx) : 96;
    header->DpiY = h.szlMillimeters.cy > 0 ? REAL(h.szlDevice.cy * 25.4 / h.szlMillimeters.cy) : 96;
    header->X = h.rclBounds.left;
    header->Y = h.rclBounds.top;
    auto side = [](LONG from, LONG to) {
        // Inclusive bounds, so 0 to 99 gives 100 and the empty picture's 0 to -1 gives 0. The
        // subtraction is done in 64 bits and clamped, so extreme bounds cannot overflow.
        return INT(std::clamp<i64>(i64(to) - from + 1, 0, INT32_MAX));
    };
    header->Width = side(h.rclBounds.left, h.rclBounds.right);
    header->Height = side(h.rclBounds.top, h.rclBounds.bottom);
    return Ok;
}
