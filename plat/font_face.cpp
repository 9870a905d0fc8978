// The font system: the installed faces (one per family name, scalable only, from fontconfig), the
// Windows names that stand for metric-compatible faces, realisation of logical fonts with their
// metrics, and the caches of opened faces and realised fonts (least recently used out).
// Invariant: every cached realised font refers to a face of the current font set; switching sets
// empties both caches, and fonts still held elsewhere keep their own face files alive.
// Threads realise and shape at once: the font system (its caches and the last-font memo) is
// behind one lock; shaping uses a buffer per thread; a realised font is immutable and shared, its
// HarfBuzz font and cairo face guarded by their own libraries. This file's own FreeType calls
// (opening a face, reading its tables, closing it) take the FreeType library's lock.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>

#include "plat/font_internal.h"
#include "plat/textconv.h"

namespace plat::font {

// ---- faces ------------------------------------------------------------------------------------

struct FaceFile {
    cairo_font_face_t* cairo = nullptr;  // owns the FreeType face through its user data
    hb_face_t* hbFace = nullptr;
    hb_font_t* hb = nullptr;  // scale = units per em: positions come in font units
    int unitsPerEm = 1000;
    int winAscent = 0;    // usWinAscent, or the hhea ascender
    int winDescent = 0;   // usWinDescent, or minus the hhea descender
    int avgWidth = 0;     // xAvgCharWidth
    int maxAdvance = 0;   // hhea advanceWidthMax
    int ulPosition = 0;   // post underlinePosition (centre of the stroke, negative below)
    int ulThickness = 0;  //

    ~FaceFile() {
        if (hb) hb_font_destroy(hb);
        if (hbFace) hb_face_destroy(hbFace);
        if (cairo) cairo_font_face_destroy(cairo);
    }
};

namespace {

// One file of a family in one style slot.
struct Slot {
    std::string path;
    int index = 0;
    bool valid = false;
    bool type1 = false;
    int widthDistance = 0;   // from normal width
    int weightDistance = 0;  // from the slot's weight
};

enum : unsigned { kSetEastEurope = 1, kSetAnsi = 2, kSetSymbol = 4 };

struct Family {
    std::string utf8;     // name ID 1
    std::u16string name;  //
    Slot slots[4];        // regular, italic, bold, bold italic
    unsigned sets = 0;    // kSet* bits, from the regular face's language coverage
    bool mono = false;    //
};

struct EnumEntry {
    std::u16string name;
    unsigned sets = 0;
    bool mono = false;
};

struct Alias {
    const char16_t* name;
    const char16_t* target;
    bool listed;  // also enumerated as a face
};

constexpr Alias kAliases[] = {
    {u"Arial", u"Liberation Sans", true},       {u"Times New Roman", u"Liberation Serif", true},
    {u"Courier New", u"Liberation Mono", true}, {u"Symbol", u"Standard Symbols PS", true},
    {u"Tahoma", u"DejaVu Sans", true},          {u"Segoe UI", u"DejaVu Sans", false},
    {u"MS Sans Serif", u"DejaVu Sans", false},  {u"Microsoft Sans Serif", u"DejaVu Sans", false},
    {u"MS Shell Dlg", u"DejaVu Sans", false},   {u"MS Shell Dlg 2", u"DejaVu Sans", false},
    {u"Verdana", u"DejaVu Sans", false},        {u"Helvetica", u"Liberation Sans", false},
    {u"Times", u"Liberation Serif", false},
};

// Faces whose characters are Symbol codes, whatever their language coverage says.
constexpr const char16_t* kSymbolFaces[] = {u"Standard Symbols PS", u"Symbol"};

constexpr const char16_t* kDefaultName = u"Tahoma";
constexpr std::size_t kMaxFaces = 32;
constexpr std::size_t kMaxSized = 128;

struct SizedKey {
    std::u16string name;
    LONG height, width;
    bool bold, italic, underline;
    BYTE charset;
    auto operator<=>(const SizedKey&) const = default;
};

struct FaceKey {
    std::string path;
    int index;
    bool bold;  // synthesised emboldening
    auto operator<=>(const FaceKey&) const = default;
};

// A small least-recently-used cache: the front of `order` is the newest.
template <class K, class V>
struct Lru {
    std::list<std::pair<K, V>> order;
    std::map<K, typename std::list<std::pair<K, V>>::iterator> index;
    std::size_t cap;

