// Counting labels of the Label Multiple Objects command.
#include "dialogs/labelnext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The labels of n objects from a first label (or a pattern).
std::vector<std::u16string> labels(const std::u16string& first, int n) {
    char16_t pattern[kLabelPatternCapacity] = {};
    std::copy(first.begin(), first.end(), pattern);
    std::vector<std::u16string> out;
    for (int i = 0; i < n; ++i) {
        char16_t label[kLabelPatternCapacity] = {};
        LabelNext(pattern, label);
        out.emplace_back(label);
    }
    return out;
}

}  // namespace

TEST(LabelNextRule, LettersDigitsAndCarries) {
    struct Case {
        std::u16string first;
        std::vector<std::u16string> want;
    };
    const Case cases[] = {
        {u"A", {u"A", u"B"}},
        {u"Y", {u"Y", u"Z", u"Z1", u"Z2"}},
        {u"y", {u"y", u"z", u"z1", u"z2"}},
        {u"P1", {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8", u"P9", u"P10"}},
        {u"A9",
         {u"A9", u"A10", u"A11", u"A12", u"A13", u"A14", u"A15", u"A16", u"A17", u"A18", u"A19",
          u"A20"}},
        {u"9", {u"9", u"10"}},
        {u"19", {u"19", u"20"}},
        {u"99", {u"99", u"100"}},
        {u"B199", {u"B199", u"B200"}},
        {u"P'", {u"P'1", u"P'2"}},
        {u"", {u"1", u"2"}},
        // A subscript that ends the label counts inside its brackets.
        {u"P[1]", {u"P[1]", u"P[2]", u"P[3]"}},
        {u"A[b[9]]", {u"A[b[9]]", u"A[b[10]]"}},
        {u"P[1]'", {u"P[1]'1", u"P[1]'2"}},
        // A pattern is used as it is.
        {u"=Q7{...}]x", {u"Q7]x", u"Q8]x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first.begin(), c.first.end()));
        EXPECT_EQ(labels(c.first, int(c.want.size())), c.want);
    }
}

TEST(LabelNextRule, ALongStemStaysInsideTheBuffer) {
    for (int length : {240, 249, 250, 251, 254, 255}) {
        SCOPED_TRACE(length);
        const std::u16string first(size_t(length - 1), u'a');
        const std::vector<std::u16string> got = labels(first + u"9", 4);
        for (const std::u16string& l : got) EXPECT_LE(l.size(), 255u);
        // Once the next stem no longer fits, the labels repeat.
        if (length >= 249) {
            EXPECT_EQ(got[2], got[3]);
        }
    }
    // Every unit of both buffers past the terminator stays untouched.
    char16_t pattern[kLabelPatternCapacity + 8];
    std::fill(std::begin(pattern), std::end(pattern), u'#');
    const std::u16string first(255, u'9');
    std::copy(first.begin(), first.end(), pattern);
    pattern[255] = 0;
    char16_t label[kLabelPatternCapacity + 8];
    std::fill(std::begin(label), std::end(label), u'#');
    for (int i = 0; i < 3; ++i) LabelNext(pattern, label);
    for (int i = kLabelPatternCapacity; i < kLabelPatternCapacity + 8; ++i) {
        EXPECT_EQ(pattern[i], u'#');
        EXPECT_EQ(label[i], u'#');
    }
}
