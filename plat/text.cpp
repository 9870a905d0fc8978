// GDI text: metrics, extents and single-line output in the DC's realised font. A text is shaped
// once per call and drawn glyph by glyph at whole-pixel origins (grey anti-aliasing, no hinting),
// so what is measured is exactly what is drawn. Byte strings are Symbol codes on a Symbol-charset
// font and code page 1250 otherwise, one unit per byte either way.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "plat/font_internal.h"
#include "plat/textconv.h"

namespace plat::font {
namespace {

using i64 = std::int64_t;

// UTF-8 of units [from, to): Symbol codes become their published Unicode characters, a code
// without one U+FFFD (as does a lone surrogate, in the conversion).
void unitsToUtf8(const Sized& font, std::u16string_view u, std::size_t from, std::size_t to,
                 std::string* out) {
    // A copy is needed because the Symbol mapping below rewrites units in place, while the view
    // still belongs to the caller.
    std::u16string wide(u.substr(from, to - from));
    if (font.symbol)
        for (char16_t& c : wide)
            if (c <= 0xFF) c = SymbolCodeToUnicode(c) ? SymbolCodeToUnicode(c) : u'\uFFFD';
    // The first call only measures and the second fills the space made for it. The length is
    // passed explicitly, so no terminator is counted, and an empty range makes the conversion
    // answer 0 and appends nothing.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return;
    // New bytes go behind what the string already holds; showWithText takes a cluster's byte count
    // from this growth.
    const std::size_t at = out->size();
    out->resize(at + std::size_t(n));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out->data() + at, n, nullptr,
                        nullptr);
}

// Glyphs with their text for a printer: one cluster per run of glyphs sharing a first unit.
void showWithText(cairo_t* cr, const Sized& font, const std::vector<cairo_glyph_t>& glyphs,
                  const Shaped& run, std::u16string_view units) {
    // run.clusters is indexed by glyph position, so glyphs must hold the whole run in its original
    // order. DrawShaped ensures this by dropping no glyph when the target has its own cairo
    // context.
    std::string utf8;
    std::vector<cairo_text_cluster_t> clusters;
    const std::size_t n = glyphs.size();
    // With first units {0, 0, 1} over a text of two units, glyphs 0 and 1 form one cluster for
    // unit 0, and glyph 2 forms a second for unit 1.
    for (std::size_t g = 0; g < n;) {
        std::size_t end = g;
        while (end < n && run.clusters[end] == run.clusters[g]) ++end;
        const std::size_t from = std::size_t(run.clusters[g]);
        // The last cluster has no successor to mark its end, so it takes the rest of the text.
        const std::size_t to = end < n ? std::size_t(run.clusters[end]) : units.size();
        const std::size_t before = utf8.size();
        // Where first units do not ascend, the range is empty or reversed. The cluster then gets
        // zero bytes, which the check below notices.
        if (to > from && to <= units.size()) unitsToUtf8(font, units, from, to, &utf8);
        clusters.push_back({int(utf8.size() - before), int(end - g)});
        g = end;
    }
    // One cluster without bytes is enough to give up the text mapping for the whole run; the
    // glyphs are then shown without text, so the output looks the same.
    bool whole = !utf8.empty() || n == 0;
    for (const cairo_text_cluster_t& c : clusters) whole = whole && c.num_bytes > 0;
    if (whole)
        cairo_show_text_glyphs(cr, utf8.data(), int(utf8.size()), glyphs.data(), int(n),
                               clusters.data(), int(clusters.size()),
                               cairo_text_cluster_flags_t(0));
    else
        cairo_show_glyphs(cr, glyphs.data(), int(n));
}

// Paints with whatever source is current. Empty and inverted boxes must be turned away here,
// because cairo accepts a negative width or height and would fill the mirrored area.
void fillBox(cairo_t* cr, double l, double t, double r, double b) {
    if (r <= l || b <= t) return;
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_fill(cr);
}

}  // namespace

