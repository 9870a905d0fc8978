// Text output and font runs; see textout.h.
#include "draw/textout.h"

#include <algorithm>
#include <cstring>

#include "draw/fonttable.h"
#include "draw/plainport.h"
#include "draw/portgdi.h"
#include "draw/symboltable.h"
#include "draw/viewscale.h"
#include "kernel/heap.h"
#include "kernel/textstyle.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/uniscribe.h"
#include "text/mfsstyle.h"
#include "text/mfssymbol.h"

namespace {

// Measures, draws and hit-tests styled text with GDI and Uniscribe, along with single symbol
// codes, bracket pairs and the marks over text. A string mixing ordinary and Symbol characters is
// walked as alternating pieces: TextRunInit, TextRunFirst, TextRunNext up to the last piece, then
// TextRunFree, with the Symbol font selected into the DC while a symbol piece is current. The
// whole-string functions wrap this walk in a guard that remembers in a cache word whether
// splitting is needed, so plain text later goes out in one call. DrawPortBeginText and
// DrawPortEndText bracket the drawing and restore the DC's pen and background mode.
constexpr UINT kMeasure = DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE;
// Differs from the measuring flags only by DT_CALCRECT, so both calls lay the text out alike.
// DT_NOPREFIX keeps an ampersand as a character instead of an underline mark.
constexpr UINT kDraw = DT_NOPREFIX | DT_SINGLELINE;
constexpr DWORD kAnalyseFlags = 0x10A0;
constexpr UINT kOutOptions = 0x820;
// Advance arrays up to this many units live on the stack.
constexpr int kStackAdvances = 255;

HDC dcOf(const MfsRenderContext* context) {
    return context->port ? context->port->dc : nullptr;
}

// While this holds, TextOutGlyphsAvailable and TextOutMeasure use plain GDI calls in place of a
// Uniscribe analysis.
bool printingToPrinter() {
    return PrintScale.printing && PrintScale.printMode == 0;
}

// A single-unit analysis of ch on hdc, or null.
SCRIPT_STRING_ANALYSIS analyse(char16_t ch, HDC hdc) {
    SCRIPT_STRING_ANALYSIS a = nullptr;
    // The glyph room is 3 * 1 / 2 + 16 = 17 in integer arithmetic, and -1 as the character set
    // marks the text as Unicode.
    if (ScriptStringAnalyse(hdc, &ch, 1, 3 * 1 / 2 + 16, -1, kAnalyseFlags, 0, nullptr, nullptr,
                            nullptr, nullptr, nullptr, &a) != S_OK)
        return nullptr;
    // The caller owns the analysis and must release it with ScriptStringFree.
    return a;
}

bool hasGlyph(char16_t ch, HDC hdc) {
    SCRIPT_CACHE cache = nullptr;
    WORD glyph = 0;
    // S_OK means the font selected into hdc has a glyph for the character; a missing glyph gives
    // S_FALSE, which counts as no here.
    return ScriptGetCMap(hdc, &cache, &ch, 1, 0, &glyph) == S_OK;
}

// The Unicode character drawn for a symbol code: its equivalent, "?" for codes of 255 and above
// without one, else 0xFFFF.
char16_t unicodeOf(int code) {
    // Code 256 has no row and becomes "?", while code 33 stays 0xFFFF, which sends the callers on
    // to the Symbol font's byte.
    char16_t u = SymbolToUnicode(code);
    if (u == 0xFFFF && code >= 255) u = u'?';
    return u;
}

// A font selected into a context for a scope and deleted after.
struct ScopedFont {
    ScopedFont(HDC d, HFONT f) : dc(d), font(f) {
        if (dc && font) previous = SelectObject(dc, font);
    }
    // The old font goes back first because GDI does not delete a font that is still selected.
    ~ScopedFont() {
        if (previous) SelectObject(dc, previous);
        if (font) DeleteObject(font);
    }
    // A copy would delete the same font a second time.
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
    // SelectObject returns null on failure, so a null previous covers a missing DC, a font that
    // could not be made and one that could not be selected.
    bool ok() const { return previous != nullptr; }
    HDC dc;
    HFONT font;
    HGDIOBJ previous = nullptr;
};

// A context to measure on: the port's, or the desktop's with the cached font (or one made from
// the style) selected.
struct MeasureDC {
    explicit MeasureDC(MfsRenderContext* context) {
        // On the port's DC no font is selected here: the caller must already have the style's font
        // in it. desktop then stays null, which tells the destructor to leave that DC alone.
        dc = dcOf(context);
        if (dc) return;
        desktop = GetDesktopWindow();
        dc = GetDC(desktop);
        if (!dc) return;
        // The cached font is borrowed. Only a font made here is stored in made, and only that one
        // is deleted.
        HFONT font = DrawPortState.cachedFont;
        if (!font) font = made = FontCreateFromRecord(&context->style);
        if (font) previous = SelectObject(dc, font);
    }
    ~MeasureDC() {
        if (!desktop || !dc) return;
        if (previous) SelectObject(dc, previous);
        if (made) DeleteObject(made);
        ReleaseDC(desktop, dc);
    }
    MeasureDC(const MeasureDC&) = delete;
    MeasureDC& operator=(const MeasureDC&) = delete;
    HDC dc = nullptr;
    HWND desktop = nullptr;
    HFONT made = nullptr;
    HGDIOBJ previous = nullptr;
};

// The run guard: resets the cache word when P changed; plain when the word says so, else a run.
struct RunGuard {
    TextFontCache* cache;
    bool plain;
    // True while run holds buffers and perhaps a selected Symbol font. After guardBegin exactly
    // one of plain and running is true.
    bool running;
    int p;
    TextRun run;
};

void guardBegin(RunGuard* g, TextFontCache* cache, const MfsStyle* style, const char16_t* text,
                int length, HDC dc) {
    g->cache = cache;
    g->p = style->font;
    g->plain = false;
    g->running = false;
    // The upper half of the word is the font number it was settled for. Only the font is checked,
    // so whoever changes the text must reset the word to unknown, or a stale "plain" would draw
    // symbol characters unsplit.
    if (cache && (*cache >> 16) != uint16_t(g->p))
        *cache = TextFontCacheMake(g->p, kTextCacheUnknown);
    // A settled plain word skips the run altogether: no buffers, no Symbol font, no walk over the
    // characters.
    if (cache && (*cache & 0xFF) == kTextCachePlain) {
        g->plain = true;
        return;
    }
    // This exit leaves the cache word as it is, so a shortage of memory is not remembered as plain
    // text and the next call tries again.
    if (length <= 0 || !dc || !TextRunInit(style, length, &g->run, text, dc)) {
        g->plain = true;  // nothing to split, or no room to split it: one plain piece
        return;
    }
    g->running = true;
    // From here the DC may hold the Symbol font, so each path that sees running set has to end in
    // guardEnd.
    TextRunFirst(&g->run);
}

// Does nothing for a plain guard, which is why callers may return early in that case. The word is
// worked out before TextRunFree, which also gives the DC its own font back.
void guardEnd(RunGuard* g) {
    if (!g->running) return;
    // Written only when it changes: paint bands draw the same laid-out runs at once, and the
    // layout has already settled the word.
    const TextFontCache word =
        TextFontCacheMake(g->p, g->run.switched ? kTextCacheSplit : kTextCachePlain);
    if (g->cache && *g->cache != word) *g->cache = word;
    TextRunFree(&g->run);
    g->running = false;
}

}  // namespace

