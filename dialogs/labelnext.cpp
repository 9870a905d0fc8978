// Counting labels; see labelnext.h.
#include "dialogs/labelnext.h"

#include <algorithm>
#include <string>

#include "kernel/strgroup.h"
#include "text/label.h"

namespace {

constexpr int kItemCounter = 52;  // "{...}"

std::u16string counterMark() {
    char16_t text[32] = {};
    const int n = StrGroupLoadW(kStrGroupKernelTexts, kItemCounter, text, 32);
    return n > 0 ? std::u16string(text, size_t(n)) : std::u16string(u"{...}");
}

bool isLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The pattern of a typed label: the mark goes before the closing brackets of the subscripts that
// end the label, which are closed again after it.
std::u16string patternOf(const std::u16string& label, const std::u16string& mark) {
    const char16_t* s = label.data();
    const char16_t* e = s + label.size();
    size_t closing = 0;
    while (s < e) {
        const char16_t* open = nullptr;
        const char16_t* close = nullptr;
        if (!LabelFindSubscript(s, e, &open, &close)) break;
        if (close == e - 1) {
            ++closing;
            s = open + 1;
            e = close;
        } else {
            s = close + 1;
        }
    }
    const size_t stemEnd = label.size() - closing;
    return u"=" + label.substr(0, stemEnd) + mark + std::u16string(closing, u']');
}

// The stem after this one.
std::u16string nextStem(std::u16string stem) {
    const char16_t last = stem.back();
    if (isLetter(last)) {
        if (last == u'Z' || last == u'z') return stem + u'1';
        stem.back() = char16_t(last + 1);
        return stem;
    }
    if (last != u'9') {
        stem.back() = char16_t(last + 1);
        return stem;
    }
    size_t first = stem.size();  // the first of the trailing nines
    while (first > 0 && stem[first - 1] == u'9') --first;
    for (size_t i = first; i < stem.size(); ++i) stem[i] = u'0';
    if (first > 0 && isDigit(stem[first - 1])) {
        stem[first - 1] = char16_t(stem[first - 1] + 1);
    } else {
        stem[first] = u'1';
        stem += u'0';
    }
    return stem;
}

// Copies text cut to the buffer, never between the two units of a surrogate pair.
void copyOut(char16_t* out, const std::u16string& text) {
    size_t n = std::min(text.size(), size_t(kLabelPatternCapacity - 1));
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
}

}  // namespace

void LabelNext(char16_t* pattern, char16_t* label) {
    const std::u16string mark = counterMark();
    std::u16string p(pattern);
    const size_t at = p.rfind(mark);
    if (p.empty() || p[0] != u'=' || at == std::u16string::npos) {
        p = patternOf(p, mark);
    }
    const size_t markAt = p.rfind(mark);
    std::u16string stem = p.substr(1, markAt - 1);
    const std::u16string suffix = p.substr(markAt + mark.size());
    if (stem.empty() || (!isLetter(stem.back()) && !isDigit(stem.back()))) stem += u'1';
    copyOut(label, stem + suffix);
    const std::u16string next = nextStem(stem);
    const std::u16string advanced = u"=" + next + mark + suffix;
    // A pattern that no longer fits keeps its stem, or else stays the label itself, so that the
    // labels repeat rather than a cut pattern counting something else.
    const std::u16string kept = u"=" + stem + mark + suffix;
    if (int(advanced.size()) < kLabelPatternCapacity)
        copyOut(pattern, advanced);
    else if (int(kept.size()) < kLabelPatternCapacity)
        copyOut(pattern, kept);
    else
        copyOut(pattern, std::u16string(label));
}