// Draws a run whose top left corner is (x, y), in the same coordinates as clipRect. The run must
// come from shaping these very units with this font. False means that the DC or its target was not
// found; text that is clipped away entirely still counts as drawn.
bool DrawShaped(HDC handle, INT x, INT y, const Sized& font, const Shaped& run,
                std::u16string_view units, const RECT* clipRect) {
    using namespace gdi;
    DcRec* dc = FindDc(handle);
    Target t;
    if (!dc || !TargetOf(dc, &t)) return false;
    Region limit;
    i64 dx = 0, dy = 0;
    DrawLimit(dc, t, &limit, &dx, &dy);
    // The caller's rectangle gets the same offset as the text origin and can only narrow the DC's
    // own limit, never widen it.
    if (clipRect) {
        Region r;
        RegionSetBox(&r.r, i64(clipRect->left) + dx, i64(clipRect->top) + dy,
                     i64(clipRect->right) + dx, i64(clipRect->bottom) + dy);
        pixman_region32_intersect(&limit.r, &limit.r, &r.r);
    }
    // The sums are made in 64 bits, so an origin near the end of the INT range cannot wrap when
    // the offset is added. Origins beyond kCoordLimit are skipped and reported as success.
    const i64 left = i64(x) + dx, top = i64(y) + dy;
    if (!pixman_region32_not_empty(&limit.r) || std::abs(left) > kCoordLimit ||
        std::abs(top) > kCoordLimit)
        return true;
    const pixman_box32_t box = *pixman_region32_extents(&limit.r);
    const DcState& s = dc->state;
    const TEXTMETRICW& tm = font.tm;
    const i64 baseline = top + tm.tmAscent;
    // The cap keeps a huge extent within the coordinate limit for the background, the underline
    // and the invalidated area.
    const i64 right = std::min<i64>(left + run.extent, kCoordLimit);
    const i64 bottom = top + tm.tmHeight;

    // Raster targets get only the glyphs that can reach the clip; a printer gets them all, so
    // its text stays whole.
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(run.glyphs.size());
    // The margin around the clip allows for ink that leaves the glyph's own advance. With an em of
    // 16 and a scale of 1 it is 2 * 16 + 8 = 40 pixels; a scale below 1 does not shrink it.
    const double reach = 2 * font.em * std::max(1.0, font.xScale) + 8;
    for (const cairo_glyph_t& g : run.glyphs) {
        const double gx = double(left) + g.x;
        if (!t.cr && (gx < box.x1 - reach || gx > box.x2 + reach)) {
            continue;
        }
        // Glyph positions in the run are relative to the start of the baseline, so one shaped run
        // can be drawn at any origin.
        glyphs.push_back({g.index, gx, double(baseline) + g.y});
    }

    // A target with its own context is drawn through that one, which stays alive afterwards. For
    // an image a temporary context is made here and destroyed below.
    cairo_t* cr = t.cr ? t.cr : cairo_create(t.image);
    cairo_save(cr);
    // The scale is set after the save, so the restore removes it again. Clip boxes, glyph
    // positions and font size below therefore all stay in unscaled units.
    if (t.cr) cairo_scale(cr, t.scale, t.scale);
    // The current path is not part of what cairo_save keeps. Anything left in it would otherwise
    // become part of the clip.
    cairo_new_path(cr);
    int nBoxes = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&limit.r, &nBoxes);
    // All boxes go into one path before the single clip call. Clipping box by box would intersect
    // them, and separate boxes would leave nothing.
    for (int i = 0; i < nBoxes; ++i)
        cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1,
                        boxes[i].y2 - boxes[i].y1);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The background has to be painted before the glyphs. Its sides are cut to one pixel beyond
    // the clip, so a very long line does not hand cairo a huge rectangle.
    if (s.bkMode == OPAQUE) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        fillBox(cr, std::max<double>(left, box.x1 - 1), double(top),
                std::min<double>(right, box.x2 + 1), double(bottom));
    }
    // This source also serves the underline further down, so nothing in between may change it.
    cairo_set_source_rgb(cr, GetRValue(s.textColor) / 255.0, GetGValue(s.textColor) / 255.0,
                         GetBValue(s.textColor) / 255.0);
    cairo_set_font_face(cr, font.cairo);
    cairo_matrix_t m;
    // The third value leans the glyphs of a slanted font. Upward is negative in glyph space, so
    // with an em of 20 a point one em above the baseline moves 0.2 * 20 = 4 pixels to the right,
    // and the baseline itself stays put.
    cairo_matrix_init(&m, font.em * font.xScale, 0, font.slant ? -0.2 * font.em : 0, font.em, 0, 0);
    cairo_set_font_matrix(cr, &m);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // The context keeps its own copy of the options, which is why they can be destroyed at once.
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    if (t.cr)
        showWithText(cr, font, glyphs, run, units);
    else
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    // The underline spans the full extent, spaces included, and is cut at the sides like the
    // background.
    if (font.underline) {
        const double ut = double(baseline + font.underlineOffset);
        fillBox(cr, std::max<double>(left, box.x1 - 1), ut, std::min<double>(right, box.x2 + 1),
                ut + font.underlineThickness);
    }
    cairo_restore(cr);
    if (!t.cr) {
        cairo_destroy(cr);
        cairo_surface_mark_dirty(t.image);
    }
    // Only the touched area is invalidated, in target coordinates. One em is added on either side
    // for ink that overhangs the extent, and the result is cut to the clip's bounding box.
    if (t.host) {
        const i64 l = std::max<i64>(left - i64(font.em), box.x1);
        const i64 r = std::min<i64>(right + i64(font.em), box.x2);
        const i64 tp = std::max<i64>(top, box.y1), b = std::min<i64>(bottom, box.y2);
        if (l < r && tp < b) t.host->Invalidate(RECT{INT(l), INT(tp), INT(r), INT(b)});
    }
    return true;
}

}  // namespace plat::font