// ---- the text drawing bracket and metrics
// -----------------------------------------------------------

void DrawPortBeginText(MfsRenderContext* context) {
    // The context must have a port: it is used without a check here and in DrawPortEndText.
    DrawPort* port = context->port;
    DrawPortState.fraction = context->opacity;
    DrawPortPushGdiMode(port);
    if (port->dc) {
        port->savedBkMode = SetBkMode(port->dc, TRANSPARENT);
        // Only the outermost bracket records the pen, so a nested one cannot replace it with a pen
        // made for text.
        if (DrawPortState.nesting == 0)
            DrawPortState.preTextPen = HPEN(GetCurrentObject(port->dc, OBJ_PEN));
    }
    DrawPortSaveState(port);
}

void DrawPortEndText(MfsRenderContext* context) {
    DrawPort* port = context->port;
    // Undoes DrawPortBeginText in reverse order: saved state, pen, background mode, then the
    // port's mode.
    DrawPortRestoreState(port);
    HDC dc = port->dc;
    if (dc && DrawPortState.nesting == 0 && DrawPortState.preTextPen) {
        HGDIOBJ current = GetCurrentObject(dc, OBJ_PEN);
        // A pen left selected by the text drawing is swapped out and then deleted, in that order
        // because GDI keeps a selected pen. If the recorded pen is still current nothing is
        // deleted, so the pen found at the start survives.
        if (current != DrawPortState.preTextPen) {
            SelectObject(dc, DrawPortState.preTextPen);
            DeleteObject(current);
        }
    }
    // 0 means nothing was saved: SetBkMode returns 0 on failure and real modes are not 0. Clearing
    // the field keeps a later call from restoring the same mode again.
    if (dc && port->savedBkMode) {
        SetBkMode(dc, port->savedBkMode);
        port->savedBkMode = 0;
    }
    DrawPortPopMode(port);
}

// Reports the font now selected into the port's DC and does not look at context->style, so that
// font must be selected first.
void DrawPortTextMetrics(MfsRenderContext* context, int* ascent, int* descent, int* leading) {
    TEXTMETRICW tm{};
    HDC dc = dcOf(context);
    // Without a DC, or when the call fails, all three results are 0.
    if (!dc || !GetTextMetricsW(dc, &tm)) tm = TEXTMETRICW{};
    *ascent = tm.tmAscent;
    *descent = tm.tmDescent;
    *leading = tm.tmInternalLeading;
}

