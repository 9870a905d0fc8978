// The texts the definition tables name: description sentences, genus names and the reasons
// why objects are undefined. Authored texts are checked for form only.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "geometry/constraint.h"
#include "kernel/strgroup.h"

namespace {

std::u16string load(int group, int item) {
    char16_t buffer[512];
    int n = StrGroupLoadW(group, item, buffer, 512);
    return std::u16string(buffer, size_t(n));
}

// The most parents a row's template lets it have; -1 when unlimited.
int maxParents(int row) {
    int t = ConstraintTable[row].parentTemplate;
    if (t >= kParentTemplateCount) return -1;
    std::span<const uint8_t> codes = ParentTemplateTable[t];
    if (codes.empty()) return -1;
    for (uint8_t c : codes)
        if (c == kTemplateRepeat || c == kTemplateOpenEnd) return -1;
    auto lengthFrom = [&](size_t i) {
        int n = 0;
        while (i < codes.size() && codes[i] != 0) {
            i += codes[i] == kTemplateEither ? 3 : 1;
            n++;
        }
        return n;
    };
    if (codes[0] == kTemplateByCount) return std::max(lengthFrom(3), lengthFrom(codes[2] + 3));
    return lengthFrom(0);
}

// Letters that do not name a parent.
const std::u16string kOwnUpper = u"AIQTUVWXYZ";
const std::u16string kOwnLower = u"airtuvwxyz";

// "" when every placeholder of the sentence is a code of the describer with a valid case
// letter and names no parent beyond limit (-1: no limit); else what is wrong.
std::string checkPlaceholders(const std::u16string& s, int limit) {
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != u'^') continue;
        if (i + 1 >= s.size()) return "a caret ends the text";
        char16_t c = s[++i];
        bool upper = c >= u'A' && c <= u'Z', lower = c >= u'a' && c <= u'z';
        bool digit = c >= u'0' && c <= u'9';
        if (!upper && !lower && !digit && c != u'#' && c != u'*' && c != u':' && c != u';')
            return "unknown code";
        if (i + 1 < s.size() && s[i + 1] == u'|') {
            if (i + 2 >= s.size() || s[i + 2] < u'a' || s[i + 2] > u'f') return "bad case letter";
            i += 2;
        }
        int parent = -1;
        if (upper && kOwnUpper.find(c) == std::u16string::npos) parent = c - u'B';
        if (lower && kOwnLower.find(c) == std::u16string::npos) parent = c - u'b';
        if (parent >= 0 && limit >= 0 && parent >= limit)
            return "names parent " + std::to_string(parent) + " of " + std::to_string(limit);
    }
    return "";
}

class GeometryTexts : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(StrGroupTableLoad(), 1); }
};

TEST_F(GeometryTexts, DirectDescriptionsOfEveryRow) {
    for (int r = 0; r < kConstraintCount; r++) {
        int item = ConstraintTable[r].descrItem;
        if (item > kDescrItemLastDirect) continue;
        std::u16string s = load(11, item);
        EXPECT_FALSE(s.empty()) << "row " << r << " item " << item;
        EXPECT_EQ(checkPlaceholders(s, maxParents(r)), "") << "row " << r << " item " << item;
    }
}

TEST_F(GeometryTexts, ChooserResults) {
    // The items the choosers return in the sentence form.
    std::set<int> items = {0,  14, 15, 16,  17,  50,  51,  52,  53, 56,
                           57, 58, 79, 109, 110, 111, 126, 127, 128};
    for (int i = 84; i <= 103; i++) items.insert(i);
    for (int i = 113; i <= 124; i++) items.insert(i);
    for (int item : items) {
        std::u16string s = load(11, item);
        EXPECT_FALSE(s.empty()) << item;
        EXPECT_EQ(checkPlaceholders(s, -1), "") << item;
    }
}

TEST_F(GeometryTexts, QuotedSentences) {
    EXPECT_EQ(load(11, ConstraintTable[1].descrItem), u"^A|e je polovište ^B.^#");
    EXPECT_EQ(load(11, ConstraintTable[5].descrItem),
              u"Pravac ^a je okomit na ^C|b i prolazi kroz ^B|b.^#");
}

TEST_F(GeometryTexts, GenusNames) {
    for (int g = 1; g <= 89; g++) {
        EXPECT_FALSE(load(0, 2 * g - 2).empty()) << "singular of genus " << g;
        EXPECT_FALSE(load(0, 2 * g - 1).empty()) << "plural of genus " << g;
    }
}

TEST_F(GeometryTexts, UndefinedReasons) {
    for (int r = 0; r < kConstraintCount; r++) {
        int item = ConstraintTable[r].undefItem;
        if (item == 0 || item == 21) continue;
        std::u16string s = load(12, item);
        EXPECT_FALSE(s.empty()) << "row " << r << " item " << item;
        EXPECT_EQ(checkPlaceholders(s, -1), "") << item;
    }
    for (int item = 16; item <= 19; item++) EXPECT_FALSE(load(12, item).empty()) << item;
}

}  // namespace