using namespace plat;
using namespace plat::gdi;
using plat::font::Shaped;
using plat::font::Sized;

namespace {

// A DC call's text as units; false for a refused count (negative other than -1 where allowed,
// or more than the layer takes).
template <class Char>
bool textOf(const Char* text, INT count, bool terminated, std::basic_string_view<Char>* out) {
    *out = {};
    // The scan gives up once more than kMaxUnits units have passed, so a text without a terminator
    // in reach is refused instead of being read on and on.
    if (count == -1 && terminated) {
        if (!text) return false;
        std::size_t n = 0;
        while (text[n]) {
            if (++n > std::size_t(font::kMaxUnits)) return false;
        }
        *out = {text, n};
        return true;
    }
    // A null text is accepted with a count of zero and gives an empty view.
    if (count < 0 || count > font::kMaxUnits || (count > 0 && !text)) return false;
    if (count > 0) *out = {text, std::size_t(count)};
    return true;
}

// Bytes as units: Symbol codes on a Symbol font, else code page 1250 (one unit per byte).
std::u16string decodeBytes(const Sized& f, std::string_view bytes) {
    // The result has exactly as many units as there are bytes, so fit counts and partial extents
    // computed on units hold for the caller's bytes too.
    std::u16string u(bytes.size(), u'\0');
    if (f.symbol) {
        for (std::size_t i = 0; i < bytes.size(); ++i) u[i] = char16_t(BYTE(bytes[i]));
        return u;
    }
    // The conversion refuses a length of zero, so empty input is answered before it.
    if (bytes.empty()) return u;
    const int n =
        MultiByteToWideChar(1250, 0, bytes.data(), int(bytes.size()), u.data(), int(u.size()));
    // If the conversion does not deliver one unit per byte, the byte values themselves are used,
    // which keeps the lengths equal.
    if (n != int(bytes.size())) {
        for (std::size_t i = 0; i < bytes.size(); ++i) u[i] = char16_t(BYTE(bytes[i]));
    }
    return u;
}

// Records x, y, the font's ordinal and then the text. When bytes is given its raw codes are logged
// and units is ignored, so a byte call shows what the caller passed, not the decoded form.
void logText(const char* name, DcRec* dc, INT x, INT y, const std::string_view* bytes,
             std::u16string_view units) {
    if (!CallLog::Active()) return;
    std::vector<double> args{double(x), double(y),
                             double(CallLog::Ordinal(HandleOf(dc->state.font)))};
    if (bytes)
        for (char b : *bytes) args.push_back(double(BYTE(b)));
    else
        for (char16_t u : units) args.push_back(double(u));
    CallLog::AppendArgs(name, HandleOf(dc), std::move(args));
}

// drawText refuses a call that carries any flag outside this set.
constexpr UINT kDrawTextFormats = DT_NOPREFIX | DT_CALCRECT | DT_SINGLELINE | DT_WORDBREAK;

using i64 = std::int64_t;

// One line of a word-broken text: units [from, to) of the text.
struct Line {
    std::size_t from;
    std::size_t to;
};

// The extent of units [from, to) of a shaped run (kerning is off, so extents add up).
i64 extentOf(const Shaped& run, std::size_t from, std::size_t to) {
    if (to <= from) return 0;
    // Partial extents are cumulative. With {7, 15, 22}, units [1, 3) measure 22 - 7 = 15.
    return run.partial[to - 1] - (from > 0 ? run.partial[from - 1] : 0);
}

// Breaks text into lines no wider than width: at LF (a CR before it dropped), after runs of
// spaces, and inside a word only where the word alone is wider than width (at least one cluster
// per line, so the breaking always advances).
std::vector<Line> breakLines(const Shaped& run, std::u16string_view text, INT width) {
    std::vector<Line> lines;
    const std::size_t n = text.size();
    std::size_t start = 0;
    // The bound includes n so that an empty text gives one empty line, and a text ending in LF
    // gives an empty last line.
    while (start <= n) {
        std::size_t end = start;
        while (end < n && text[end] != u'\n') ++end;
        const std::size_t paraEnd = end > start && text[end - 1] == u'\r' ? end - 1 : end;
        std::size_t at = start;
        // The body runs at least once, so an empty paragraph still yields its line.
        do {
            // The longest run of whole words from at that fits.
            std::size_t fit = at;
            std::size_t i = at;
            // Here i moves past the spaces after a word while fit stays before them, so trailing
            // spaces never count against the width. With units of 10 and a width of 30, "ab cd"
            // fits "ab" (20), fails at "ab cd" (50), and breaks into [0, 2) and [3, 5).
            while (i < paraEnd) {
                std::size_t wordEnd = i;
                while (wordEnd < paraEnd && text[wordEnd] != u' ') ++wordEnd;
                if (extentOf(run, at, wordEnd) > width) break;
                fit = wordEnd;
                i = wordEnd;
                while (i < paraEnd && text[i] == u' ') ++i;
            }
            std::size_t next;
            if (fit == at && at < paraEnd) {
                // The first word alone is too wide: as many clusters as fit, at least one.
                std::size_t cut = at + 1;
                while (cut < paraEnd && !run.boundary[cut]) ++cut;
                // With units of 10 and a width of 25, "abcde" grows from the first cluster to 20,
                // stops at 30 and is cut after two units. Cuts land only on cluster boundaries.
                for (std::size_t k = cut + 1; k <= paraEnd; ++k) {
                    if (extentOf(run, at, k) > width) break;
                    if (run.boundary[k]) cut = k;
                }
                fit = cut;
                next = cut;
            } else {
                next = i;
            }
            lines.push_back({at, fit});
            // Spaces at the break are dropped.
            while (next < paraEnd && text[next] == u' ') ++next;
            at = next;
        } while (at < paraEnd);
        // Steps over the LF, or beyond n after the last paragraph, which ends the loop.
        start = end + 1;
    }
    return lines;
}

// Shared by both DrawText calls; the result is the text height in pixels, or 0 for a refused or
// failed call. With DT_CALCRECT nothing is drawn or logged and only the right and bottom of rect
// change.
INT drawText(HDC handle, std::u16string_view units, const std::string_view* bytes, RECT* rect,
             UINT format, const char* name) {
    DcRec* dc = FindDc(handle);
    if (!dc || !rect) return 0;
    if (format & ~kDrawTextFormats) {
        CountUnsupported();
        return 0;
    }
    auto f = font::RealizeFor(dc);
    if (!f) return 0;
    // This string must outlive the view taken of it below, so it is declared in the function's own
    // scope.
    std::u16string decoded;
    if (bytes) decoded = decodeBytes(*f, *bytes);
    const std::u16string_view text = bytes ? std::u16string_view(decoded) : units;
    Shaped run;
    font::Shape(*f, text, &run);
    // DT_SINGLELINE overrides DT_WORDBREAK when both are set.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        // The difference is taken in 64 bits, and an inverted rectangle counts as width 0, which
        // leaves the breaking to its minimum of one cluster per line.
        const INT width = INT(std::clamp<i64>(i64(rect->right) - rect->left, 0, INT32_MAX));
        const std::vector<Line> lines = breakLines(run, text, width);
        const INT lineHeight = f->tm.tmHeight;
        const INT height = INT(std::min<i64>(i64(lineHeight) * i64(lines.size()), INT32_MAX));
        if (format & DT_CALCRECT) {
            // The widest line can exceed the old width when a single cluster is wider than the
            // rectangle.
            i64 widest = 0;
            for (const Line& l : lines) widest = std::max(widest, extentOf(run, l.from, l.to));
            rect->right = LONG(std::clamp<i64>(i64(rect->left) + widest, INT32_MIN, INT32_MAX));
            rect->bottom = LONG(std::clamp<i64>(i64(rect->top) + height, INT32_MIN, INT32_MAX));
            return height;
        }
        i64 y = rect->top;
        for (const Line& l : lines) {
            // Lines that start at or below the bottom are left out, yet the returned height still
            // counts them.
            if (y >= rect->bottom) break;
            const std::u16string_view part = text.substr(l.from, l.to - l.from);
            // Each line is shaped again on its own, so its glyph positions and cluster indices
            // start at zero and match part.
            Shaped piece;
            font::Shape(*f, part, &piece);
            // Every drawn line becomes its own log entry, as decoded units even when the caller
            // passed bytes.
            logText(name, dc, rect->left, INT(y), nullptr, part);
            if (!font::DrawShaped(handle, rect->left, INT(y), *f, piece, part, rect)) return 0;
            y += lineHeight;
        }
        return height;
    }
    if (format & DT_CALCRECT) {
        rect->right = LONG(
            std::clamp<std::int64_t>(std::int64_t(rect->left) + run.extent, INT32_MIN, INT32_MAX));
        rect->bottom = LONG(std::clamp<std::int64_t>(std::int64_t(rect->top) + f->tm.tmHeight,
                                                     INT32_MIN, INT32_MAX));
        return f->tm.tmHeight;
    }
    logText(name, dc, rect->left, rect->top, bytes, text);
    if (!font::DrawShaped(handle, rect->left, rect->top, *f, run, text, rect)) return 0;
    return f->tm.tmHeight;
}

