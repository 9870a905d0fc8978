// The genus lattice: is-a, common ancestors, the serial map, picture genera and images.
#include "geometry/genus.h"

#include <gtest/gtest.h>

namespace {

TEST(GenusLattice, IsA) {
    struct Case {
        int genus, target, expected;
    };
    const Case cases[] = {
        {39, 13, 1},               // a bisector is a ray
        {39, 7, 1},                // and a straight object
        {13, 39, 0},               // a ray is not a bisector
        {14, 89, 1},               // a segment is a ray or segment
        {13, 89, 1}, {12, 89, 0},  // a line is not
        {77, 14, 0},               // a union is never a simple genus
        {43, 77, 1},               // a distance measurement is a segment or distance measurement
        {16, 81, 1},               // a circle interior is circle-like through 78
        {24, 81, 1},               // an arc is too
        {77, 77, 0},               // a union only tests its alternatives
        {89, 77, 0}, {4, 0, 1},    // every simple genus is a genus 0
        {0, 4, 0},   {4, 4, 1},   {-1, 4, 0},  // genera outside the table answer no
        {4, 90, 0},  {200, 1, 0}, {4, -5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenusIsA(c.genus, c.target), c.expected) << c.genus << " is-a " << c.target;
}

TEST(GenusLattice, CommonAncestor) {
    struct Case {
        int a, b, expected;
    };
    const Case cases[] = {
        {47, 16, 9},  // triangle and circle interior: interior
        {12, 14, 7},  // line and segment: straight object
        {4, 43, 1},   // point and distance measurement: object
        {77, 77, 77}, {77, 78, 1},  {14, 77, 1}, {0, 47, 47},  // a fold starts at 0
        {47, 47, 47}, {63, 62, 62}, {-3, 4, 1},  // damaged genera give the object genus
        {4, 95, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenusCommonAncestor(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(GenusLattice, SerialMap) {
    EXPECT_EQ(GenusFromSerial(21), kGenusNone);
    for (int serial : {20, 22, 24, 25, 26, 29, 30, 31, 32}) EXPECT_EQ(GenusFromSerial(serial), 91);
    for (int serial = 0; serial < 20; serial++) EXPECT_EQ(GenusFromSerial(serial), serial);
    EXPECT_EQ(GenusFromSerial(23), 20);
    EXPECT_EQ(GenusFromSerial(98), 63);
    EXPECT_EQ(GenusFromSerial(99), 76);
    for (int serial : {100, 101, 255, 100000, -1, -100, INT32_MIN})
        EXPECT_EQ(GenusFromSerial(serial), kGenusNone) << serial;
}

TEST(GenusLattice, PictureGenusFromSerial) {
    struct Case {
        int serial, expected;
    };
    const Case cases[] = {
        {21, 62},  // unassigned
        {98, 63},  // drawing
        {78, 62},  // picture
        {91, 62},  // transformed picture (72): not below 62
        {92, 62},  // a union (88)
        {60, 62},  // a union (77)
        {4, 62},   // a point
        {100, 62}, {-1, 62}, {1000, 62},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenusFromSerialOrDefault(c.serial), c.expected) << c.serial;
}

TEST(GenusLattice, ImageGenusDropsSpecialisation) {
    struct Case {
        int genus, expected;
    };
    const Case cases[] = {
        {11, 4}, {41, 12}, {42, 12}, {33, 12}, {39, 13}, {40, 4},
        {53, 4}, {35, 4},  {36, 4},  {10, 4},  {67, 1},  {68, 1},
        {69, 1}, {14, 14}, {47, 47}, {4, 4},   {-1, -1}, {95, 95},  // outside the table: unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(GenusOfImage(c.genus), c.expected) << c.genus;
    EXPECT_EQ(GenusIsSpecialised(11), 1);
    EXPECT_EQ(GenusIsSpecialised(4), 0);
    EXPECT_EQ(GenusIsSpecialised(-4), 0);
    EXPECT_EQ(GenusIsSpecialised(90), 0);
}

TEST(GenusLattice, GivenSubstitution) {
    const GivenSubst expected[] = {{2, 2}, {2, 72}, {2, 71}, {2, 3}, {3, 8}, {0, 1}};
    for (int i = 0; i < kGivenClassCount; i++) {
        EXPECT_EQ(GivenSubstTable[i].points, expected[i].points) << i;
        EXPECT_EQ(GivenSubstTable[i].constraint, expected[i].constraint) << i;
    }
    // The genera that name a given class: segments, rays, lines, circles, polygons and the
    // unions built on them.
    struct Named {
        int genus, given;
    };
    const Named named[] = {{5, 0},  {6, 0},  {7, 0},  {8, 3},  {12, 2}, {13, 1}, {14, 0}, {15, 4},
                           {22, 3}, {77, 0}, {78, 3}, {79, 3}, {81, 3}, {82, 3}, {89, 1}};
    int count = 0;
    for (int g = 0; g < kGenusCount; g++)
        if (GenusTable[g].givenClass != kGivenClassNone) count++;
    EXPECT_EQ(count, int(std::size(named)));
    for (const Named& n : named) EXPECT_EQ(GenusTable[n.genus].givenClass, n.given) << n.genus;
}

}  // namespace
