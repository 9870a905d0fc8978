// The splash window's rules without the toolkit; see splash.h.
#include "app/splash.h"

#include <climits>
#include <cstring>
#include <iterator>

#include "kernel/strgroup.h"
#include "plat/resources.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Works out what a splash window shows and which input closes it, keeping no state between calls.
// Layout strings become rectangles; a credits page is loaded as two string items, wrapped into one
// markup element and parsed, with %1 to %4 resolved by a callback. Once a page has been placed and
// drawn, SplashComposeFace darkens the picture with it, taking row opacity and pixel alpha from
// two helpers.
constexpr int kLayoutNumbers = 8;
constexpr int kClickNumbers = 4;
constexpr int kInset = 10;
constexpr int kVersionLineItem = 13;
constexpr int kPageCapacity = 1024;
constexpr char16_t kBuild[] = u"1014";
constexpr char16_t kVersion[] = u"5.03";

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Marks the parse of the version line in the context's caller data: its own %2 and %3 are the
// page's, and a %1 inside it would never end.
int versionLineMark = 0;

// Reads %1 ... %4 of a credits page.
int pageArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                 MfsParseContext* context) {
    *out = nullptr;
    // Encoding 8 goes with the char16_t text that SplashPageParse supplies, so length 1 is one
    // UTF-16 unit.
    if (length != 1 || context->encoding != 8) return 3;
    MfsNode* node = nullptr;
    switch (static_cast<const char16_t*>(text)[0]) {
        case u'1': {
            if (context->callerData == &versionLineMark) return 3;
            char16_t line[kPageCapacity];
            const int n =
                StrGroupLoadW(kStrGroupAboutMarkup, kVersionLineItem, line, kPageCapacity);
            if (n <= 0) return 3;
            // The mark goes into a copy of the context, so %1 is refused only inside the version
            // line; the page's own context stays unmarked and can take another %1.
            MfsParseContext nested = *context;
            nested.callerData = &versionLineMark;
            const int code = MfsParseTemplate(&nested, &node, line, size_t(n));
            if (code >= 2) return code;
            // The line was parsed without a parent, so its tree is linked in here; the other cases
            // pass parent when making the node.
            if (parent) MfsAppendChild(parent, node);
            *out = node;
            return 0;
        }
        case u'2':
            node = MfsNewTextNodeW(parent, kBuild, int32_t(std::size(kBuild) - 1));
            break;
        case u'3':
            node = MfsNewTextNodeW(parent, kVersion, int32_t(std::size(kVersion) - 1));
            break;
        case u'4':
            node = MfsNewNode(kMfsEmpty, parent, 0);
            break;
        default:
            return 3;
    }
    if (!node) return 2;
    *out = node;
    return 0;
}

struct ByteReader {
    const unsigned char* at;
    size_t left;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    // cairo expects exactly length bytes or an error, so a short rest fails the read instead of
    // filling data partly; a truncated PNG gives no picture.
    if (length > r->left) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->at, length);
    r->at += length;
    r->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* SplashPictureLoad(int mode) {
    const uint16_t id = mode == kSplashModeAbout ? 314 : 303;
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_RCDATA);
    const DWORD size = res ? SizeofResource(nullptr, res) : 0;
    const void* bytes = size ? LockResource(LoadResource(nullptr, res)) : nullptr;
    if (!bytes) return nullptr;
    ByteReader reader{static_cast<const unsigned char*>(bytes), size};
    cairo_surface_t* picture = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // On failure cairo returns an error surface, not null, so the status decides, and that surface
    // is still released.
    if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(picture);
        return nullptr;
    }
    return picture;
}