// Shared by both TextOut calls. No rectangle is passed on, so only the DC's own limit clips the
// text.
BOOL textOut(HDC handle, INT x, INT y, std::u16string_view units, const std::string_view* bytes,
             const char* name) {
    DcRec* dc = FindDc(handle);
    if (!dc) return FALSE;
    auto f = font::RealizeFor(dc);
    if (!f) return FALSE;
    std::u16string decoded;
    if (bytes) decoded = decodeBytes(*f, *bytes);
    const std::u16string_view text = bytes ? std::u16string_view(decoded) : units;
    logText(name, dc, x, y, bytes, text);
    Shaped run;
    font::Shape(*f, text, &run);
    return font::DrawShaped(handle, x, y, *f, run, text, nullptr) ? TRUE : FALSE;
}

// Shared by the extent calls; fit, partial and size are each optional here, and nothing is written
// to them when the call fails.
BOOL extentEx(HDC handle, std::u16string_view units, const std::string_view* bytes, INT maxExtent,
              INT* fit, INT* partial, SIZE* size) {
    DcRec* dc = FindDc(handle);
    if (!dc) return FALSE;
    auto f = font::RealizeFor(dc);
    if (!f) return FALSE;
    std::u16string decoded;
    if (bytes) decoded = decodeBytes(*f, *bytes);
    const std::u16string_view text = bytes ? std::u16string_view(decoded) : units;
    Shaped run;
    font::Shape(*f, text, &run);
    // An extent that no INT holds is refused rather than reported wrapped.
    if (run.extent > INT32_MAX) return FALSE;
    // With partial extents {7, 15, 22} and a limit of 16, the count is 2, provided a cluster ends
    // there. A negative limit gives 0.
    if (fit) {
        INT k = 0;
        if (maxExtent >= 0) {
            // Cumulative extents never decrease; a count only ends where a cluster does.
            for (std::size_t i = 1; i <= text.size() && run.partial[i - 1] <= maxExtent; ++i)
                if (run.boundary[i]) k = INT(i);
        }
        *fit = k;
    }
    // All partial extents are delivered, not only those within maxExtent, so the caller's array
    // needs room for the whole text.
    if (partial)
        std::transform(run.partial.begin(), run.partial.end(), partial,
                       [](i64 v) { return INT(v); });
    // The height is the font's line height, so an empty text has width 0 but not height 0.
    if (size) *size = SIZE{INT(run.extent), f->tm.tmHeight};
    return TRUE;
}

}  // namespace

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* metrics) {
    DcRec* dc = FindDc(handle);
    if (!dc || !metrics) return FALSE;
    auto f = font::RealizeFor(dc);
    if (!f) return FALSE;
    *metrics = f->tm;
    return TRUE;
}