void DrawPortInitTextContext(DrawPort* port, const MfsStyle* style, MfsRenderContext* context,
                             HDC hdc, int bold) {
    DrawPortInitFromDC(port, hdc);
    *context = MfsRenderContext{};
    // The context keeps a pointer to the port, so the port has to outlive it.
    context->port = port;
    context->opacity = 1.0f;
    if (style) {
        context->style = *style;
    } else {
        char16_t face[LF_FACESIZE] = {};
        GetTextFaceW(hdc, LF_FACESIZE, face);
        TEXTMETRICW tm{};
        GetTextMetricsW(hdc, &tm);
        // The default style's unset attributes, with the DC's face and character height.
        TextStyleInitDefault(&context->style);
        // A style's font number is one above the index FontTableFind returns.
        context->style.font = int16_t(FontTableFind(face) + 1);
        // Height without the internal leading: a cell 16 high with 3 of leading gives size 13.
        context->style.size = int16_t(tm.tmHeight - tm.tmInternalLeading);
    }
    // Works on the context's own copy, so the caller's style keeps its size and weight.
    if (bold) {
        context->style.size = int16_t(context->style.size + 2);
        context->style.bold = 2;
    }
}

// ---- plain strings
// --------------------------------------------------------------------------------

bool TextOutDrawW(int count, const char16_t* text, SIZE* size, HDC hdc) {
    // kMeasure only calculates: DrawText shrinks r to the text and nothing is painted. On failure
    // size is left untouched, so callers start from an empty SIZE.
    RECT r{0, 0, 30000, 30000};
    if (!hdc || DrawTextW(hdc, text, count, &r, kMeasure) == 0) return false;
    *size = SIZE{r.right - r.left, r.bottom - r.top};
    return true;
}

// The byte form, used for symbol pieces, where each byte is a code in the Symbol font and count is
// the number of bytes.
bool TextOutDrawA(int count, const char* text, SIZE* size, HDC hdc) {
    RECT r{0, 0, 30000, 30000};
    if (!hdc || DrawTextA(hdc, text, count, &r, kMeasure) == 0) return false;
    *size = SIZE{r.right - r.left, r.bottom - r.top};
    return true;
}

void DrawPortDrawStringW(POINT position, const char16_t* text, int rise, int count,
                         MfsRenderContext* context, int drop) {
    HDC dc = dcOf(context);
    if (!dc) return;
    // position.y is the baseline and rise the distance up to the top of the text cell. With
    // baseline 100, rise 12 and text 50 wide and 16 high at x 10, the measured rectangle is (10,
    // 88) to (60, 104).
    RECT r{position.x, position.y - rise, 30000, 30000};
    DrawTextW(dc, text, count, &r, kMeasure);
    // DrawText clips to its rectangle, so it is widened before drawing to leave room for strokes
    // that overhang the measured width or height, such as a slanted last letter.
    r.right += rise;
    r.bottom += drop;
    DrawTextW(dc, text, count, &r, kDraw);
}

// The same steps as DrawPortDrawStringW for Symbol-font bytes; rise should then be measured for
// the Symbol font, as DrawPortDrawTextRun does.
void DrawPortDrawStringA(POINT position, const char* text, int rise, int count,
                         MfsRenderContext* context, int drop) {
    HDC dc = dcOf(context);
    if (!dc) return;
    RECT r{position.x, position.y - rise, 30000, 30000};
    DrawTextA(dc, text, count, &r, kMeasure);
    r.right += rise;
    r.bottom += drop;
    DrawTextA(dc, text, count, &r, kDraw);
}

// ---- runs
// -----------------------------------------------------------------------------------------

int TextRunInit(const MfsStyle* style, int length, TextRun* run, const char16_t* text, HDC dc) {
    run->entry = FontEntryAt(style->font);
    run->dc = dc;
    run->text = text;
    run->length = length < 0 ? 0 : length;
    run->mark = run->count = 0;
    run->switched = 0;
    run->savedFont = nullptr;
    // Short text uses the arrays inside the run. buffer and bytes then point into the run itself,
    // so an initialised TextRun must not be copied or moved.
    run->buffer = run->inlineText;
    run->bytes = run->inlineBytes;
    // One test decides for both buffers, so inlineBytes must hold at least as many entries as
    // inlineText.
    if (run->length > int(std::size(run->inlineText))) {
        run->buffer = static_cast<char16_t*>(
            KernelAlloc(sizeof(char16_t) * size_t(run->length), kAllocNoReserve));
        run->bytes = static_cast<uint8_t*>(KernelAlloc(size_t(run->length), kAllocNoReserve));
        // On failure both buffers are released and the pointers cleared, so the caller has nothing
        // to free and must not walk the run.
        if (!run->buffer || !run->bytes) {
            KernelFree(run->buffer);
            KernelFree(run->bytes);
            run->buffer = nullptr;
            run->bytes = nullptr;
            run->symbolFont = nullptr;
            return 0;
        }
    }
    // The font may be null and the call still succeeds; the walk then yields one plain piece
    // covering the whole text.
    run->symbolFont = FontCreateSymbolForStyle(style);
    return 1;
}

