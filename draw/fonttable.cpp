// The font table; see fonttable.h.
#include "draw/fonttable.h"

#include "plat/gdi.h"
#include "text/textsvc.h"

// INTERIM: the font table is not built; every face answers index 0 (font 1).
int FontTableFind(const char16_t*) {
    return 0;
}

// The size a style asks for when it sets none.
static constexpr int kDefaultFontSize = 12;

// INTERIM: FontCreateFromRecord: the table is not built; a plain font of the style's size.
HFONT FontCreateFromRecord(const MfsStyle* style) {
    LOGFONTW font{};
    font.lfHeight = -(style->size > 0 ? style->size : kDefaultFontSize);
    font.lfWeight = FW_NORMAL;
    return CreateFontIndirectW(&font);
}