// A count of -1 takes the text up to its terminator.
INT DrawTextW(HDC dc, const WCHAR* text, INT count, RECT* rect, UINT format) {
    std::u16string_view units;
    if (!textOf(text, count, true, &units)) return 0;
    return drawText(dc, units, nullptr, rect, format, "DrawTextW");
}

// The bytes are passed on undecoded, because how to read them depends on the font, which drawText
// realises first.
INT DrawTextA(HDC dc, const char* text, INT count, RECT* rect, UINT format) {
    std::string_view bytes;
    if (!textOf(text, count, true, &bytes)) return 0;
    return drawText(dc, {}, &bytes, rect, format, "DrawTextA");
}

// Takes an explicit count only; -1 is refused here, unlike in DrawTextW.
BOOL TextOutW(HDC dc, INT x, INT y, const WCHAR* text, INT count) {
    std::u16string_view units;
    if (!textOf(text, count, false, &units)) return FALSE;
    return textOut(dc, x, y, units, nullptr, "TextOutW");
}

BOOL TextOutA(HDC dc, INT x, INT y, const char* text, INT count) {
    std::string_view bytes;
    if (!textOf(text, count, false, &bytes)) return FALSE;
    return textOut(dc, x, y, {}, &bytes, "TextOutA");
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, INT count, SIZE* size) {
    std::string_view bytes;
    if (!size || !textOf(text, count, false, &bytes)) return FALSE;
    return extentEx(dc, {}, &bytes, 0, nullptr, nullptr, size);
}

// Only size is mandatory; fit and partial may be null.
BOOL GetTextExtentExPointW(HDC dc, const WCHAR* text, INT count, INT maxExtent, INT* fit,
                           INT* partial, SIZE* size) {
    std::u16string_view units;
    if (!size || !textOf(text, count, false, &units)) return FALSE;
    return extentEx(dc, units, nullptr, maxExtent, fit, partial, size);
}

BOOL GetTextExtentExPointA(HDC dc, const char* text, INT count, INT maxExtent, INT* fit,
                           INT* partial, SIZE* size) {
    std::string_view bytes;
    if (!size || !textOf(text, count, false, &bytes)) return FALSE;
    return extentEx(dc, {}, &bytes, maxExtent, fit, partial, size);
}