    V* find(const K& k) {
        auto it = index.find(k);
        if (it == index.end()) return nullptr;
        order.splice(order.begin(), order, it->second);
        return &it->second->second;
    }
    void put(const K& k, V v) {
        order.emplace_front(k, std::move(v));
        index[k] = order.begin();
        while (order.size() > cap) {
            index.erase(order.back().first);
            order.pop_back();
        }
    }
    void clear() {
        index.clear();
        order.clear();
    }
};

struct FontSystem {
    bool loaded = false;
    FcConfig* config = nullptr;     // the fixed file set, owned; null: the machine's configuration
    std::vector<Family> families;   // ascending by name
    std::vector<EnumEntry> listed;  // faces and listed aliases, ascending by name
    Lru<FaceKey, std::shared_ptr<FaceFile>> faces{{}, {}, kMaxFaces};
    Lru<SizedKey, std::shared_ptr<const Sized>> sized{{}, {}, kMaxSized};
    // The last logical font realised, compared byte for byte: text calls repeat one font.
    LOGFONTW lastLogFont{};
    std::shared_ptr<const Sized> last;
};

FontSystem& sys() {
    static FontSystem s;
    return s;
}

// Held over every use of the font system.
std::mutex& sysLock() {
    static std::mutex m;
    return m;
}

// Held over FT_New_Face and FT_Done_Face, which change the library's list of faces, and over the
// reads of a new face before it is shared.
std::mutex& freeTypeLock() {
    static std::mutex m;
    return m;
}

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::u16string fromUtf8(const std::string& s) {
    std::u16string out(s.size(), u'\0');
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()));
    out.resize(std::size_t(std::max(n, 0)));
    return out;
}

std::string patternString(FcPattern* p, const char* object, int n) {
    FcChar8* s = nullptr;
    return FcPatternGetString(p, object, n, &s) == FcResultMatch
               ? std::string(reinterpret_cast<char*>(s))
               : std::string();
}

int patternInt(FcPattern* p, const char* object, int fallback) {
    int v = fallback;
    FcPatternGetInteger(p, object, 0, &v);
    return v;
}

// Name ID 1: fontconfig lists the typographic family (name ID 16) before it, so the last English
// name is the one wanted.
std::string familyName(FcPattern* p) {
    std::string name, any;
    for (int i = 0;; ++i) {
        std::string f = patternString(p, FC_FAMILY, i);
        if (f.empty()) break;
        any = f;
        std::string lang = patternString(p, FC_FAMILYLANG, i);
        if (lang.empty() || lang == "en") name = f;
    }
    return name.empty() ? any : name;
}

// Better candidate for a slot: OpenType before Type 1, then nearest normal width, nearest weight,
// then the path (so the choice never depends on listing order).
bool better(const Slot& a, const Slot& b) {
    return std::tie(a.type1, a.widthDistance, a.weightDistance, a.path, a.index) <
           std::tie(b.type1, b.widthDistance, b.weightDistance, b.path, b.index);
}

