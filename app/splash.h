// The splash window's rules without the toolkit: its layout strings, the credits pages and their
// placement, the face (the picture with the credits text as a faded translucent mask) and which
// input closes it. The window itself is CSplashWnd (app/splashwnd.h).
#pragma once

#include <cairo.h>

#include <cstdint>

#include "plat/win_types.h"
#include "text/textsvc.h"

struct MfsNode;

inline constexpr int kSplashModeStart = 1;          // the start-up splash
inline constexpr int kSplashModeAbout = 3;          // the About box
inline constexpr int kSplashPages = 6;              // credits pages 0 ... 5, shown in a loop
inline constexpr int32_t kSplashUnplaced = -32767;  // a page's y before it is placed
inline constexpr int kSplashStartMs = 15000;        // the start-up splash closes by itself
inline constexpr int kSplashAboutWaitMs = 6000;     // the About box's credits start scrolling
inline constexpr int kSplashScrollMs = 30;          // one pixel up per step

// The picture of the mode (PNG resource 314 for the About box, else 303) as an ARGB32 image; null
// when it is missing or cannot be read.
cairo_surface_t* SplashPictureLoad(int mode);

// Up to max integers separated by blanks from text (null: none): each an optional '-' and
// decimal digits that fit 32 bits. Reading stops at anything else, or at a number too long or too
// large; the count read.
int SplashReadNumbers(const char16_t* text, int32_t* out, int max);

// The text band, the scroll-top line, the fade band and the right edge of the mask area.
struct SplashLayout {
    RECT text;
    int32_t scrollTop;
    int32_t fade;
    int32_t maskRight;
};
// String 36910's layout for the mode in a client of width x height: its eight numbers (top, left,
// bottom, right, scroll top, fade, the About box's and the start-up splash's mask edges); with
// fewer, the client inset by 10 with the scroll-top line at its bottom, no fade, and the mask to
// the text's right.
SplashLayout SplashLayoutOf(const char16_t* text, int mode, int width, int height);
// String 36911's click rectangle (top, left, bottom, right): true with four numbers.
bool SplashClickRectOf(const char16_t* text, RECT* rect);

// The mask's opacity (0 ... 183) of row i of rows rows with fade band fade: faded in over the top
// band, out over the bottom one, times 0.72.
int SplashRowOpacity(int i, int rows, int fade);
// A mask pixel's alpha at row opacity a: 255 less the grey of (r, g, b), scaled by a / 255 (white
// clear, black at a).
int SplashMaskAlpha(int r, int g, int b, int a);

// The placement of a credits page in the text band: its baseline y (the sentinel centres it) and
// left x by its alignment (0 left, 1 centred, 2 right with its right offset), never left of the
// band.
int32_t SplashPageY(int32_t y, const RECT& text, int ascent, int height);
int32_t SplashPageX(int align, const RECT& text, int width, int rightOffset);
// Whether a page at y has scrolled out above the scroll-top line.
bool SplashPageGone(int32_t y, int height, int32_t scrollTop);
inline int SplashNextPage(int page) {
    return (page + 1) % kSplashPages;
}

// The credits' style: the default face at size 12, black.
inline MfsStyle SplashCreditsStyle() {
    return MfsStyle{1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0};
}

// Credits page n: group 5 items 2n and 2n + 1 read as one markup (a centred column, the heading
// over its text) with the arguments %1 (item 13, the version line), %2 the build number, %3 the
// version and %4 an empty node. Null when it cannot be read (the caller frees the tree).
MfsNode* SplashPageParse(int page);

// The face: picture (ARGB32) with text (a white image of the same size with the page drawn in
// black) laid over it as a mask in the layout's band, rows faded. A new ARGB32 image; null
// without memory.
cairo_surface_t* SplashComposeFace(cairo_surface_t* picture, cairo_surface_t* text,
                                   const SplashLayout& layout);

// What an input does while a splash window is up: every key or button press closes it; one
// addressed to it is consumed; a left press on it inside the click rectangle (edges included)
// sets the click record.
enum class SplashInput { Other, Key, LeftButton, OtherButton };
struct SplashFilterResult {
    bool close;
    bool consumed;
    bool click;
};
SplashFilterResult SplashFilterDecide(SplashInput input, bool onSplash, POINT at,
                                      const RECT* clickRect);
