// Uniscribe subset: coverage queries and single-run string analyses over the font system's
// mapping and shaping. An analysis keeps its units, its shaped run and a reference to the realised
// font, so it stays valid when the DC's font changes or the font record is deleted.
#include "plat/uniscribe.h"

#include <atomic>
#include <string>

#include "plat/font_internal.h"

// ScriptStringAnalyse shapes a text once into this heap record and hands its pointer out as the
// analysis; ScriptStringOut and ScriptString_pSize then read the record without shaping again, and
// ScriptStringFree deletes it. A successful analysis therefore needs one matching free, and the
// size pointer is valid only until then. ScriptGetCMap and ScriptGetFontProperties make no record:
// they look glyphs up in the font realised for the DC at the time of the call.
struct ScriptStringRec {
    // Kept as a handle and looked up again at each draw, so a DC that FindDc no longer finds makes
    // ScriptStringOut fail.
    HDC dc = nullptr;
    std::shared_ptr<const plat::font::Sized> font;
    std::u16string units;
    plat::font::Shaped run;
    SIZE size{0, 0};
};

namespace {

// Analyses are made and freed on several drawing threads at once.
std::atomic<std::int64_t> liveAnalyses{0};

constexpr DWORD kAnalyseFlags = SSA_GLYPHS | SSA_FALLBACK | SSA_LINK;
// Options the text engine passes; neither bit changes a single-run, unclipped drawing.
constexpr UINT kOutOptions = 0x820;

// Zero passes here: ScriptGetCMap then returns S_OK even with null arrays, while
// ScriptStringAnalyse refuses it separately.
bool countOk(INT count) {
    return count >= 0 && count <= plat::font::kMaxUnits;
}

}  // namespace

using namespace plat;
using namespace plat::gdi;

HRESULT ScriptGetCMap(HDC handle, SCRIPT_CACHE*, const WCHAR* chars, INT count, DWORD flags,
                      WORD* glyphs) {
    DcRec* dc = FindDc(handle);
    if (!dc || flags != 0 || !countOk(count) || (count > 0 && (!chars || !glyphs)))
        return E_INVALIDARG;
    auto f = font::RealizeFor(dc);
    if (!f) return E_INVALIDARG;
    bool all = true;
    for (INT i = 0; i < count;) {
        const char16_t c = chars[i];
        // The bound is tested before the next unit is read, so a high surrogate in the last slot
        // falls through as unpaired.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && chars[i + 1] >= 0xDC00 &&
            chars[i + 1] < 0xE000) {
            // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            const WORD g = WORD(font::GlyphOf(*f, cp));
            glyphs[i] = glyphs[i + 1] = g;
            all = all && g != 0;
            i += 2;
            continue;
        }
        // An unpaired surrogate gets glyph 0 without a lookup and so turns the result into
        // S_FALSE.
        const WORD g = (c >= 0xD800 && c < 0xE000) ? 0 : WORD(font::GlyphOf(*f, c));
        glyphs[i] = g;
        all = all && g != 0;
        ++i;
    }
    return all ? S_OK : S_FALSE;
}

HRESULT ScriptGetFontProperties(HDC handle, SCRIPT_CACHE*, SCRIPT_FONTPROPERTIES* p) {
    DcRec* dc = FindDc(handle);
    if (!dc || !p || p->cBytes != INT(sizeof(SCRIPT_FONTPROPERTIES))) return E_INVALIDARG;
    auto f = font::RealizeFor(dc);
    if (!f) return E_INVALIDARG;
    p->wgBlank = WORD(font::GlyphOf(*f, U' '));
    p->wgDefault = 0;
    p->wgInvalid = 0;
    p->wgKashida = 0;
    p->iKashidaWidth = 0;
    return S_OK;
}

HRESULT ScriptStringAnalyse(HDC handle, const void* text, INT count, INT glyphBudget, INT charset,
                            DWORD flags, INT requiredWidth, SCRIPT_CONTROL* control,
                            SCRIPT_STATE* state, const INT* widths, SCRIPT_TABDEF* tabs,
                            const BYTE* classes, SCRIPT_STRING_ANALYSIS* analysis) {
    if (!analysis) return E_INVALIDARG;
    *analysis = nullptr;
    DcRec* dc = FindDc(handle);
    if (!dc || !text || count <= 0 || !countOk(count) || charset != -1 ||
        (flags & ~kAnalyseFlags) || requiredWidth != 0 || control || state || widths || tabs ||
        classes)
        return E_INVALIDARG;
    auto f = font::RealizeFor(dc);
    if (!f) return E_INVALIDARG;
    // Owned here until release, so the early returns below free the record and leave the live
    // count untouched.
    auto rec = std::make_unique<ScriptStringRec>();
    rec->dc = handle;
    rec->font = f;
    rec->units.assign(static_cast<const WCHAR*>(text), std::size_t(count));
    font::Shape(*f, rec->units, &rec->run);
    // The sign is tested first because a negative budget cast to size_t would become huge and
    // admit any run.
    if (glyphBudget < 0 || rec->run.glyphs.size() > std::size_t(glyphBudget)) return E_OUTOFMEMORY;
    // A size that no INT holds is refused rather than reported wrapped.
    if (rec->run.extent > INT32_MAX) return E_INVALIDARG;
    rec->size = SIZE{INT(rec->run.extent), f->tm.tmHeight};
    *analysis = rec.release();
    liveAnalyses.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT ScriptStringOut(SCRIPT_STRING_ANALYSIS a, INT x, INT y, UINT options, const RECT* rect,
                        INT minSel, INT maxSel, BOOL disabled) {
    if (!a || (options != 0 && options != kOutOptions) || rect || minSel != maxSel || disabled)
        return E_INVALIDARG;
    DcRec* dc = FindDc(a->dc);
    if (!dc) return E_INVALIDARG;
    if (CallLog::Active()) {
        // For "AB" at (10, 20) the list is 10, 20, the ordinal of the font now selected in the DC,
        // 65, 66; the drawing itself uses the font held by the analysis.
        std::vector<double> args{double(x), double(y),
                                 double(CallLog::Ordinal(HandleOf(dc->state.font)))};
        for (char16_t u : a->units) args.push_back(double(u));
        CallLog::AppendArgs("ScriptStringOut", HandleOf(dc), std::move(args));
    }
    return font::DrawShaped(a->dc, x, y, *a->font, a->run, a->units, nullptr) ? S_OK : E_INVALIDARG;
}

const SIZE* ScriptString_pSize(SCRIPT_STRING_ANALYSIS a) {
    return a ? &a->size : nullptr;
}

HRESULT ScriptStringFree(SCRIPT_STRING_ANALYSIS* a) {
    if (!a || !*a) return E_INVALIDARG;
    delete *a;
    *a = nullptr;
    // Reached only for a non-null handle; a repeated call through the same variable finds null and
    // leaves the count alone.
    liveAnalyses.fetch_sub(1, std::memory_order_relaxed);
    return S_OK;
}

namespace plat {

std::int64_t LiveScriptStringAnalyses() {
    return liveAnalyses.load(std::memory_order_relaxed);
}

}  // namespace plat