void TextRunToggleFont(TextRun* run) {
    // savedFont doubles as the state: non-null means the Symbol font is in the DC and this is the
    // font to put back.
    if (run->savedFont) {
        SelectObject(run->dc, run->savedFont);
        run->savedFont = nullptr;
    } else if (run->symbolFont) {
        run->savedFont = SelectObject(run->dc, run->symbolFont);
        if (!run->savedFont) {
            // A Symbol font that cannot be selected: the whole text stays in the style's font.
            DeleteObject(run->symbolFont);
            run->symbolFont = nullptr;
        }
    }
}

void TextRunFirst(TextRun* run) {
    if (run->length > 0)
        std::memcpy(run->buffer, run->text, sizeof(char16_t) * size_t(run->length));
    run->count = 0;
    // Starting in the Symbol font when the first character needs it keeps the first piece from
    // coming out empty.
    if (run->length > 0 && run->symbolFont && FontEntryCharCode(run->buffer[0], run->entry))
        TextRunToggleFont(run);
    TextRunExtend(run);
    // Settled here for the whole walk: a first piece in the Symbol font, or one that stops early,
    // proves that a switch is needed. Five characters with a plain first piece of three give 1; a
    // plain piece of five gives 0.
    run->switched = run->savedFont || run->count < run->length ? 1 : 0;
}

void TextRunExtend(TextRun* run) {
    // The piece is the range from mark to count in buffer, while bytes is refilled from index 0
    // for each symbol piece and must be used before the next one.
    run->mark = run->count;
    const bool symbol = run->savedFont != nullptr;
    while (run->count < run->length) {
        // Without a Symbol font every character belongs to a plain piece, so pieces never come
        // out empty and the walk always ends.
        const int code =
            run->symbolFont ? FontEntryCharCode(run->buffer[run->count], run->entry) : 0;
        // Stops at the first character of the other kind, so neighbouring pieces always differ in
        // kind.
        if ((code != 0) != symbol) break;
        if (symbol) run->bytes[run->count - run->mark] = uint8_t(code);
        ++run->count;
    }
}

void TextRunNext(TextRun* run) {
    // Since pieces alternate, one toggle is enough to select the right font. Call this only while
    // the current piece is not the last; after the end it would yield an empty piece.
    TextRunToggleFont(run);
    TextRunExtend(run);
}

// Measures in the font now selected, so it is valid for the current piece only and must come
// before TextRunNext. A failed measurement counts as width 0.
int TextRunWidth(TextRun* run) {
    SIZE size{};
    const int n = TextRunPieceLength(run);
    const bool ok = TextRunIsSymbol(run)
                        ? TextOutDrawA(n, reinterpret_cast<const char*>(run->bytes), &size, run->dc)
                        : TextOutDrawW(n, run->buffer + run->mark, &size, run->dc);
    return ok ? size.cx : 0;
}

void TextRunFree(TextRun* run) {
    // Restored before the Symbol font is deleted, so the DC ends in the style's font even when the
    // last piece was a symbol piece.
    if (run->savedFont) SelectObject(run->dc, run->savedFont);
    run->savedFont = nullptr;
    if (run->symbolFont) DeleteObject(run->symbolFont);
    run->symbolFont = nullptr;
    // Comparing with the inline arrays tells heap buffers from built-in ones.
    if (run->buffer != run->inlineText) KernelFree(run->buffer);
    if (run->bytes != run->inlineBytes) KernelFree(run->bytes);
    run->buffer = nullptr;
    run->bytes = nullptr;
}

// ---- whole strings in a style
// --------------------------------------------------------------------

int DrawPortTextExtent(MfsRenderContext* context, TextFontCache* cache, const char16_t* text,
                       int length) {
    // Lets text be measured without a port. The DC lives until the function returns, after
    // guardEnd has put its font back.
    MeasureDC m(context);
    RunGuard g;
    guardBegin(&g, cache, &context->style, text, length, m.dc);
    int width = 0;
    if (g.plain) {
        SIZE size{};
        if (TextOutDrawW(length, text, &size, m.dc)) width = size.cx;
        return width;
    }
    for (;;) {
        // The width is the sum of the pieces, each in its own font: pieces of 30, 8 and 12 give
        // 50.
        width += TextRunWidth(&g.run);
        if (TextRunIsLast(&g.run)) break;
        TextRunNext(&g.run);
    }
    guardEnd(&g);
    return width;
}

