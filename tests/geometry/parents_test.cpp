// The parent rules of the construction table: distinct parents and the parent templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/objref.h"
#include "tests/support/arena_probe.h"
#include "tests/support/failing_allocator.h"

namespace {

std::string g_diagnostic;
void capture(const char* line) {
    g_diagnostic += line;
}

class ConstraintParents : public testing::Test {
  protected:
    void SetUp() override {
        g_diagnostic.clear();
        previous_ = ConstraintSetDiagnostic(capture);
    }
    void TearDown() override { ConstraintSetDiagnostic(previous_); }
    int match(int row, std::vector<int> genera) {
        return ConstraintTemplateMatch(row, std::span<const int>(genera.data(), genera.size()));
    }
    ConstraintDiagnosticFn previous_ = nullptr;
};

int distinct(int row, std::vector<ObjRef> parents) {
    return ConstraintParentsDistinct(row, parents.data(), int(parents.size()));
}

TEST_F(ConstraintParents, AngleRuleAllowsEqualEndsButNotTheVertexOnAnEnd) {
    ASSERT_EQ(ConstraintTable[48].distinct, 0x060c);
    EXPECT_EQ(distinct(48, {1, 2, 3}), 1);
    EXPECT_EQ(distinct(48, {1, 2, 1}), 1);  // equal outer points
    EXPECT_EQ(distinct(48, {2, 2, 3}), 0);  // vertex on the first end
    EXPECT_EQ(distinct(48, {1, 2, 2}), 0);  // vertex on the second end
}

TEST_F(ConstraintParents, PolygonNeedsThreeDifferentPoints) {
    ASSERT_EQ(ConstraintTable[8].distinct, 0x0001);
    EXPECT_EQ(distinct(8, {1, 2, 1, 2, 1}), 0);
    EXPECT_EQ(distinct(8, {1, 1, 1}), 0);
    EXPECT_EQ(distinct(8, {1, 2}), 0);
    EXPECT_EQ(distinct(8, {}), 0);
    EXPECT_EQ(distinct(8, {1, 2, 3}), 1);
    EXPECT_EQ(distinct(8, {1, 1, 2, 2, 1, 3}), 1);
}

TEST_F(ConstraintParents, AllDifferentHasNoLimit) {
    ASSERT_EQ(ConstraintTable[2].distinct, 0x00ff);
    EXPECT_EQ(distinct(2, {1, 2}), 1);
    EXPECT_EQ(distinct(2, {1, 1}), 0);
    std::vector<ObjRef> many;
    for (ObjRef i = 1; i <= 12; i++) many.push_back(i);
    EXPECT_EQ(distinct(2, many), 1);
    many.push_back(12);  // a repeat past the eighth parent still counts
    EXPECT_EQ(distinct(2, many), 0);
}

TEST_F(ConstraintParents, TwoByteSetsAndShortLists) {
    // Row 34: 0x0038 names parents 2, 3 and 4.
    EXPECT_EQ(distinct(34, {9, 9, 1, 2, 3}), 1);
    EXPECT_EQ(distinct(34, {1, 2, 3, 3, 4}), 0);
    EXPECT_EQ(distinct(34, {1, 2, 3, 4, 3}), 0);
    // Row 30: 0x001c names parents 1, 2 and 3; with two parents only 1 is left to test.
    EXPECT_EQ(distinct(30, {5, 5}), 1);
    EXPECT_EQ(distinct(30, {5, 6}), 1);
    EXPECT_EQ(distinct(30, {5, 6, 6}), 0);
    // Row 7, a two-byte set, with fewer parents than it names.
    EXPECT_EQ(distinct(7, {4, 4}), 0);
    EXPECT_EQ(distinct(7, {4}), 1);
    // Rows without a rule accept anything; a row outside the table nothing.
    EXPECT_EQ(distinct(1, {3, 3, 3}), 1);
    EXPECT_EQ(distinct(-1, {1, 2}), 0);
    EXPECT_EQ(distinct(123, {1, 2}), 0);
}

// Position sets name parents 0 ... 6 and only the first eight parents are read; the all-different
// and the three-different rules read every parent, the eighth and later ones included.
TEST_F(ConstraintParents, EightParentCut) {
    struct Case {
        const char* what;
        int row;
        std::vector<ObjRef> parents;
        int expected;
    };
    const Case cases[] = {
        {"set: repeats beyond the set", 93, {1, 2, 3, 4, 5, 6, 7, 8, 8, 8}, 1},
        {"set: a repeat inside the set", 93, {1, 2, 1, 4, 5, 6, 7, 8, 8, 8}, 0},
        {"set: the eighth parent repeats the first", 93, {1, 2, 3, 4, 5, 6, 7, 1}, 1},
        {"all different: the ninth repeats the eighth", 2, {1, 2, 3, 4, 5, 6, 7, 8, 8}, 0},
        {"all different: the eighth repeats the first", 2, {1, 2, 3, 4, 5, 6, 7, 1}, 0},
        {"three different: the third at the ninth", 8, {1, 1, 1, 1, 1, 1, 1, 2, 3}, 1},
        {"three different: only two in nine", 8, {1, 1, 1, 1, 1, 1, 1, 2, 2}, 0},
        {"three different: the third at the eighth", 8, {1, 2, 1, 2, 1, 2, 1, 3}, 1},
    };
    ASSERT_EQ(ConstraintTable[8].distinct, 0x0001);
    ASSERT_EQ(ConstraintTable[93].distinct, 0x000e);
    for (const Case& c : cases) EXPECT_EQ(distinct(c.row, c.parents), c.expected) << c.what;
}

TEST_F(ConstraintParents, ArcAngleTemplateByParentCount) {
    ASSERT_EQ(ConstraintTable[51].parentTemplate, 28);
    EXPECT_EQ(match(51, {24}), 1);        // one parent: an arc
    EXPECT_EQ(match(51, {22}), 0);        // a circle alone is not an arc
    EXPECT_EQ(match(51, {22, 4, 4}), 1);  // three: a circle and points
    EXPECT_EQ(match(51, {22, 4, 4, 10}), 1);
    EXPECT_EQ(match(51, {24, 4, 4}), 0);  // an arc is no circle
    EXPECT_EQ(match(51, {22, 4, 14}), 0);
}

TEST_F(ConstraintParents, RatioTemplateByParentCount) {
    ASSERT_EQ(ConstraintTable[55].parentTemplate, 35);
    EXPECT_EQ(match(55, {14, 14}), 1);
    EXPECT_EQ(match(55, {4, 4}), 0);
    EXPECT_EQ(match(55, {4, 4, 4}), 1);
    EXPECT_EQ(match(55, {14, 4, 4}), 0);
    EXPECT_EQ(match(55, {14, 14, 14}), 0);
}

TEST_F(ConstraintParents, EitherCodeInsideARepeat) {
    ASSERT_EQ(ConstraintTable[56].parentTemplate, 30);
    EXPECT_EQ(match(56, {43, 54, 64, 57}), 1);  // measurements and functions
    EXPECT_EQ(match(56, {}), 0);                // no parent puts the repeat in force
    EXPECT_EQ(match(56, {43, 4}), 0);
    EXPECT_EQ(match(56, {4}), 0);
}

TEST_F(ConstraintParents, OpenEnd) {
    ASSERT_EQ(ConstraintTable[90].parentTemplate, 44);
    EXPECT_EQ(match(90, {54}), 1);
    EXPECT_EQ(match(90, {57, 4, 22, 0}), 1);
    EXPECT_EQ(match(90, {4}), 0);
    EXPECT_EQ(match(90, {}), 0);
}

TEST_F(ConstraintParents, TooFewAndTooManyParents) {
    EXPECT_EQ(match(1, {}), 0);    // a midpoint needs its segment
    EXPECT_EQ(match(45, {4}), 0);  // a point and a straight object
    EXPECT_EQ(match(45, {4, 14}), 1);
    EXPECT_EQ(match(1, {14, 14}), 0);     // one more than the template has
    EXPECT_EQ(match(0, {4, 22, 77}), 1);  // template 0 accepts anything
    EXPECT_EQ(match(70, {4, 22}), 1);     // no template
    EXPECT_EQ(match(-1, {4}), 0);
    EXPECT_EQ(match(123, {4}), 0);
}

TEST_F(ConstraintParents, MeasurementStandsForAValue) {
    ASSERT_EQ(ConstraintTable[27].parentTemplate, 14);
    EXPECT_EQ(match(27, {4, 44}), 1);
    EXPECT_EQ(match(27, {4, 43}), 1);  // a distance measurement where an angle was expected
    EXPECT_EQ(g_diagnostic, "");
    EXPECT_EQ(match(27, {4, 77}), 0);  // a union is not taken as a measurement
}

TEST_F(ConstraintParents, DiagnosticLine) {
    EXPECT_EQ(match(27, {4, 4}), 0);
    EXPECT_EQ(g_diagnostic,
              "Constrained GObj (constraint=27) mismatches parent genera template. Template "
              "expected 44, found 4, in (1-based) parent position 2.\n");
}

TEST_F(ConstraintParents, ParentListOfTheArena) {
    ScopedArena arena;
    GObj segment{}, point{};
    segment.genus = 14;
    point.genus = 4;
    ObjRef s = ObjRefAlloc(&segment), p = ObjRefAlloc(&point);
    ArenaList list = 0;
    ASSERT_EQ(ArenaAppend(&list, s), 1);
    EXPECT_EQ(ConstraintCheckTemplate(list, 1), 1);
    ASSERT_EQ(ArenaAppend(&list, p), 1);
    EXPECT_EQ(ConstraintCheckTemplate(list, 1), 0);
    EXPECT_EQ(ConstraintCheckTemplate(0, 1), 0);
    // The genera are copied through the kernel heap: without memory the test fails, and a
    // successful one frees what it took.
    ArenaSetCount(list, 1);
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_EQ(ConstraintCheckTemplate(list, 1), 0);
        EXPECT_EQ(fake.failures(), 1);
        fake.SucceedAlways();
        EXPECT_EQ(ConstraintCheckTemplate(list, 1), 1);
        EXPECT_EQ(fake.requests(), 1);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    ArenaFree(&list);
    ObjRefFree(s);
    ObjRefFree(p);
}

}  // namespace
