// Genus names: cases of singular and plural names, fall-backs, the cache and the demonstratives.
#include "docfile/genusname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Looks up Croatian names by genus, number and grammatical form and compares them with literal
// text. A table entry holds its forms in one string split by a marker character; a form number
// picks a part, and form 5 is derived from form 4. The load helper also checks that the returned
// length matches the text on every call. The marker and the small cache are shared between tests,
// so most tests start by initialising the table.
std::u16string load(int genus, int plural, int form) {
    char16_t buf[256];
    int n = GenusNameLoad(buf, genus, plural, form);
    EXPECT_EQ(n, int(std::u16string(buf).size()));
    return buf;
}

TEST(GenusNames, CasesOfSingularAndPlural) {
    GenusNameTableInit();
    const char16_t* sing[] = {u"točke", u"točku", u"točki", u"točkom", u"Točka"};
    const char16_t* plur[] = {u"točaka", u"točke", u"točkama", u"točkama", u"Točke"};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(load(4, 0, f), sing[f]) << f;
        EXPECT_EQ(load(4, 1, f), plur[f]) << f;
    }
    EXPECT_EQ(load(43, 1, 4), u"Mjerenja udaljenosti");
    // Form 5, derived: the nominative with its first letter lowered.
    EXPECT_EQ(load(4, 0, 5), u"točka");
    EXPECT_EQ(load(4, 1, 5), u"točke");
    EXPECT_EQ(load(43, 1, 5), u"mjerenja udaljenosti");
    EXPECT_EQ(load(4, 0, 4), u"Točka") << "the cache keeps the two forms apart";
}

TEST(GenusNames, MissingCaseGivesTheFirstPart) {
    GenusNameTableInit();
    EXPECT_EQ(load(4, 0, 6), u"točke");  // five parts: case 6 is missing
    EXPECT_EQ(load(4, 0, 9), u"točke");  // split on demand
    EXPECT_EQ(load(4, 0, -1), u"točke");
    GenusSpan span;
    // Parts count from 0, so "a|b" has no part 2. The call reports failure but still fills the
    // span with part 0, which is what callers fall back on.
    EXPECT_FALSE(GenusNameCase(2, u"a|b", 3, &span));
    EXPECT_EQ(span.offset, 0);
    EXPECT_EQ(span.length, 1);
    // Part 1 of "a|bc" starts after the "a" and the marker, at offset 2, and runs for 2 units.
    EXPECT_TRUE(GenusNameCase(1, u"a|bc", 4, &span));
    EXPECT_EQ(span.offset, 2);
    EXPECT_EQ(span.length, 2);
}

TEST(GenusNames, GeneraOutsideTheTableAreEmpty) {
    EXPECT_EQ(load(0, 0, 0), u"");
    EXPECT_EQ(load(90, 0, 4), u"");
    EXPECT_EQ(load(-5, 1, 0), u"");
}

TEST(GenusNames, CacheReplacementStillAnswersCorrectly) {
    GenusNameTableInit();
    // Five distinct requests push the first ones out of the three-entry cache; asking again in
    // another order must give the same answers.
    struct Req {
        int g, p, f;
        std::u16string text;
    };
    const Req reqs[] = {{12, 0, 4, u"Pravac"},
                        {14, 1, 0, u"dužina"},
                        {22, 0, 3, u"kružnicom"},
                        {13, 1, 4, u"Polupravci"},
                        {62, 0, 1, u"sliku"}};
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 5; ++i) {
            // The stride grows by one each round, visiting 0 1 2 3 4, then 0 2 4 1 3, then 0 3 1 4
            // 2. Five is prime, so each round still asks for all five requests.
            const Req& r = reqs[(i * (round + 1)) % 5];
            EXPECT_EQ(load(r.g, r.p, r.f), r.text) << r.g;
        }
}

TEST(GenusNames, DemonstrativesInsideAndBeyondTheList) {
    char16_t buf[256];
    GenusNameDemonstrative(0, buf);
    EXPECT_EQ(std::u16string(buf), u"Ova vrijednost");
    GenusNameDemonstrative(6, buf);
    EXPECT_EQ(std::u16string(buf), u"$$TRENUTNO NEKORIŠTENO$$");
    GenusNameDemonstrative(10, buf);
    EXPECT_EQ(std::u16string(buf), u"Ova oznaka kuta");
    // One past the last entry falls back to entry 0, whose text has 14 characters.
    EXPECT_EQ(GenusNameDemonstrative(11, buf), 14);
    EXPECT_EQ(std::u16string(buf), u"Ova vrijednost");
}

TEST(GenusNames, MarkerComesFromTheStringTable) {
    // A wrong marker is planted so that the check passes only if initialising stores the right one
    // again.
    GenusCaseMarker = u'#';
    GenusNameTableInit();
    EXPECT_EQ(GenusCaseMarker, u'|');
    EXPECT_EQ(load(4, 0, 4), u"Točka");
}

}  // namespace