void load(FontSystem& s) {
    s.families.clear();
    s.listed.clear();
    // The machine's configuration is loaded here rather than through fontconfig's implicit
    // default, so that it is owned like a fixed set and freed on a switch.
    if (!s.config) s.config = FcInitLoadConfigAndFonts();
    FcConfig* config = s.config;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_SPACING, FC_LANG, FC_SYMBOL,
                                            FC_SCALABLE, FC_FONTFORMAT, FC_VARIABLE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    std::map<std::u16string, Family> byName;
    std::map<std::u16string, Slot> anyFile;  // a stand-in when a family has no regular face
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FcBool scalable = FcFalse, variable = FcFalse, symbol = FcFalse;
        FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
        FcPatternGetBool(p, FC_VARIABLE, 0, &variable);
        FcPatternGetBool(p, FC_SYMBOL, 0, &symbol);
        if (!scalable || variable) continue;
        const std::string utf8 = familyName(p);
        const std::string path = patternString(p, FC_FILE, 0);
        if (utf8.empty() || path.empty()) continue;
        const std::u16string name = fromUtf8(utf8);
        if (name.size() >= std::size_t(LF_FACESIZE)) continue;  // cannot be named in a LOGFONT

        const int weight = patternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
        const int slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
        const bool bold = weight >= FC_WEIGHT_DEMIBOLD;
        const bool italic = slant != FC_SLANT_ROMAN;
        Slot cand;
        cand.path = path;
        cand.index = patternInt(p, FC_INDEX, 0);
        cand.valid = true;
        cand.type1 = patternString(p, FC_FONTFORMAT, 0) == "Type 1";
        cand.widthDistance = std::abs(patternInt(p, FC_WIDTH, FC_WIDTH_NORMAL) - FC_WIDTH_NORMAL);
        cand.weightDistance = std::abs(weight - (bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR));

        unsigned sets = 0;
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) {
            if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("hr")) == FcLangEqual)
                sets |= kSetEastEurope;
            if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("en")) == FcLangEqual)
                sets |= kSetAnsi;
        }
        if (symbol) sets = kSetSymbol;
        for (const char16_t* sf : kSymbolFaces)
            if (name == sf) sets = kSetSymbol;

        Family& fam = byName[name];
        fam.utf8 = utf8;
        fam.name = name;
        Slot& slot = fam.slots[(bold ? 2 : 0) + (italic ? 1 : 0)];
        if (!slot.valid || better(cand, slot)) {
            slot = cand;
            if (!bold && !italic) {
                fam.sets = sets;
                fam.mono = patternInt(p, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
            }
        }
        Slot& stand = anyFile[name];
        if (!stand.valid || better(cand, stand)) {
            stand = cand;
            if (!fam.slots[0].valid) {
                fam.sets = sets;
                fam.mono = patternInt(p, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO;
            }
        }
    }
    if (set) FcFontSetDestroy(set);

    // std::map over std::u16string orders by code units, as the table wants them.
    for (auto& [name, fam] : byName) {
        if (!fam.slots[0].valid) fam.slots[0] = anyFile[name];
        s.families.push_back(std::move(fam));
    }
    auto findFamily = [&](std::u16string_view n) -> int {
        for (std::size_t i = 0; i < s.families.size(); ++i)
            if (s.families[i].name == n) return int(i);
        return -1;
    };
    for (std::size_t i = 0; i < s.families.size(); ++i)
        s.listed.push_back({s.families[i].name, s.families[i].sets, s.families[i].mono});
    for (const Alias& a : kAliases) {
        if (!a.listed || findFamily(a.name) >= 0) continue;
        const int target = findFamily(a.target);
        if (target < 0) continue;
        unsigned sets = s.families[target].sets;
        for (const char16_t* sf : kSymbolFaces)
            if (std::u16string_view(a.name) == sf) sets = kSetSymbol;
        s.listed.push_back({a.name, sets, s.families[target].mono});
    }
    std::sort(s.listed.begin(), s.listed.end(),
              [](const EnumEntry& a, const EnumEntry& b) { return a.name < b.name; });
    s.loaded = true;
}

FontSystem& loaded() {
    FontSystem& s = sys();
    if (!s.loaded) load(s);
    return s;
}

void reset(FontSystem& s) {
    assert(GetGdiCounters().live[int(GdiKind::Font)] == 0 && "font set switched with live fonts");
    s.last.reset();
    s.sized.clear();
    s.faces.clear();
    s.loaded = false;
    if (s.config) FcConfigDestroy(s.config);
    s.config = nullptr;
}

const cairo_user_data_key_t ftKey{};

