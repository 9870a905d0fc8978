// What must hold across the rows of the definition tables.
#include <gtest/gtest.h>

#include <set>

#include "geometry/constraint.h"
#include "geometry/genus.h"

namespace {

// The set insert shows that no two rows share a stored id. One loop then goes from row to id and
// back, the other from id to row and back, and the final count confirms one map entry for each
// row.
TEST(TableConsistency, StoredIdsAndTheIdMapAgree) {
    std::set<int> ids;
    for (int r = 0; r < kConstraintCount; r++) {
        EXPECT_TRUE(ids.insert(ConstraintTable[r].storedId).second) << "id of row " << r;
        EXPECT_EQ(ConstraintIdMap[ConstraintTable[r].storedId], r);
    }
    int mapped = 0;
    for (int id = 0; id < kConstraintIdCount; id++) {
        int row = ConstraintIdMap[id];
        if (row == kConstraintNoRow) continue;
        mapped++;
        // These stop the test, because a row outside the table would be used as an index just
        // below.
        ASSERT_GE(row, 0);
        ASSERT_LT(row, kConstraintCount);
        EXPECT_EQ(ConstraintTable[row].storedId, id);
    }
    EXPECT_EQ(mapped, kConstraintCount);
}

// The genus codes of a template: its codes without the terminators and the header and repeat
// codes.
std::vector<int> templateGenera(int index) {
    std::span<const uint8_t> codes = ParentTemplateTable[index];
    std::vector<int> genera;
    size_t i = 0;
    // A by-count header takes indexes 0 to 2, and index 2 holds an offset that must not be read as
    // a genus.
    if (!codes.empty() && codes[0] == kTemplateByCount) i = 3;
    for (; i < codes.size(); i++) {
        int c = codes[i];
        if (c == 0 || c == kTemplateRepeat || c == kTemplateAny || c == kTemplateOpenEnd) continue;
        // The two codes after this one are taken without the skip test above. With this code at
        // index 3, indexes 4 and 5 are stored, and i += 2 plus the loop's own step goes on at 6.
        if (c == kTemplateEither) {
            genera.push_back(codes[i + 1]);
            genera.push_back(codes[i + 2]);
            i += 2;
            continue;
        }
        genera.push_back(c);
    }
    return genera;
}

TEST(TableConsistency, TemplatesAreInRangeAndThreeAreUnused) {
    std::set<int> used;
    for (int r = 0; r < kConstraintCount; r++) {
        int t = ConstraintTable[r].parentTemplate;
        EXPECT_LE(t, kParentTemplateNone) << r;
        used.insert(t);
    }
    for (int t = 0; t < kParentTemplateCount; t++) {
        for (int g : templateGenera(t)) {
            EXPECT_GE(g, 0) << "template " << t;
            EXPECT_LT(g, kGenusCount) << "template " << t;
        }
        // A 97 header's second form starts inside the template.
        std::span<const uint8_t> codes = ParentTemplateTable[t];
        if (!codes.empty() && codes[0] == kTemplateByCount) {
            // The second form starts at codes[2] + 3, right after the terminator of the first.
            // With codes[2] = 4 the first form fills 3 to 5, the 0 is at 6 and the second form
            // starts at 7.
            EXPECT_LT(size_t(codes[2]) + 3, codes.size()) << t;
            EXPECT_EQ(codes[codes[2] + 2], 0) << t;
        }
    }
    std::set<int> unused;
    for (int t = 0; t < kParentTemplateCount; t++)
        if (!used.count(t)) unused.insert(t);
    // The set is exact: a row that starts to use one of these three fails here, and so does
    // another template that loses its last row.
    EXPECT_EQ(unused, (std::set<int>{21, 27, 37}));
}

TEST(TableConsistency, RowValuesInRange) {
    for (int r = 0; r < kConstraintCount; r++) {
        const ConstraintRow& row = ConstraintTable[r];
        EXPECT_TRUE(row.objClass <= 19 || row.objClass == kObjClassImage) << r;
        EXPECT_TRUE(row.genus < kGenusCount || (row.genus >= 91 && row.genus <= 93)) << r;
        // Item 151 lies in neither range, so a row that holds it fails.
        EXPECT_TRUE(row.descrItem <= 150 || (row.descrItem >= 152 && row.descrItem <= 161)) << r;
        EXPECT_LE(row.dupRule, 15) << r;
        EXPECT_LE(row.relationRule, kRelationRuleNone) << r;
        EXPECT_TRUE(row.xformVariant <= kXformVariantNone) << r;
        EXPECT_TRUE(row.measureKind <= 23) << r;
        for (uint8_t role : row.roles) EXPECT_LE(role, 7) << r;
        EXPECT_TRUE(row.sourceParent == kSourceParentNone || row.sourceParent < 5) << r;
        EXPECT_LE(row.csParent, 3) << r;
        EXPECT_LE(row.undefItem, 21) << r;
        EXPECT_NE(row.compute, nullptr) << r;
    }
}

TEST(TableConsistency, SimpleGenusParentsAndShapes) {
    // Genus 0 is its own parent and would fail the strict test. For the others a parent below g
    // means that climbing the parents must end at 0.
    for (int g = 1; g < kGenusFirstUnion; g++) {
        const GenusRow& row = GenusTable[g];
        EXPECT_LT(row.parent, g) << g;
        EXPECT_LT(row.shape, kGenusFirstUnion) << g;
        EXPECT_EQ(GenusIsA(g, row.shape), 1) << g << " shape " << int(row.shape);
        EXPECT_TRUE(row.curveClass <= 7 || row.curveClass == kCurveClassNone) << g;
        EXPECT_TRUE(row.givenClass < kGivenClassCount || row.givenClass == kGivenClassNone) << g;
        EXPECT_LE(row.flags, 1) << g;
    }
    EXPECT_EQ(GenusTable[0].parent, 0);
}

// The depth of a union's alternatives; -1 when they recurse more than the table has rows.
int unionDepth(int g, int depth) {
    // More steps than there are genera must have met one of them twice, so the alternatives form a
    // ring.
    if (depth > kGenusCount) return -1;
    if (g < kGenusFirstUnion) return 0;
    // In a union's row the parent and shape columns hold its two alternatives.
    int a = unionDepth(GenusTable[g].parent, depth + 1);
    int b = unionDepth(GenusTable[g].shape, depth + 1);
    return a < 0 || b < 0 ? -1 : 1 + std::max(a, b);
}

TEST(TableConsistency, UnionAlternatives) {
    for (int g = kGenusFirstUnion; g < kGenusCount; g++) {
        EXPECT_LT(GenusTable[g].parent, kGenusCount) << g;
        EXPECT_LT(GenusTable[g].shape, kGenusCount) << g;
        // One test covers both failures: a ring gives -1, and a union that ends in simple genera
        // gives at least 1.
        EXPECT_GT(unionDepth(g, 0), 0) << g;
        EXPECT_EQ(GenusTable[g].flags, 0) << g;
    }
}

TEST(TableConsistency, SerialsUniqueAndMapped) {
    std::set<int> serials;
    for (int g = 0; g < kGenusCount; g++) {
        int s = GenusTable[g].serial;
        EXPECT_LT(s, kGenusSerialCount) << g;
        EXPECT_TRUE(serials.insert(s).second) << "serial of genus " << g;
        EXPECT_EQ(GenusFromSerial(s), g) << g;
    }
    for (int s = 0; s < kGenusSerialCount; s++) {
        int g = GenusSerialMap[s];
        if (g == kGenusNone) {
            // An empty map entry is right only for a serial that no genus holds.
            EXPECT_FALSE(serials.count(s)) << s;
        } else {
            ASSERT_GE(g, 0);
            ASSERT_LT(g, kGenusCount);
            EXPECT_EQ(GenusTable[g].serial, s);
        }
    }
}

TEST(TableConsistency, IsAIsAPartialOrderOnSimpleGenera) {
    for (int a = 0; a < kGenusFirstUnion; a++) {
        EXPECT_EQ(GenusIsA(a, a), 1) << a;
        for (int b = 0; b < kGenusFirstUnion; b++) {
            // Unrelated pairs have nothing to prove, and skipping them avoids most needless runs
            // of the third loop.
            if (!GenusIsA(a, b)) continue;
            if (a != b) {
                EXPECT_EQ(GenusIsA(b, a), 0) << a << " " << b;
            }
            for (int c = 0; c < kGenusFirstUnion; c++) {
                if (GenusIsA(b, c)) {
                    EXPECT_EQ(GenusIsA(a, c), 1) << a << " " << b << " " << c;
                }
            }
        }
    }
}

}  // namespace