// "12 -7 x" gives 2 numbers and "12x" gives 1: a number is stored before the character after it
// ends the reading. One that overflows is not stored.
int SplashReadNumbers(const char16_t* text, int32_t* out, int max) {
    if (!text) return 0;
    int count = 0;
    const char16_t* p = text;
    while (count < max) {
        while (isBlank(*p)) ++p;
        const bool negative = *p == u'-';
        if (negative) ++p;
        if (*p < u'0' || *p > u'9') break;
        int64_t value = 0;
        bool fits = true;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            value = value * 10 + (*p - u'0');
            // Testing after each digit keeps the 64-bit value from overflowing, however long the
            // number is. The extra 1 lets -2147483648 through while 2147483648 is refused.
            if (value > int64_t(INT32_MAX) + (negative ? 1 : 0)) {
                fits = false;
                break;
            }
        }
        if (!fits) break;
        out[count++] = int32_t(negative ? -value : value);
        if (*p && !isBlank(*p)) break;
    }
    return count;
}

SplashLayout SplashLayoutOf(const char16_t* text, int mode, int width, int height) {
    int32_t n[kLayoutNumbers] = {};
    if (SplashReadNumbers(text, n, kLayoutNumbers) == kLayoutNumbers) {
        // The text gives top before left, while RECT starts with left, hence the swapped indices:
        // "20 10 90 200 ..." becomes left 10, top 20, right 200, bottom 90.
        return {{n[1], n[0], n[3], n[2]}, n[4], n[5], mode == kSplashModeAbout ? n[6] : n[7]};
    }
    const RECT inset{kInset, kInset, width - kInset, height - kInset};
    return {inset, inset.bottom, 0, inset.right};
}

bool SplashClickRectOf(const char16_t* text, RECT* rect) {
    int32_t n[kClickNumbers] = {};
    if (SplashReadNumbers(text, n, kClickNumbers) != kClickNumbers) return false;
    *rect = RECT{n[1], n[0], n[3], n[2]};
    return true;
}

// With 100 rows and fade 10, row 0 gives 0, row 5 gives 91, row 50 gives 183, row 90 gives 164 and
// row 99 gives 0. The top band wins where the two overlap.
int SplashRowOpacity(int i, int rows, int fade) {
    int factor = 255;
    if (fade > 0 && i < fade) {
        factor = 255 * i / fade;
    } else if (fade > 0 && i >= rows - fade) {
        factor = (rows - i - 1) * 255 / fade;
    }
    if (factor < 0) factor = 0;
    return int(factor * 0.72);
}

int SplashMaskAlpha(int r, int g, int b, int a) {
    return (255 - (r + g + b) / 3) * a / 255;
}

// For a band from 10 to 290, height 100 and ascent 12, the sentinel gives 10 + 90 + 12 = 112. A
// page taller than the band starts above it.
int32_t SplashPageY(int32_t y, const RECT& text, int ascent, int height) {
    if (y != kSplashUnplaced) return y;
    return text.top + (text.bottom - height - text.top) / 2 + ascent;
}

int32_t SplashPageX(int align, const RECT& text, int width, int rightOffset) {
    int32_t x = text.left;
    if (align == 1) x = (text.left + text.right - width) / 2;
    if (align == 2) x = text.right - width - rightOffset;
    // Nothing left of the band shows: a page wider than the band starts at its left edge and
    // runs on to the right, where the mask reaches further.
    return x < text.left ? text.left : x;
}

// y must be placed first: with height 100 and scroll top 0 the sentinel would already count as
// gone. The 64-bit sum cannot overflow, and a page ending exactly on the line is not gone yet.
bool SplashPageGone(int32_t y, int height, int32_t scrollTop) {
    return int64_t(y) + height < scrollTop;
}