std::shared_ptr<FaceFile> openFace(FontSystem& s, const FaceKey& key) {
    if (auto* hit = s.faces.find(key)) return *hit;
    std::unique_lock<std::mutex> ftGuard(freeTypeLock());
    FT_Library lib = library();
    FT_Face ft = nullptr;
    if (!lib || FT_New_Face(lib, key.path.c_str(), key.index, &ft) != 0) return nullptr;
    auto f = std::make_shared<FaceFile>();
    f->unitsPerEm = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    if (os2 && os2->version != 0xFFFF) {
        f->winAscent = os2->usWinAscent;
        f->winDescent = os2->usWinDescent;
        f->avgWidth = os2->xAvgCharWidth;
    } else {
        f->winAscent = hhea ? hhea->Ascender : ft->ascender;
        f->winDescent = hhea ? -hhea->Descender : -ft->descender;
        f->avgWidth = ft->max_advance_width / 2;
    }
    f->maxAdvance = hhea ? hhea->advance_Width_Max : ft->max_advance_width;
    f->ulPosition = ft->underline_position;
    f->ulThickness = ft->underline_thickness;
    ftGuard.unlock();

    f->cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // The last reference to the cairo face may go on any thread, with or without the font
    // system's lock held: closing takes only the FreeType lock.
    if (cairo_font_face_set_user_data(f->cairo, &ftKey, ft, [](void* p) {
            std::lock_guard<std::mutex> guard(freeTypeLock());
            FT_Done_Face(static_cast<FT_Face>(p));
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(f->cairo);
        f->cairo = nullptr;
        std::lock_guard<std::mutex> guard(freeTypeLock());
        FT_Done_Face(ft);
        return nullptr;
    }
    if (key.bold) cairo_ft_font_face_set_synthesize(f->cairo, CAIRO_FT_SYNTHESIZE_BOLD);

    hb_blob_t* blob = hb_blob_create_from_file_or_fail(key.path.c_str());
    if (!blob) return nullptr;
    f->hbFace = hb_face_create(blob, unsigned(key.index) & 0xFFFF);
    hb_blob_destroy(blob);
    f->hb = hb_font_create(f->hbFace);
    hb_font_set_scale(f->hb, f->unitsPerEm, f->unitsPerEm);
    s.faces.put(key, f);
    return f;
}

// The family a face name realises as, and the name GetTextFaceW reports; -1 without any face.
int resolve(const FontSystem& s, std::u16string_view wanted, std::u16string* reported) {
    auto byName = [&](std::u16string_view n) -> int {
        for (std::size_t i = 0; i < s.families.size(); ++i)
            if (sameName(s.families[i].name, n)) return int(i);
        return -1;
    };
    if (!wanted.empty()) {
        if (int i = byName(wanted); i >= 0) {
            *reported = s.families[i].name;
            return i;
        }
        for (const Alias& a : kAliases) {
            if (!sameName(a.name, wanted)) continue;
            if (int i = byName(a.target); i >= 0) {
                *reported = a.name;
                return i;
            }
        }
    }
    if (int i = byName(u"DejaVu Sans"); i >= 0) {
        *reported = kDefaultName;
        return i;
    }
    if (s.families.empty()) return -1;
    *reported = s.families[0].name;
    return 0;
}

BYTE firstSet(unsigned sets) {
    if (sets & kSetEastEurope) return EASTEUROPE_CHARSET;
    if (sets & kSetAnsi) return ANSI_CHARSET;
    if (sets & kSetSymbol) return SYMBOL_CHARSET;
    return ANSI_CHARSET;
}

unsigned setBit(BYTE charset) {
    switch (charset) {
        case EASTEUROPE_CHARSET:
            return kSetEastEurope;
        case ANSI_CHARSET:
            return kSetAnsi;
        case SYMBOL_CHARSET:
            return kSetSymbol;
        default:
            return 0;
    }
}

BYTE realisedSet(unsigned sets, BYTE wanted) {
    if (sets == kSetSymbol) return SYMBOL_CHARSET;
    if (wanted != DEFAULT_CHARSET && (sets & setBit(wanted))) return wanted;
    return firstSet(sets);
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {  // b > 0, a >= 0
    return (a + b - 1) / b;
}
std::int64_t roundDiv(std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

std::shared_ptr<const Sized> make(FontSystem& s, const SizedKey& k) {
    std::u16string reported;
    const int fi = resolve(s, k.name, &reported);
    if (fi < 0) return nullptr;
    const Family& fam = s.families[fi];

    // The wanted style's own file, else the nearest one with the rest synthesised.
    int slot = (k.bold ? 2 : 0) + (k.italic ? 1 : 0);
    bool synthBold = false, synthSlant = false;
    if (!fam.slots[slot].valid) {
        if (k.bold && k.italic && fam.slots[1].valid) {
            slot = 1;
            synthBold = true;
        } else if (k.bold && k.italic && fam.slots[2].valid) {
            slot = 2;
            synthSlant = true;
        } else {
            slot = 0;
            synthBold = k.bold;
            synthSlant = k.italic;
        }
    }
    const Slot& file = fam.slots[slot];
    std::shared_ptr<FaceFile> face = openFace(s, FaceKey{file.path, file.index, synthBold});
    if (!face) return nullptr;

    auto f = std::make_shared<Sized>();
    f->file = face;
    f->name = reported;
    f->hb = face->hb;
    f->cairo = face->cairo;
    f->unitsPerEm = face->unitsPerEm;
    const std::int64_t upem = face->unitsPerEm;
    const std::int64_t cell = std::max(1, face->winAscent + face->winDescent);
    std::int64_t em = 12;
    if (k.height < 0) em = -std::int64_t(k.height);
    if (k.height > 0) em = std::max<std::int64_t>(1, roundDiv(k.height * upem, cell));
    f->em = double(em);
    f->slant = synthSlant;
    f->underline = k.underline;

    TEXTMETRICW& tm = f->tm;
    tm.tmAscent = LONG(ceilDiv(std::max(0, face->winAscent) * em, upem));
    tm.tmDescent = LONG(ceilDiv(std::max(0, face->winDescent) * em, upem));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = LONG(tm.tmHeight - em);
    tm.tmExternalLeading = 0;
    const std::int64_t naturalAverage = roundDiv(face->avgWidth * em, upem);
    if (k.width > 0 && naturalAverage > 0) {
        f->xScale = double(k.width) / double(naturalAverage);
        tm.tmAveCharWidth = k.width;
    } else {
        tm.tmAveCharWidth = LONG(naturalAverage);
    }
    tm.tmMaxCharWidth = LONG(std::lround(face->maxAdvance * f->xUnit()));
    tm.tmWeight = k.bold ? FW_BOLD : FW_NORMAL;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = ScreenDpi();
    tm.tmCharSet = realisedSet(fam.sets, k.charset);
    f->symbol = tm.tmCharSet == SYMBOL_CHARSET;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = f->symbol ? 0xFF : 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = k.italic ? 1 : 0;
    tm.tmUnderlined = k.underline ? 1 : 0;
    tm.tmStruckOut = 0;
    tm.tmPitchAndFamily = BYTE(TMPF_VECTOR | TMPF_TRUETYPE |
                               (fam.mono ? FF_MODERN : (FF_DONTCARE | TMPF_FIXED_PITCH)));

    const double y = f->yUnit();
    f->underlineThickness = std::max(1, int(std::lround(face->ulThickness * y)));
    const int top = int(std::lround(-face->ulPosition * y - f->underlineThickness / 2.0));
    f->underlineOffset = std::clamp(top, 1, std::max(1, int(tm.tmDescent) - f->underlineThickness));
    return f;
}

}  // namespace

bool Acceptable(const LOGFONTW& lf) {
    const std::int64_t limit = 16384;
    return lf.lfEscapement == 0 && lf.lfOrientation == 0 && lf.lfStrikeOut == 0 &&
           std::abs(std::int64_t(lf.lfHeight)) <= limit && std::int64_t(lf.lfWidth) <= limit &&
           lf.lfWidth >= 0;
}

std::shared_ptr<const Sized> Realize(const LOGFONTW& lf) {
    std::lock_guard<std::mutex> guard(sysLock());
    FontSystem& s = loaded();
    if (s.last && std::memcmp(&s.lastLogFont, &lf, sizeof lf) == 0) return s.last;
    SizedKey key;
    for (int i = 0; i < LF_FACESIZE - 1 && lf.lfFaceName[i]; ++i) key.name += lf.lfFaceName[i];
    key.height = lf.lfHeight;
    key.width = lf.lfWidth;
    key.bold = lf.lfWeight >= FW_BOLD;
    key.italic = lf.lfItalic != 0;
    key.underline = lf.lfUnderline != 0;
    key.charset = lf.lfCharSet;
    std::shared_ptr<const Sized> f;
    if (auto* hit = s.sized.find(key)) {
        f = *hit;
    } else {
        f = make(s, key);
        if (!f) return nullptr;
        s.sized.put(key, f);
    }
    s.lastLogFont = lf;
    s.last = f;
    return f;
}

std::shared_ptr<const Sized> RealizeFor(const gdi::DcRec* dc) {
    if (!dc || !dc->state.font) return nullptr;
    return Realize(dc->state.font->logFont);
}

// ---- mapping and shaping ------------------------------------------------------------------------

unsigned GlyphOf(const Sized& font, char32_t code) {
    hb_codepoint_t g = 0;
    if (font.symbol) {
        if (code > 0xFF) return 0;
        if (hb_font_get_nominal_glyph(font.hb, 0xF000 + code, &g)) return g;
    }
    return hb_font_get_nominal_glyph(font.hb, code, &g) ? g : 0;
}

namespace {

// One shaping buffer per thread, made on its first shaping and destroyed when the thread ends.
struct ThreadBuffer {
    hb_buffer_t* b = hb_buffer_create();
    ~ThreadBuffer() { hb_buffer_destroy(b); }
};

hb_buffer_t* threadBuffer() {
    static thread_local ThreadBuffer buffer;
    return buffer.b;
}

// Decodes UTF-16 into code points with their first unit; a lone surrogate becomes U+FFFF, which
// no font maps.
template <class Fn>
void decode(std::u16string_view u, Fn fn) {
    for (std::size_t i = 0; i < u.size();) {
        const char16_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
            u[i + 1] < 0xE000) {
            fn(0x10000 + ((char32_t(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00), unsigned(i));
            i += 2;
        } else {
            fn((c >= 0xD800 && c < 0xE000) ? char32_t(0xFFFF) : char32_t(c), unsigned(i));
            i += 1;
        }
    }
}

}  // namespace

void Shape(const Sized& font, std::u16string_view units, Shaped* out) {
    out->glyphs.clear();
    out->clusters.clear();
    const std::size_t n = units.size();
    out->partial.assign(n, 0);
    out->boundary.assign(n + 1, false);
    out->boundary[n] = true;
    out->extent = 0;
    out->missing = false;
    const double kx = font.xUnit(), ky = font.yUnit();
    // Sums are 64-bit: a huge font's advances over a long text pass INT32_MAX.
    std::vector<std::int64_t> sums(n, 0);
    std::int64_t pen = 0;
    auto place = [&](unsigned glyph, unsigned cluster, hb_position_t advance, hb_position_t dx,
                     hb_position_t dy) {
        const std::int64_t a = std::llround(advance * kx);
        out->glyphs.push_back(cairo_glyph_t{glyph, double(pen + std::llround(dx * kx)),
                                            double(-std::lround(dy * ky))});
        out->clusters.push_back(int(cluster));
        if (glyph == 0) out->missing = true;
        if (cluster < n) {
            out->boundary[cluster] = true;
            sums[cluster] += a;
        }
        pen += a;
    };
    if (font.symbol) {
        decode(units, [&](char32_t cp, unsigned first) {
            const unsigned g = GlyphOf(font, cp);
            place(g, first, hb_font_get_glyph_h_advance(font.hb, g), 0, 0);
        });
    } else if (n > 0) {
        hb_buffer_t* buf = threadBuffer();
        hb_buffer_clear_contents(buf);
        decode(units, [&](char32_t cp, unsigned first) { hb_buffer_add(buf, cp, first); });
        hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
        hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buf);
        static const hb_feature_t off[] = {
            {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
            {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        };
        hb_shape(font.hb, buf, off, 4);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        out->glyphs.reserve(count);
        out->clusters.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            place(info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset,
                  pos[i].y_offset);
    }
    // A unit that ends its cluster carries the extent through the cluster; one inside a cluster
    // (a surrogate pair's first unit, a base before its mark) the extent before it.
    std::int64_t run = 0, before = 0;
    for (std::size_t u = 0; u < n; ++u) {
        if (out->boundary[u]) {
            before = run;
            run += sums[u];
        }
        out->partial[u] = out->boundary[u + 1] ? run : before;
    }
    out->boundary[0] = true;
    out->extent = pen;
}

// ---- the published Symbol encoding --------------------------------------------------------------

char16_t SymbolCodeToUnicode(unsigned code) {
    // Codes 0x20 to 0x7E, then 0xA0 to 0xFE; 0 where the encoding has no character.
    static constexpr char16_t low[95] = {
        0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217,
        0x002B, 0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
        0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245,
        0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A,
        0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2,
        0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0xF8E5, 0x03B1,
        0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
        0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
        0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,
    };
    static constexpr char16_t high[95] = {
        0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660,
        0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D,
        0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135,
        0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
        0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A,
        0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329,
        0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
        0x23A8, 0x23A9, 0x23AA, 0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
        0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD,
    };
    if (code >= 0x20 && code <= 0x7E) return low[code - 0x20];
    if (code >= 0xA0 && code <= 0xFE) return high[code - 0xA0];
    return 0;
}

}  // namespace plat::font

namespace plat {

void FontSystemUseSystem() {
    std::lock_guard<std::mutex> guard(font::sysLock());
    font::reset(font::sys());
}

bool FontSystemUseFiles(const std::vector<std::string>& paths, std::string* failedPath) {
    // Every file is read now, so a missing or unusable one is reported before anything changes.
    FcConfig* config = FcConfigCreate();
    if (!config) return false;
    for (const std::string& p : paths) {
        if (access(p.c_str(), R_OK) != 0 ||
            !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(p.c_str()))) {
            if (failedPath) *failedPath = p;
            FcConfigDestroy(config);
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(font::sysLock());
    font::FontSystem& s = font::sys();
    font::reset(s);
    s.config = config;
    return true;
}

FontCacheStats GetFontCacheStats() {
    std::lock_guard<std::mutex> guard(font::sysLock());
    const font::FontSystem& s = font::sys();
    return FontCacheStats{std::int64_t(s.faces.order.size()), std::int64_t(s.sized.order.size())};
}

}  // namespace plat

using namespace plat;
using namespace plat::gdi;

INT GetTextFaceW(HDC handle, INT count, WCHAR* name) {
    DcRec* dc = FindDc(handle);
    if (!dc) return 0;
    auto f = font::RealizeFor(dc);
    if (!f) return 0;
    const INT needed = INT(f->name.size()) + 1;
    if (!name) return needed;
    if (count <= 0) return 0;
    const INT n = std::min(count - 1, needed - 1);
    std::copy_n(f->name.data(), n, name);
    name[n] = 0;
    return n + 1;
}

INT EnumFontFamiliesExW(HDC handle, const LOGFONTW* logFont, FONTENUMPROCW proc, LPARAM param,
                        DWORD flags) {
    if (!FindDc(handle) || !logFont || !proc || flags != 0 || logFont->lfFaceName[0] != 0) return 0;
    const BYTE wanted = logFont->lfCharSet;
    if (wanted == OEM_CHARSET) return 1;
    // A copy: a callback may switch the font set, which rebuilds the list.
    const std::vector<font::EnumEntry> listed = [] {
        std::lock_guard<std::mutex> guard(font::sysLock());
        return font::loaded().listed;
    }();
    INT result = 1;
    for (const font::EnumEntry& e : listed) {
        BYTE set;
        if (wanted == DEFAULT_CHARSET) {
            if (!e.sets) continue;
            set = font::firstSet(e.sets);
        } else {
            if (!(e.sets & font::setBit(wanted))) continue;
            set = wanted;
        }
        const bool mono = e.mono;
        ENUMLOGFONTEXW elf{};
        NEWTEXTMETRICEXW ntm{};
        LOGFONTW& lf = elf.elfLogFont;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = set;
        lf.lfPitchAndFamily =
            mono ? BYTE(FIXED_PITCH | FF_MODERN) : BYTE(VARIABLE_PITCH | FF_DONTCARE);
        std::copy_n(e.name.data(), e.name.size(), lf.lfFaceName);
        std::copy_n(e.name.data(), e.name.size(), elf.elfFullName);
        TEXTMETRICW& tm = ntm.ntmTm.tm;
        tm.tmWeight = FW_NORMAL;
        tm.tmCharSet = set;
        tm.tmPitchAndFamily = BYTE(TMPF_VECTOR | TMPF_TRUETYPE |
                                   (mono ? FF_MODERN : (FF_DONTCARE | TMPF_FIXED_PITCH)));
        result = proc(&elf, &ntm, TRUETYPE_FONTTYPE, param);
        if (result == 0) break;
    }
    return result;
}