void DrawPortDrawTextRun(int count, TextFontCache* cache, MfsRenderContext* context,
                         const char16_t* text, int rise, int drop) {
    HDC dc = dcOf(context);
    if (!dc) return;
    // The text font's metrics, read before a Symbol piece can displace it.
    TEXTMETRICW textTm{};
    // If these metrics cannot be read, symbol pieces fall back to the plain rise and drop.
    const bool textMetrics = GetTextMetricsW(dc, &textTm) != 0;
    RunGuard g;
    guardBegin(&g, cache, &context->style, text, count, dc);
    if (g.plain) {
        DrawPortDrawStringW(POINT{context->x, context->baseline}, text, rise, count, context, drop);
        return;
    }
    int x = context->x;
    int symbolRise = rise, symbolDrop = drop;
    bool measured = false;
    for (;;) {
        const int n = TextRunPieceLength(&g.run);
        // Taken while the piece's font is still selected; it moves x on to the next piece after
        // drawing.
        const int w = TextRunWidth(&g.run);
        if (TextRunIsSymbol(&g.run)) {
            TEXTMETRICW symbolTm{};
            // Read at the first symbol piece, when the Symbol font is in the DC, and applied once,
            // since repeating it would add the difference again. With rise 12, text ascent 12 and
            // Symbol ascent 14 the symbol rise becomes 14, so both fonts share one baseline.
            if (!measured && textMetrics && GetTextMetricsW(dc, &symbolTm)) {
                symbolRise += symbolTm.tmAscent - textTm.tmAscent;
                symbolDrop += symbolTm.tmDescent - textTm.tmDescent;
            }
            measured = true;
            DrawPortDrawStringA(POINT{x, context->baseline},
                                reinterpret_cast<const char*>(g.run.bytes), symbolRise, n, context,
                                symbolDrop);
        } else {
            DrawPortDrawStringW(POINT{x, context->baseline}, g.run.buffer + g.run.mark, rise, n,
                                context, drop);
        }
        // Only the local x moves; context->x still marks the start of the text afterwards.
        x += w;
        if (TextRunIsLast(&g.run)) break;
        TextRunNext(&g.run);
    }
    guardEnd(&g);
}

namespace {

// The shared part of the two index forms: fit units of the text fit in maxExtent; partial holds
// the cumulative extents.
void indexFromExtents(int maxExtent, int count, int fit, const INT* partial, int* index,
                      int* trailing) {
    // The point lies beyond the last unit, so the answer is the end of the text.
    if (fit >= count) {
        *index = count;
        *trailing = 0;
        return;
    }
    const int before = fit > 0 ? partial[fit - 1] : 0;
    const int width = partial[fit] - before;
    // Decides by the middle of the unit under the point. With 2 units fitting, before 20 and a
    // unit 12 wide, extent 27 gives index 3 with trailing 0, and extent 24 gives index 2 with
    // trailing 1.
    if (width / 2 < maxExtent - before) {
        *index = fit + 1;
        *trailing = 0;
    } else {
        *index = fit;
        *trailing = 1;
    }
}

template <typename Char, typename Measure>
void indexAt(int maxExtent, HDC hdc, const Char* text, int count, int* index, int* trailing,
             Measure measure) {
    *index = 0;
    *trailing = 0;
    // Empty text, a failed allocation and a failed measurement all leave index and trailing at 0.
    if (count <= 0) return;
    INT onStack[kStackAdvances];
    INT* partial = onStack;
    if (count > kStackAdvances) {
        partial = static_cast<INT*>(KernelAlloc(sizeof(INT) * size_t(count), kAllocNoReserve));
        if (!partial) return;
    }
    INT fit = 0;
    SIZE size{};
    // The measuring call gets a negative extent as 0, while indexFromExtents sees the original
    // value, so a point left of the text falls in the first half of the first unit.
    if (measure(hdc, text, count, maxExtent < 0 ? 0 : maxExtent, &fit, partial, &size))
        indexFromExtents(maxExtent, count, fit, partial, index, trailing);
    if (partial != onStack) KernelFree(partial);
}

}  // namespace

void DrawPortTextIndexAtW(int maxExtent, HDC hdc, const char16_t* text, int count, int* index,
                          int* trailing) {
    indexAt(maxExtent, hdc, text, count, index, trailing, GetTextExtentExPointW);
}

void DrawPortTextIndexAtA(int maxExtent, HDC hdc, const char* text, int count, int* index,
                          int* trailing) {
    // Here index counts bytes. In a symbol piece each character gives one byte, so the result can
    // be added to the piece's mark.
    indexAt(maxExtent, hdc, text, count, index, trailing, GetTextExtentExPointA);
}

void DrawPortTextIndexAt(int x, TextFontCache* cache, const char16_t* text, int count,
                         MfsRenderContext* context, int* index, int* trailing) {
    *index = 0;
    *trailing = 0;
    HDC dc = dcOf(context);
    if (!dc) return;
    RunGuard g;
    guardBegin(&g, cache, &context->style, text, count, dc);
    if (g.plain) {
        DrawPortTextIndexAtW(x, dc, text, count, index, trailing);
        return;
    }
    for (;;) {
        const int w = TextRunWidth(&g.run);
        // A point exactly on a boundary belongs to the following piece, and the last piece takes
        // whatever lies beyond the end.
        if (x < w || TextRunIsLast(&g.run)) {
            const int n = TextRunPieceLength(&g.run);
            // The index found is relative to the piece, and adding mark makes it relative to the
            // text. After a first piece of 3 units and width 30, x = 34 is looked up as 4 in the
            // second piece, and its index is raised by 3.
            if (TextRunIsSymbol(&g.run))
                DrawPortTextIndexAtA(x, dc, reinterpret_cast<const char*>(g.run.bytes), n, index,
                                     trailing);
            else
                DrawPortTextIndexAtW(x, dc, g.run.buffer + g.run.mark, n, index, trailing);
            *index += g.run.mark;
            break;
        }
        x -= w;
        TextRunNext(&g.run);
    }
    guardEnd(&g);
}

