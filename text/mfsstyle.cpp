// Style values of formatted text; see mfsstyle.h.
#include "text/mfsstyle.h"

#include "draw/viewscale.h"
#include "text/mfsnode.h"

namespace {

// The eleven attributes in letter order, so the rules read as loops over columns.
int16_t* fields(MfsStyle* s) {
    return &s->font;
}
const int16_t* fields(const MfsStyle* s) {
    return &s->font;
}
static_assert(sizeof(MfsStyle) == 11 * sizeof(int16_t), "MfsStyle is eleven packed attributes");
static_assert(offsetof(MfsStyle, steps) == 10 * sizeof(int16_t), "the script level comes last");

}  // namespace

void MfsStyleMerge(MfsStyle* out, const MfsStyle* inner, const MfsStyle* outer) {
    MfsStyle merged;
    const int16_t* in = fields(inner);
    const int16_t* ou = fields(outer);
    int16_t* m = fields(&merged);
    for (int i = 0; i < 10; ++i) m[i] = in[i] != 0 ? in[i] : ou[i];
    merged.steps = int16_t(inner->steps + outer->steps);
    *out = merged;
}

void MfsApplyStyle(MfsNode* span, const MfsStyle* style) {
    if (!span || span->type != kMfsStyleSpan || !style) return;
    MfsStyle& own = static_cast<MfsStyleNode*>(span)->style;
    MfsStyleMerge(&own, style, &own);
    MfsMarkDirty(span);
}

void MfsCopyStyle(const MfsStyle* from, MfsStyle* to) {
    const int16_t* f = fields(from);
    int16_t* t = fields(to);
    for (int i = 0; i < 10; ++i) {
        if (f[i] != 0) t[i] = f[i];
    }
}

int MfsStyleReduce(MfsStyle* style, const MfsStyle* inherited) {
    int16_t* s = fields(style);
    const int16_t* in = fields(inherited);
    for (int i = 0; i < 7; ++i) {
        if (s[i] == in[i]) s[i] = 0;
    }
    // A colour is one value: cleared only when all three components match.
    if (style->red == inherited->red && style->green == inherited->green &&
        style->blue == inherited->blue) {
        style->red = style->green = style->blue = 0;
    }
    for (int i = 0; i < 7; ++i) {
        if (s[i] != 0) return 0;
    }
    if (style->red != 0 || style->green != 0 || style->blue != 0) return 0;
    return style->steps == 0 ? 1 : 0;
}

int MfsFontSizeFor(const MfsStyle* style) {
    int size = style->size;
    const int level = style->steps;
    const bool printing = PrintScale.printing != 0;
    if (size == 0) {
        if (level == 0 && !printing) return 0;
        size = 12;
    }
    if (!printing && level == 0) return size < 1 ? 1 : size;
    double v = size;
    if (level != 0 && size >= 18) v *= 0.8;
    if (printing) v *= PrintScale.factor;
    for (int i = 0; i < level; ++i) v *= 0.8;
    v += 0.5;
    // Truncation toward zero; anything below 1 (or not a number) becomes 1.
    int result = v >= 1.0 && v < 2147483647.0 ? int(v) : v >= 2147483647.0 ? 2147483647 : 1;
    return result < 1 ? 1 : result;
}

int MfsSplitSize(int size, int* bearing) {
    if (bearing) *bearing = size >= 0 ? size / 32 : -((-size + 31) / 32);
    return size >= 0 ? (size + 1) / 2 : -((-size) / 2);
}