MfsNode* SplashPageParse(int page) {
    if (page < 0 || page >= kSplashPages) return nullptr;
    char16_t text[2 * kPageCapacity];
    const int first = StrGroupLoadW(kStrGroupAboutMarkup, 2 * page, text, kPageCapacity);
    if (first <= 0) return nullptr;
    const int second =
        StrGroupLoadW(kStrGroupAboutMarkup, 2 * page + 1, text + first, 2 * kPageCapacity - first);
    MfsParseContext context{};
    context.argument = pageArgument;
    context.encoding = 8;
    MfsNode* root = nullptr;
    // The two items are two elements, the heading over its text: a centred column holds them.
    const size_t length = size_t(first + (second > 0 ? second : 0));
    // Room for the longest case: 3 characters of prefix, up to 2048 of text and the closing '>'
    // make 2052.
    char16_t wrapped[2 * kPageCapacity + 4];
    std::memcpy(wrapped, u"<VC", 3 * sizeof(char16_t));
    std::memcpy(wrapped + 3, text, length * sizeof(char16_t));
    wrapped[length + 3] = u'>';
    if (MfsParseTemplate(&context, &root, wrapped, length + 4) >= 2) return nullptr;
    return root;
}

cairo_surface_t* SplashComposeFace(cairo_surface_t* picture, cairo_surface_t* text,
                                   const SplashLayout& layout) {
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    cairo_surface_t* face = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(face);
        return nullptr;
    }
    cairo_t* cr = cairo_create(face);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (!text) return face;
    // The band from the text's left and top to the mask's right edge and the text's bottom.
    const int left = layout.text.left < 0 ? 0 : int(layout.text.left);
    const int top = layout.text.top < 0 ? 0 : int(layout.text.top);
    const int right = layout.maskRight > width ? width : int(layout.maskRight);
    const int bottom = layout.text.bottom > height ? height : int(layout.text.bottom);
    // A band that is empty after clipping, or a text image too small to be read up to right and
    // bottom, leaves the plain picture.
    if (right <= left || bottom <= top || cairo_image_surface_get_width(text) < right ||
        cairo_image_surface_get_height(text) < bottom)
        return face;
    cairo_surface_flush(face);
    cairo_surface_flush(text);
    // Counted on the unclipped band, as is the row index below, so a band reaching past the
    // picture keeps its fade in place.
    const int rows = int(layout.text.bottom - layout.text.top);
    unsigned char* out = cairo_image_surface_get_data(face);
    const int outStride = cairo_image_surface_get_stride(face);
    const unsigned char* in = cairo_image_surface_get_data(text);
    const int inStride = cairo_image_surface_get_stride(text);
    for (int y = top; y < bottom; ++y) {
        const int a = SplashRowOpacity(y - int(layout.text.top), rows, layout.fade);
        auto* o = reinterpret_cast<uint32_t*>(out + y * outStride);
        const auto* t = reinterpret_cast<const uint32_t*>(in + y * inStride);
        for (int x = left; x < right; ++x) {
            const uint32_t p = t[x];
            const int alpha =
                SplashMaskAlpha(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF), a);
            // Black at that alpha over the premultiplied picture pixel.
            const uint32_t q = o[x];
            uint32_t blended = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                const uint32_t c = q >> shift & 0xFF;
                // With alpha 183, an opaque pixel's colour 200 becomes 200 * 72 / 255 = 56 and its
                // alpha 183 + 72 = 255. As c is at most 255, the sum stays within its byte.
                const uint32_t v = shift == 24 ? uint32_t(alpha) + c * uint32_t(255 - alpha) / 255
                                               : c * uint32_t(255 - alpha) / 255;
                blended |= v << shift;
            }
            o[x] = blended;
        }
    }
    cairo_surface_mark_dirty(face);
    return face;
}

SplashFilterResult SplashFilterDecide(SplashInput input, bool onSplash, POINT at,
                                      const RECT* clickRect) {
    if (input == SplashInput::Other) return {false, false, false};
    // Only the left button can count as a click, and a null rectangle turns clicks off. A press
    // elsewhere still closes the splash but is not consumed.
    const bool click = input == SplashInput::LeftButton && onSplash && clickRect &&
                       at.x >= clickRect->left && at.x <= clickRect->right &&
                       at.y >= clickRect->top && at.y <= clickRect->bottom;
    return {true, onSplash, click};
}