void DrawPortCaretEnds(const MfsStyle* style, POINT* top, POINT* bottom) {
    // y grows downwards, so a is negative and the caret leans right. With top (50, 80) and bottom
    // (50, 100), a is -4, top.x becomes 52 and bottom.x 48; the x passed in for the bottom is not
    // used.
    if (style->italic == 2) {
        const int a = (top->y - bottom->y) / 5;
        top->x -= a / 2;
        bottom->x = top->x + a;
    } else {
        // An upright caret moves one unit left as a whole.
        top->x -= 1;
        bottom->x -= 1;
    }
}

// ---- symbol codes
// ---------------------------------------------------------------------------------

int DrawPortSymbolWidth(MfsRenderContext* context, int code, int ascent) {
    // These four codes are drawn as line shapes, so their widths come from the ascent and no font
    // is asked.
    switch (code) {
        case 256:
        case 258:
            return ascent;
        case 257:
            // Matches DrawPortDrawDoubleBar, which places its right bar from 7/8 of the same size.
            return ascent * 7 / 8;
        case 259: {
            int bearing = 0;
            const int half = MfsSplitSize(ascent, &bearing);
            return half + 2 * bearing;
        }
        default:
            break;
    }
    HDC dc = dcOf(context);
    if (!dc) return 0;
    const char byte = char(uint8_t(code));
    TEXTMETRICW tm{};
    SIZE size{};
    // With a symbol font already selected the code's low byte is measured directly, without going
    // through Unicode.
    if (GetTextMetricsW(dc, &tm) && tm.tmCharSet == SYMBOL_CHARSET)
        return GetTextExtentPoint32A(dc, &byte, 1, &size) ? size.cx : 0;
    const char16_t u = unicodeOf(code);
    int width = 0;
    // The Unicode equivalent in the current font comes before a temporary Symbol font, which is
    // made only when there is no equivalent or it cannot be measured.
    if (u != 0xFFFF && TextOutMeasure(u, &width, dc)) return width;
    ScopedFont symbol(dc, FontCreateSymbolForStyle(&context->style));
    if (!symbol.ok()) return 0;
    return GetTextExtentPoint32A(dc, &byte, 1, &size) ? size.cx : 0;
}

int DrawPortSymbolPenWidth(const MfsRenderContext* context) {
    // A ninth of the font size, but at least 1: size 36 gives 4, and size 8 would give 0 and is
    // raised to 1.
    return std::max(1, MfsFontSizeFor(&context->style) / 9);
}

void DrawPortDrawDoubleBar(MfsRenderContext* context, int x, int baseline, int w, int s) {
    HDC dc = dcOf(context);
    if (!dc) return;
    // With s = 32 and w = 2 the bars start 1 above the baseline and run up to 27 above it; inset
    // is 7, which puts them at x + 9 and x + 19.
    const int y0 = baseline - (w + 1) / 2;
    const int y1 = y0 + 3 * w - s;
    const int inset = s * 7 / 32;
    const int xs[] = {x + w + inset, x + s * 7 / 8 - w - inset};
    for (int xi : xs) {
        MoveToEx(dc, xi, y0, nullptr);
        LineTo(dc, xi, y1);
    }
}

void DrawPortDrawSymbol(MfsRenderContext* context, int code, int ascent, int descent) {
    HDC dc = dcOf(context);
    if (!dc) return;
    const int w = DrawPortSymbolPenWidth(context);
    HPEN pen = CreatePen(PS_SOLID, w, DrawPortStyleColor(context));
    // Saving the DC covers the pen and background mode set below. RestoreDC has to run before the
    // pen is deleted, because it takes the pen out of the DC.
    const int saved = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    if (pen) SelectObject(dc, pen);
    const int x = context->x, baseline = context->baseline;
    if (code == 256 || code == 258 || code == 259) {
        MfsDrawSymbolShape(context, code, ascent, descent);
    } else if (code == 257) {
        DrawPortDrawDoubleBar(context, x, baseline, w, ascent);
    } else {
        const char16_t u = unicodeOf(code);
        // TextOutGlyphsAvailable draws the character itself when it returns true, so the Symbol
        // font is tried only after it has failed or when there is no equivalent.
        if (u == 0xFFFF || !TextOutGlyphsAvailable(u, x, baseline - ascent, dc)) {
            const char byte = char(uint8_t(code));
            TEXTMETRICW tm{};
            if (GetTextMetricsW(dc, &tm) && tm.tmCharSet == SYMBOL_CHARSET) {
                // TextOut places the top of the cell, so the selected font's own ascent is
                // subtracted instead of the ascent passed in.
                TextOutA(dc, x, baseline - tm.tmAscent, &byte, 1);
            } else {
                ScopedFont symbol(dc, FontCreateSymbolForStyle(&context->style));
                // The metrics are read again because the ascent must now be that of the temporary
                // font.
                if (symbol.ok() && GetTextMetricsW(dc, &tm))
                    TextOutA(dc, x, baseline - tm.tmAscent, &byte, 1);
            }
        }
    }
    RestoreDC(dc, saved);
    if (pen) DeleteObject(pen);
}

