// Text output and font runs: how the formatted-text engine measures and draws its texts and
// symbol codes on a text drawing context. A text whose characters the style's face cannot show
// (but the Symbol face can) is cut into pieces that alternate between the style's font and a
// Symbol font of the same size; the Symbol pieces are drawn as 8-bit Symbol codes. A per-node
// cache word remembers whether a text needs splitting at all, so plain texts take one call.
// Symbol codes of the engine's symbol nodes are drawn from the style's face when it has the
// Unicode glyph, else from the Symbol face; a few are drawn with lines.
//
// Every routine leaves the context's selected font, pen, brush and background mode as it found
// them, and deletes what it made. User-interface thread only.
#pragma once

#include <cstdint>

#include "draw/drawport.h"
#include "text/textsvc.h"

struct FontTableEntry;

// ---- the text drawing bracket and metrics
// -----------------------------------------------------------

// Sets the colour fraction from the context, puts the port into GDI mode, sets the background
// transparent (the previous mode kept in the port), remembers the selected pen when no save is
// open, and opens a save level.
void DrawPortBeginText(MfsRenderContext* context);
// Closes the save level; when no save is open any more and another pen than the remembered one is
// selected, selects the remembered one and deletes the other; restores the background mode; pops
// the GDI mode.
void DrawPortEndText(MfsRenderContext* context);
// The metrics of the port's current font; all zero when they cannot be read.
void DrawPortTextMetrics(MfsRenderContext* context, int* ascent, int* descent, int* leading);
// Builds a port on hdc and a context on it (opacity 1): the style is copied, or, without one,
// made from the face and size of the font selected in hdc (colour black, nothing else set). Bold
// grows the size by 2 and sets W 2. The caller frees the port with DrawPortFree.
void DrawPortInitTextContext(DrawPort* port, const MfsStyle* style, MfsRenderContext* context,
                             HDC hdc, int bold);

// ---- plain strings
// --------------------------------------------------------------------------------

// The single-line extent of count units on hdc into *size. False when it cannot be measured.
bool TextOutDrawW(int count, const char16_t* text, SIZE* size, HDC hdc);
bool TextOutDrawA(int count, const char* text, SIZE* size, HDC hdc);
// Draws count units with the top left at (x, y - rise), the rectangle grown by rise to the right
// and drop downwards.
void DrawPortDrawStringW(POINT position, const char16_t* text, int rise, int count,
                         MfsRenderContext* context, int drop);
void DrawPortDrawStringA(POINT position, const char* text, int rise, int count,
                         MfsRenderContext* context, int drop);

// ---- runs
// -----------------------------------------------------------------------------------------

// A node's cache word: P << 16 | state (1 unknown, 2 plain, 3 split).
using TextFontCache = uint32_t;
inline constexpr uint32_t kTextCacheUnknown = 1;
inline constexpr uint32_t kTextCachePlain = 2;
inline constexpr uint32_t kTextCacheSplit = 3;
inline TextFontCache TextFontCacheMake(int p, uint32_t state) {
    return uint32_t(uint16_t(p)) << 16 | state;
}

// One measuring or drawing walk over a text that may need splitting.
struct TextRun {
    FontTableEntry* entry;    // the face of the style's P
    HDC dc;                   // measured or drawn on
    HFONT symbolFont;         // the style in the Symbol face; owned
    char16_t* buffer;         // copy of the text (inline or kernel heap)
    uint8_t* bytes;           // Symbol codes of the current Symbol piece (inline or kernel heap)
    const char16_t* text;     // the caller's text
    int32_t length;           // its length in units
    int32_t mark;             // first unit of the current piece
    int32_t count;            // one past its last unit
    int32_t switched;         // 1 when the text needs splitting
    HGDIOBJ savedFont;        // the displaced font while a Symbol piece is current, else null
    char16_t inlineText[64];  // storage of short texts
    uint8_t inlineBytes[64];  //
};

// Fills the run for a text (P beyond the table reads as entry 0). 0 when its buffers cannot be
// allocated (the run then holds nothing to free).
int TextRunInit(const MfsStyle* style, int length, TextRun* run, const char16_t* text, HDC dc);
// Takes the first piece (selecting the Symbol font when it is a Symbol piece) and sets switched.
void TextRunFirst(TextRun* run);
// Takes the longest piece of the current kind from count on.
void TextRunExtend(TextRun* run);
// Toggles the font and takes the next piece.
void TextRunNext(TextRun* run);
void TextRunToggleFont(TextRun* run);
// Width of the current piece; 0 when it cannot be measured.
int TextRunWidth(TextRun* run);
// Puts the displaced font back, deletes the Symbol font and frees the buffers.
void TextRunFree(TextRun* run);
inline int TextRunPieceLength(const TextRun* run) {
    return run->count - run->mark;
}
inline bool TextRunIsLast(const TextRun* run) {
    return run->count >= run->length;
}
inline bool TextRunIsSymbol(const TextRun* run) {
    return run->savedFont != nullptr;
}

