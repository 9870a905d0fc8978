/*
 * Gives the markup engine a text port whose functions compute sizes by plain arithmetic and reach
 * the newest FakeTextPort through one global pointer. Each function counts its call, and the
 * drawing ones also store a snapshot of the context. Constructing a FakeTextPort installs the port
 * and destroying it restores the previous port and object, so nested fakes must end in reverse
 * order.
 */
#include "tests/support/fake_text_port.h"

#include "draw/portgdi.h"
#include "text/mfsstyle.h"
#include "text/mfssymbol.h"

namespace {

FakeTextPort* active = nullptr;

// Needs a living FakeTextPort, since the pointer is null outside its lifetime.
FakeTextPort& fake() {
    return *active;
}

void textMetrics(MfsRenderContext* context, int* ascent, int* descent, int* leading) {
    ++fake().calls["TextMetrics"];
    // Size 10 gives ascent 7 and descent 3; taking descent as the remainder keeps their sum equal
    // to the size.
    const int f = fake().SizeFor(&context->style);
    *ascent = 3 * f / 4;
    *descent = f - *ascent;
    *leading = 0;
}

int textExtent(MfsRenderContext* context, TextFontCache* cache, const char16_t*, int length) {
    ++fake().calls["TextExtent"];
    if (cache) *cache = TextFontCacheMake(context->style.font, kTextCachePlain);
    return length > 0 ? length * fake().Advance(&context->style) : 0;
}

void textIndexAt(int x, TextFontCache*, const char16_t*, int count, MfsRenderContext* context,
                 int* index, int* trailing) {
    ++fake().calls["TextIndexAt"];
    const int a = fake().Advance(&context->style);
    int n = 0;
    if (x > 0 && a > 0) {
        n = x / a;
        // Rounds to the nearer boundary, with an exact half staying left: at advance 8, x = 20
        // gives 2 and x = 21 gives 3.
        if ((x - n * a) * 2 > a) ++n;
    }
    *index = n > count ? count : n;
    *trailing = 0;
}

int symbolWidth(MfsRenderContext* context, int code, int ascent) {
    ++fake().calls["SymbolWidth"];
    switch (code) {
        case 0x100:
        case 0x102:
            return ascent;
        case 0x101:
            return ascent * 7 / 8;
        case 0x103: {
            int bearing = 0;
            const int half = MfsSplitSize(ascent, &bearing);
            return half + 2 * bearing;
        }
        default:
            return fake().Advance(&context->style);
    }
}

void measureBracketPair(int* openWidth, int* closeWidth, MfsRenderContext*, int, int, int size,
                        int* ascent, int* descent) {
    // Size 10 gives ascent 9, descent 3 and widths 3 and 4.
    ++fake().calls["MeasureBracketPair"];
    *ascent = (3 * size + 3) / 4 + 1;
    *descent = (size + 3) / 4;
    *openWidth = size / 4 + 1;
    *closeWidth = size / 4 + 2;
}

// Copies the style and position, because the context may change after the call.
void record(MfsRenderContext* context, const char* service, std::u16string text, int code) {
    FakeTextDraw d;
    d.service = service;
    d.text = std::move(text);
    d.code = code;
    d.x = context->x;
    d.baseline = context->baseline;
    d.style = context->style;
    d.colour = DrawPortStyleColor(context);
    fake().draws.push_back(std::move(d));
}

void drawTextRun(int count, TextFontCache*, MfsRenderContext* context, const char16_t* text, int,
                 int) {
    ++fake().calls["DrawTextRun"];
    record(context, "DrawTextRun", std::u16string(text, count > 0 ? size_t(count) : 0), 0);
}

void drawSymbol(MfsRenderContext* context, int code, int ascent, int descent) {
    ++fake().calls["DrawSymbol"];
    record(context, "DrawSymbol", u"", code);
    if (code == 0x100 || code == 0x102 || code == 0x103)
        MfsDrawSymbolShape(context, code, ascent, descent);
}

void drawBracketPair(MfsRenderContext* context, int open, int, int, int) {
    ++fake().calls["DrawBracketPair"];
    record(context, "DrawBracketPair", u"", open);
}

constexpr MfsTextPort kFake = {
    textMetrics,        textExtent,  textIndexAt, symbolWidth,
    measureBracketPair, drawTextRun, drawSymbol,  drawBracketPair,
};

}  // namespace

FakeTextPort::FakeTextPort() : previous_(MfsTextPortInstall(&kFake)), outer_(active) {
    active = this;
}

// Restores the outer object together with its port, so an enclosing fake resumes recording.
FakeTextPort::~FakeTextPort() {
    active = outer_;
    MfsTextPortInstall(previous_);
}

FakeTextPort* FakeTextPort::Current() {
    return active;
}

int FakeTextPort::SizeFor(const MfsStyle* style) const {
    const int f = MfsFontSizeFor(style);
    return f > 0 ? f : fallbackSize;
}

// Size 16 advances 8, or 6 at width 2 and 10 at width 3.
int FakeTextPort::Advance(const MfsStyle* style) const {
    const int a = SizeFor(style) / 2;
    if (style->width == 2) return (a * 8 + 5) / 10;
    if (style->width >= 3) return (a * 5 + 2) / 4;
    return a;
}