void DrawPortMeasureBracketPair(int* openWidth, int* closeWidth, MfsRenderContext* context,
                                int open, int close, int size, int* ascent, int* descent) {
    *openWidth = *closeWidth = *ascent = *descent = 0;
    HDC dc = dcOf(context);
    if (!dc) return;
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, which is also why
    // the leading is taken off the ascent below.
    lf.lfHeight = -size;
    lf.lfPitchAndFamily = VARIABLE_PITCH;
    lf.lfCharSet = SYMBOL_CHARSET;
    // Copies the whole face array, so FontSymbolFace must point at LF_FACESIZE characters; the
    // next line guarantees the terminator.
    std::memcpy(lf.lfFaceName, FontSymbolFace(), sizeof lf.lfFaceName);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    ScopedFont font(dc, CreateFontIndirectW(&lf));
    // The four results were zeroed at the start, so a font that cannot be selected reports an
    // empty pair.
    if (!font.ok()) return;
    const char16_t codes[2] = {char16_t(open), char16_t(close)};
    int* widths[2] = {openWidth, closeWidth};
    for (int i = 0; i < 2; ++i) {
        SIZE s{};
        if (TextOutDrawW(1, &codes[i], &s, dc)) *widths[i] = s.cx;
    }
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        *ascent = tm.tmAscent - tm.tmInternalLeading;
        *descent = tm.tmDescent;
    }
}

void DrawPortDrawBracketPair(MfsRenderContext* context, int open, int close, int width, int gap) {
    HDC dc = dcOf(context);
    if (!dc) return;
    LOGFONTW lf;
    // Starts from the style's font, so attributes not set below carry over to the brackets. A
    // width of 0 lets GDI choose the natural one for the new height.
    FontLogFontFromStyle(&lf, &context->style);
    lf.lfHeight = -width;
    lf.lfWidth = 0;
    lf.lfPitchAndFamily = VARIABLE_PITCH;
    lf.lfCharSet = SYMBOL_CHARSET;
    std::memcpy(lf.lfFaceName, FontSymbolFace(), sizeof lf.lfFaceName);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    ScopedFont font(dc, CreateFontIndirectW(&lf));
    TEXTMETRICW tm{};
    if (!font.ok() || !GetTextMetricsW(dc, &tm)) return;
    const int x = context->x, baseline = context->baseline;
    // width serves as both the font height and the width of the box. The top is one ascent above
    // the baseline, so the brackets stand on it, and the doubled descent leaves room below.
    RECT r{x, baseline - tm.tmAscent, x + width, baseline + 2 * tm.tmDescent};
    const char16_t o = char16_t(open), c = char16_t(close);
    DrawTextW(dc, &o, 1, &r, kDraw);
    // gap is measured from the left edge of the opening bracket to that of the closing one, not
    // between the two shapes.
    r.left += gap;
    r.right += gap;
    DrawTextW(dc, &c, 1, &r, kDraw);
}

// ---- over-marks and bracket arcs
// -----------------------------------------------------------------

void DrawPortOverArc(const RECT* rect, MfsRenderContext* context, float width) {
    HDC dc = dcOf(context);
    if (!dc) return;
    DrawPortMakePenF(context, width);
    // On a 100 by 100 rectangle d is about 14.6, so the end points lie 45 degrees up on either
    // side of the circle. Arc runs counter-clockwise from right to left and draws the top quarter.
    const double d = (rect->right - rect->left) * 0.1464461;
    Arc(dc, rect->left, rect->top, rect->right, rect->bottom, int(rect->right - d),
        int(rect->top + d), int(rect->left + d), int(rect->top + d));
}

void DrawPortOverHat(const RECT* rect, MfsRenderContext* context, float width) {
    HDC dc = dcOf(context);
    if (!dc) return;
    DrawPortMakePenF(context, width);
    const int q = (rect->bottom - rect->top) / 4;
    const int middle = (rect->left + rect->right) / 2;
    // Below a height of 4 the notch would vanish, so two plain strokes replace the filled head.
    if (q <= 0) {
        MoveToEx(dc, rect->left, rect->bottom, nullptr);
        LineTo(dc, middle, rect->top);
        LineTo(dc, rect->right, rect->bottom);
        return;
    }
    // The head takes the style's faded colour, as the strokes do.
    HBRUSH brush = CreateSolidBrush(DrawPortStyleColor(context));
    HGDIOBJ previous = brush ? SelectObject(dc, brush) : nullptr;
    // The fourth point, a quarter of the height under the tip, notches the triangle into a
    // chevron: at height 8 it is 2 thick in the middle.
    const POINT points[4] = {{rect->left, rect->bottom},
                             {middle, rect->top},
                             {rect->right, rect->bottom},
                             {middle, rect->top + q}};
    Polygon(dc, points, 4);
    if (previous) SelectObject(dc, previous);
    if (brush) DeleteObject(brush);
}