// ---- whole strings in a style
// --------------------------------------------------------------------

// Width of a text in the context's style. cache (may be null) is the node's cache word; it is
// reset when P changed and records whether the text needed splitting.
int DrawPortTextExtent(MfsRenderContext* context, TextFontCache* cache, const char16_t* text,
                       int length);
// Draws a text at the context's position (rise and drop: the node's ascent and descent), piece by
// piece when it needs splitting, the Symbol pieces moved so that the baselines agree.
void DrawPortDrawTextRun(int count, TextFontCache* cache, MfsRenderContext* context,
                         const char16_t* text, int rise, int drop);
// The caret position for a click maxExtent pixels into a text on hdc: *index the unit nearest,
// *trailing 1 when the click lies on the first half of the unit at *index. A click past the end
// gives the count and 0; a failed allocation 0 and 0.
void DrawPortTextIndexAtW(int maxExtent, HDC hdc, const char16_t* text, int count, int* index,
                          int* trailing);
void DrawPortTextIndexAtA(int maxExtent, HDC hdc, const char* text, int count, int* index,
                          int* trailing);
// The same for a text in a style, walking its pieces.
void DrawPortTextIndexAt(int x, TextFontCache* cache, const char16_t* text, int count,
                         MfsRenderContext* context, int* index, int* trailing);
// Moves the caret's end points: tilted for an italic style, else one pixel left.
void DrawPortCaretEnds(const MfsStyle* style, POINT* top, POINT* bottom);

// ---- symbol codes
// ---------------------------------------------------------------------------------

// Width of a symbol code (ascent: tmAscent of the port's font).
int DrawPortSymbolWidth(MfsRenderContext* context, int code, int ascent);
// Pen width of drawn symbols: font size / 9, at least 1.
int DrawPortSymbolPenWidth(const MfsRenderContext* context);
// Draws a symbol code at the context's position (the node's ascent and descent).
void DrawPortDrawSymbol(MfsRenderContext* context, int code, int ascent, int descent);
// The double bar: two vertical strokes of pen width w for ascent s at x on the baseline.
void DrawPortDrawDoubleBar(MfsRenderContext* context, int x, int baseline, int w, int s);
// Widths of two bracket codes in the Symbol face at size pixels, and the face's ascent (above the
// internal leading) and descent. Widths are 0 when they cannot be measured.
void DrawPortMeasureBracketPair(int* openWidth, int* closeWidth, MfsRenderContext* context,
                                int open, int close, int size, int* ascent, int* descent);
// Draws two bracket codes of the given width, the closing one gap pixels right of the opening.
void DrawPortDrawBracketPair(MfsRenderContext* context, int open, int close, int width, int gap);

// ---- over-marks and bracket arcs (pens of the given width in the style's colour)
// ----------------------

void DrawPortOverArc(const RECT* rect, MfsRenderContext* context, float width);
// Strokes for a rectangle less than 4 pixels high, else a filled head in the style's faded colour.
void DrawPortOverHat(const RECT* rect, MfsRenderContext* context, float width);
// An opening (left nonzero) or closing bracket arc.
void DrawPortBracketArc(const RECT* rect, MfsRenderContext* context, int left, float width);
// A horizontal arrow from line->left to line->right at line->top, with heads at either end.
void DrawPortOverArrow(const RECT* line, MfsRenderContext* context, float width, int leftHead,
                       int rightHead);

// ---- glyph coverage
// -------------------------------------------------------------------------------

// Draws ch with its cell's top left at (x, y) when hdc's font has its glyph; false otherwise.
bool TextOutGlyphsAvailable(char16_t ch, int x, int y, HDC hdc);
// *width of ch when hdc's font has its glyph; false otherwise.
bool TextOutMeasure(char16_t ch, int* width, HDC hdc);
// Replaces each unit of text whose glyph hdc's font lacks by 0 and returns 1; 0 when nothing is
// missing or the test cannot run (text unchanged).
int TextOutFontCoverage(char16_t* text, HDC hdc, int count);