void DrawPortBracketArc(const RECT* rect, MfsRenderContext* context, int left, float width) {
    HDC dc = dcOf(context);
    if (!dc) return;
    DrawPortMakePenF(context, width);
    // On a rectangle 100 wide and high d is about 6.7 and q is 25, so the ends lie 30 degrees
    // above and below the centre and the arc spans 60 degrees.
    const double d = (rect->right - rect->left) * 0.066987298;
    const int q = (rect->right - rect->left) / 4;
    if (left) {
        const int x = int(rect->left + d);
        Arc(dc, rect->left, rect->top, rect->right, rect->bottom, x, rect->top + q, x,
            rect->bottom - q);
    } else {
        const int x = int(rect->right - d);
        // The end points are swapped against the left case: Arc goes counter-clockwise, and the
        // other order would draw the remaining 300 degrees.
        Arc(dc, rect->left, rect->top, rect->right, rect->bottom, x, rect->bottom - q, x,
            rect->top + q);
    }
}

void DrawPortOverArrow(const RECT* line, MfsRenderContext* context, float width, int leftHead,
                       int rightHead) {
    HDC dc = dcOf(context);
    if (!dc) return;
    DrawPortMakePenF(context, width);
    const int c = std::max(1, int(width));
    const int x0 = line->left, x1 = line->right;
    int y = line->top;
    // Lowers the shaft so that the heads, which reach 2 * c above it, stay under line->top: with c
    // = 2 it moves down 5 and the upper barbs start 1 below the top.
    if (leftHead || rightHead) y += 3 * c - c / 2;
    MoveToEx(dc, x0, y, nullptr);
    // LineTo leaves out its last pixel, so the end is one further to include x1.
    LineTo(dc, x1 + 1, y);
    // inward is the direction from the tip towards the shaft: 1 for the left head, -1 for the
    // right.
    auto head = [&](int x, int inward) {
        for (int side : {-1, 1}) {
            MoveToEx(dc, x + inward * 2 * c, y + side * 2 * c, nullptr);
            LineTo(dc, x, y);
        }
    };
    if (leftHead) head(x0, 1);
    if (rightHead) head(x1, -1);
}

// ---- glyph coverage
// -------------------------------------------------------------------------------

bool TextOutGlyphsAvailable(char16_t ch, int x, int y, HDC hdc) {
    // Without a glyph nothing is drawn and the caller must find another way; true means the
    // character is already on the DC.
    if (!hasGlyph(ch, hdc)) return false;
    if (printingToPrinter()) return TextOutW(hdc, x, y, &ch, 1) != 0;
    SCRIPT_STRING_ANALYSIS a = analyse(ch, hdc);
    if (!a) return false;
    const bool ok = ScriptStringOut(a, x, y, kOutOptions, nullptr, 0, 0, FALSE) == S_OK;
    ScriptStringFree(&a);
    return ok;
}

bool TextOutMeasure(char16_t ch, int* width, HDC hdc) {
    if (!hasGlyph(ch, hdc)) return false;
    if (printingToPrinter()) {
        SIZE size{};
        if (!TextOutDrawW(1, &ch, &size, hdc)) return false;
        *width = size.cx;
        return true;
    }
    SCRIPT_STRING_ANALYSIS a = analyse(ch, hdc);
    if (!a) return false;
    // The size belongs to the analysis, so it is read before ScriptStringFree.
    const SIZE* size = ScriptString_pSize(a);
    if (size) *width = size->cx;
    ScriptStringFree(&a);
    return size != nullptr;
}

int TextOutFontCoverage(char16_t* text, HDC hdc, int count) {
    if (count <= 0) return 0;
    WORD* glyphs = static_cast<WORD*>(KernelAlloc(sizeof(WORD) * size_t(count), kAllocNoReserve));
    if (!glyphs) return 0;
    int result = 0;
    SCRIPT_CACHE cache = nullptr;
    SCRIPT_FONTPROPERTIES properties{};
    // Uniscribe expects the structure's size to be filled in before the call.
    properties.cBytes = sizeof properties;
    // S_FALSE reports that some characters have no glyph. With full coverage the text is left
    // alone and the result is 0, the same as after a failure.
    if (ScriptGetCMap(hdc, &cache, text, count, 0, glyphs) == S_FALSE &&
        ScriptGetFontProperties(hdc, &cache, &properties) == S_OK) {
        // Missing characters carry the font's default glyph and are overwritten with 0 in the
        // caller's text: of three characters with the middle one missing, only the middle one
        // becomes 0.
        for (int i = 0; i < count; ++i)
            if (glyphs[i] == properties.wgDefault) text[i] = 0;
        result = 1;
    }
    KernelFree(glyphs);
    return result;
}
