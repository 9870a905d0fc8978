// The construction table against the columns as they are listed (value by value, with the
// rows that hold each value), the id map, and the two computes of the table's own.
#include "geometry/constraint.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/iter.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "calc/table.h"
#include "docfile/picklecb.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "geometry/anglemark.h"
#include "geometry/arc.h"
#include "geometry/circleobj.h"
#include "geometry/isect.h"
#include "geometry/isectsolve.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "geometry/polygonobj.h"
#include "geometry/segmark.h"
#include "geometry/straightobj.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/captionobj.h"
#include "tools/button.h"

namespace {

// Rows named by a list such as "0, 15-17, 57-59".
std::vector<int> rowsOf(const std::string& list) {
    // Splits at the commas and expands each part, so "0, 15-17" gives 0, 15, 16, 17. The blank
    // after a comma does no harm because stoi skips leading white space.
    std::vector<int> rows;
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        // A dash is read as a range sign only. A negative number would leave nothing before the
        // dash, and stoi would throw.
        size_t dash = part.find('-');
        int a = std::stoi(part.substr(0, dash));
        // Both ends of a range belong to it. Without a dash the substr above took the whole part,
        // and the range is that single row.
        int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
        for (int r = a; r <= b; r++) rows.push_back(r);
    }
    return rows;
}

// One value of a column together with the rows that hold it, in the notation of rowsOf. It is a
// plain aggregate, so the tables below can be written as nested braces.
template <typename T>
struct Listed {
    T value;
    const char* rows;
};

// The column as listed: the default everywhere, then each value at its rows. Checks that no
// row is listed twice.
template <typename T>
std::vector<T> column(T fallback, std::initializer_list<Listed<T>> listed) {
    // Starting from the fallback makes the comparison complete: a row that is in no list is still
    // checked, against the default.
    std::vector<T> col(kConstraintCount, fallback);
    std::vector<int> seen(kConstraintCount, 0);
    for (const Listed<T>& l : listed)
        for (int r : rowsOf(l.rows)) {
            // The count is compared before it is raised, so the first listing of a row sees 0 and
            // a second one sees 1 and fails. The test goes on after that, and the later value
            // stays in the column.
            EXPECT_EQ(seen[r]++, 0) << "row " << r << " listed twice";
            col[r] = l.value;
        }
    return col;
}

// The field function picks one column out of a row. The callers widen small integers to int there,
// so that the type matches the expected values and a failure prints a number and not a character.
// The expected vector needs an entry for each row, as column() builds it.
template <typename T, typename F>
void expectColumn(const char* name, const std::vector<T>& expected, F field) {
    for (int r = 0; r < kConstraintCount; r++)
        EXPECT_EQ(field(ConstraintTable[r]), expected[r]) << name << " of row " << r;
}

// clang-format off
// Stored id, class and genus of rows 0 ... 122 as the row list gives them.
const int kIds[kConstraintCount] = {
    0,  1,  2,   3,   4,   5,   6,   7,  8,  9,  10, 11, 12, 13, 14, 15, 76,  89,  77,  88,  16,
    17, 18, 19,  20,  21,  22,  23,  117, 24, 25, 26, 118, 27, 28, 29, 119, 30, 31, 32, 33, 34,
    35, 36, 37,  38,  39,  40,  41,  120, 42, 43, 44, 45, 46, 47, 48, 49, 50,  51, 52, 53, 54,
    55, 56, 57,  58,  59,  60,  61,  62,  63, 64, 65, 66, 124, 125, 67, 109, 110, 69, 68, 111,
    112, 70, 71, 72, 73, 74, 75, 78, 79, 80, 81, 82, 83, 84, 99, 85, 100, 108, 122, 86, 87, 90,
    91, 92, 93, 97, 94, 95, 123, 98, 96, 101, 102, 113, 114, 115, 116, 121, 126, 127};
// Class 22 stands at rows 20 to 41 and 89, the same rows that have source parent 0 in
// ParentAndTextColumns. A row that moves into or out of this class probably has to change in both
// places.
const int kClasses[kConstraintCount] = {
    1,  1,  2,  3,  3,  2,  2,  2,  4,  1,  5,  1,  1,  1,  1,  1,  14, 14, 15, 1,  22, 22, 22,
    22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 6,  7,  7,  7,
    7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  11, 0,  0,  0,  1,  1,  1,  1,  1,  1,  9,  9,  9,
    8,  10, 2,  2,  7,  7,  7,  7,  1,  1,  1,  1,  1,  1,  1,  1,  11, 6,  0,  0,  22, 11, 12,
    12, 12, 13, 13, 16, 16, 16, 16, 16, 11, 7,  7,  0,  17, 17, 1,  6,  7,  1,  1,  1,  6,  1,
    6,  18, 18, 18, 18, 19, 6,  6};
// The codes 91 to 93 are the ones RowValuesInRange admits beside the genus table's own range: 91
// at rows 96 to 100, 92 at the class 22 rows, 93 at rows 42 and 108.
const int kGenera[kConstraintCount] = {
    4,  11, 14, 22, 22, 42, 41, 39, 15, 40, 16, 40, 40, 40, 40, 10, 51, 51, 52, 4,  92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 93, 43, 43, 43,
    43, 43, 44, 44, 45, 44, 43, 46, 43, 46, 28, 29, 31, 32, 35, 35, 35, 35, 35, 35, 33, 33, 33,
    34, 20, 12, 13, 46, 46, 46, 44, 53, 53, 53, 53, 53, 53, 53, 53, 54, 55, 56, 29, 92, 59, 24,
    24, 24, 26, 27, 91, 91, 91, 91, 91, 60, 46, 46, 56, 68, 69, 40, 93, 46, 53, 53, 40, 72, 70,
    71, 74, 74, 74, 74, 75, 76, 76};

// clang-format on

TEST(ConstraintTable, IdClassAndGenusOfEveryRow) {
    // The three arrays are indexed by row, so a row inserted in the middle shifts all that follow
    // and has to be inserted in each array at the same place.
    for (int r = 0; r < kConstraintCount; r++) {
        EXPECT_EQ(ConstraintTable[r].storedId, kIds[r]) << r;
        EXPECT_EQ(ConstraintTable[r].objClass, kClasses[r]) << r;
        EXPECT_EQ(ConstraintTable[r].genus, kGenera[r]) << r;
    }
}

TEST(ConstraintTable, RuleColumns) {
    // Row 1 is in none of these lists, so it must hold the default 1. A new row also falls to the
    // default until it is listed.
    expectColumn("duplicate rule",
                 column<int>(1, {{0, "0, 15-17, 57-59, 66-68, 70, 87-88, 96-99, 101, 104"},
                                 {2, "21-23, 25-29, 37"},
                                 {3, "77-79, 81-83, 111-112"},
                                 {4, "2, 71"},
                                 {5, "9"},
                                 {6, "11-12"},
                                 {7, "13-14"},
                                 {8, "33"},
                                 {9, "41"},
                                 {10, "20"},
                                 {11, "114"},
                                 {12, "90"},
                                 {13, "43-55, 73-76, 102-103, 109"},
                                 {14, "56, 85"},
                                 {15, "120"}}),
                 [](const ConstraintRow& r) { return int(r.dupRule); });
    // The values are compared whole: a row listed with 0x000e fails if it holds 0x0006, although
    // the bits of the second are all in the first.
    expectColumn("distinct rule",
                 column<int>(0, {{0x0001, "8"},
                                 {0x0006, "91, 98, 100"},
                                 {0x000e, "26, 92-93, 99"},
                                 {0x0018, "38"},
                                 {0x001c, "30"},
                                 {0x0038, "34, 39"},
                                 {0x00ff, "2-3, 9, 13-14, 70-72, 107"},
                                 {0x060c, "7, 48, 116-119"}}),
                 [](const ConstraintRow& r) { return int(r.distinct); });
    // Templates 21, 27 and 37 are missing from the lists, in agreement with the unused set in the
    // table consistency test. The entry for 62 repeats the default and changes no value, but it
    // brings rows 16, 17 and 70 under the check against double listing.
    expectColumn("template",
                 column<int>(62, {{0, "0"},
                                  {1, "1, 43"},
                                  {2, "2-3, 7-8, 44, 48, 60-63, 66, 71-72, 92-93, 96-99, 116-119"},
                                  {3, "4, 67"},
                                  {4, "5-6, 45"},
                                  {5, "9"},
                                  {6, "10, 68"},
                                  {7, "11-12"},
                                  {8, "13-14"},
                                  {9, "15, 111, 120"},
                                  {10, "49"},
                                  {11, "20, 26, 33-34, 37, 39"},
                                  {12, "21, 25"},
                                  {13, "22-24, 29"},
                                  {14, "27"},
                                  {15, "28"},
                                  {16, "30"},
                                  {17, "31"},
                                  {18, "32"},
                                  {19, "35"},
                                  {20, "36"},
                                  {22, "38"},
                                  {23, "40"},
                                  {24, "41"},
                                  {25, "42, 115"},
                                  {26, "18-19, 105-106, 108"},
                                  {28, "51-52"},
                                  {29, "53"},
                                  {30, "56, 85"},
                                  {31, "57, 73-76, 88"},
                                  {32, "58"},
                                  {33, "59"},
                                  {34, "64-65, 69"},
                                  {35, "55"},
                                  {36, "47"},
                                  {38, "77, 81"},
                                  {39, "78-79, 82-83"},
                                  {40, "80, 84"},
                                  {41, "86"},
                                  {42, "87"},
                                  {43, "89"},
                                  {44, "90"},
                                  {45, "91"},
                                  {46, "54"},
                                  {47, "46"},
                                  {48, "50"},
                                  {49, "94-95"},
                                  {50, "102"},
                                  {51, "103"},
                                  {52, "104"},
                                  {53, "107"},
                                  {54, "109"},
                                  {55, "110"},
                                  {56, "112"},
                                  {57, "113"},
                                  {58, "114"},
                                  {59, "100"},
                                  {60, "101"},
                                  {61, "121-122"},
                                  {62, "16-17, 70"}}),
                 [](const ConstraintRow& r) { return int(r.parentTemplate); });
    // Only rows 2, 72, 91, 92 and 93 depart from the default 4.
    expectColumn("relation rule", column<int>(4, {{0, "2"}, {1, "72"}, {2, "93"}, {3, "91-92"}}),
                 [](const ConstraintRow& r) { return int(r.relationRule); });
}

TEST(ConstraintTable, VariantKindAndDescriptionColumns) {
    // The default 27 is left at the rows that the loop and the two assignments below do not touch.
    std::vector<int> variant(kConstraintCount, 27);
    // The list leaves out 7, 12 and 17, so the variant is not simply the row less 20. That holds
    // up to row 26 with variant 6; row 27 has 8, row 31 has 13 and row 41 ends with 24.
    const int variants[] = {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 11,
                            13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24};
    for (int i = 0; i < 22; i++) variant[20 + i] = variants[i];
    // Rows 62 and 89 carry a variant too, although they lie outside the run from 20 to 41.
    variant[62] = 25;
    variant[89] = 26;
    expectColumn("transformation variant", variant,
                 [](const ConstraintRow& r) { return int(r.xformVariant); });

    // The kinds mostly rise with the row, so they are filled in as runs. Rows that no assignment
    // reaches keep 22.
    std::vector<int> kind(kConstraintCount, 22);
    for (int i = 0; i < 6; i++) kind[43 + i] = i;
    // Row 49 interrupts the run: rows 43 to 48 have kinds 0 to 5, row 49 has 21, and rows 50 to 56
    // continue with 6 to 12. The loop below therefore starts at row 50 with kind 6.
    kind[49] = 21;
    for (int i = 0; i < 7; i++) kind[50 + i] = 6 + i;
    // Picks up where row 56 stopped at 12, so rows 73 to 76 have kinds 13 to 16.
    for (int i = 0; i < 4; i++) kind[73 + i] = 13 + i;
    // These three rows share one kind. They also share reference slot value 1 and flag bit 9 in
    // the tests below.
    kind[85] = kind[90] = kind[101] = 17;
    kind[102] = 18;
    kind[103] = 19;
    kind[109] = 20;
    // Row 0 has a kind of its own, 23, which is the highest that RowValuesInRange accepts.
    kind[0] = 23;
    expectColumn("measurement kind", kind,
                 [](const ConstraintRow& r) { return int(r.measureKind); });

    // Chooser codes; every other row holds a direct item of string group 11.
    auto chooser = column<int>(-1, {{156, "0"},
                                    {159, "16-17"},
                                    {154, "51"},
                                    {153, "52"},
                                    {152, "55"},
                                    {157, "56"},
                                    {155, "70"},
                                    {158, "86"},
                                    {160, "89"},
                                    {161, "96-100"}});
    // A fallback of -1 marks the rows without a chooser code. For those only the upper limit is
    // checked here, so a wrong but direct item passes, except at rows 116 to 119, which are
    // checked by value below.
    for (int r = 0; r < kConstraintCount; r++) {
        int item = ConstraintTable[r].descrItem;
        if (chooser[r] >= 0)
            EXPECT_EQ(item, chooser[r]) << r;
        else
            EXPECT_LE(item, kDescrItemLastDirect) << r;
    }
    // Rows 116 to 119 describe themselves with strings 4546 to 4549 (group 11 from 4400).
    for (int r = 116; r <= 119; r++) EXPECT_EQ(ConstraintTable[r].descrItem, r + 30);
    // The values in use are 0, 2 and 3. The range check in the consistency test would also accept
    // 1, so only this list catches a row that holds it.
    expectColumn("coordinate-system parent",
                 column<int>(0, {{2, "57-59, 73-76, 78-79, 82-83, 86, 101, 103"},
                                 {3, "80, 84, 102, 121-122"}}),
                 [](const ConstraintRow& r) { return int(r.csParent); });
}

TEST(ConstraintTable, ParentAndTextColumns) {
    // The value is an index into the object's parent list, and 0xffff stands for no source parent.
    // Rows 5 and 6 use index 1: a perpendicular is built from its point first and its straight
    // second, as FollowsSourceParentsOnly does, and it is derived from the straight.
    expectColumn("source parent", column<int>(0xffff, {{0, "20-41, 89"}, {1, "5, 6"}}),
                 [](const ConstraintRow& r) { return int(r.sourceParent); });
    // 0xfffe at rows 0 and 87 is a value of its own, distinct from the default 0xffff. The field
    // has to widen to int without a sign, or the default rows would read as -1 and fail.
    expectColumn("reference slots",
                 column<int>(0xffff, {{1, "85, 90, 101"},
                                      {4, "104"},
                                      {7, "43-55, 57, 73-76, 102-103, 109"},
                                      {8, "56, 88"},
                                      {13, "58"},
                                      {37, "59"},
                                      {0xfffe, "0, 87"}}),
                 [](const ConstraintRow& r) { return int(r.refSlots); });
    // With the default 1 the values in use are 0, 1, 4 to 15 and 21. The range check allows
    // everything up to 21, so a row that holds 2, 3 or 16 to 20 is caught only here.
    expectColumn("undefined reason",
                 column<int>(1, {{0, "0, 70, 105-106"},
                                 {4, "4, 22-24, 27-29, 31-32, 35-36, 40, 78-84, 89"},
                                 {5, "9, 11-14, 107, 112"},
                                 {6, "2-3, 71-72, 98-99"},
                                 {7, "15, 120"},
                                 {8, "94-95"},
                                 {9, "67"},
                                 {10, "68, 91"},
                                 {11, "7"},
                                 {12, "93"},
                                 {13, "30"},
                                 {14, "26, 34"},
                                 {15, "39"},
                                 {21, "110-111"}}),
                 [](const ConstraintRow& r) { return int(r.undefItem); });
    // Some values are sums of others, such as 0x0030 from 0x0010 and 0x0020. A row must match the
    // whole value, so row 2 with 0x0010 alone would fail.
    expectColumn("incidence",
                 column<int>(0, {{0x0001, "1, 15, 19, 111"},
                                 {0x0002, "110"},
                                 {0x0003, "9, 11-14, 107, 112"},
                                 {0x0010, "5-6, 67, 96-97, 104"},
                                 {0x0020, "3, 7"},
                                 {0x0030, "2, 66, 71-72, 98"},
                                 {0x0060, "91-92"},
                                 {0x0070, "8, 93, 99"}}),
                 [](const ConstraintRow& r) { return int(r.incidence); });
}

TEST(ConstraintTable, Flags) {
    // A bit number, not a mask, with the rows that have the bit set.
    struct Bit {
        int bit;
        const char* rows;
    };
    // The table is turned round against the columns above: a row appears under each of its bits.
    // That rules out column(), which reports a row listed twice. Bits 10 to 12 and 25 to 31 have
    // no entry, so a row that sets one of them fails.
    const Bit bits[] = {
        {0, "1-15, 20-41, 44-68, 71-86, 88-104, 107, 109-112, 116-122"},
        {1, "0"},
        {2, "15, 60, 61, 63, 65"},
        {3, "1, 9, 11-15, 19, 77-84, 97, 107, 110-112"},
        {4, "2, 71"},
        {5, "16-17, 66-69"},
        {6, "4, 22-24, 27-32, 35, 40, 56, 67, 82, 84"},
        {7, "87, 104"},
        {8, "18-41, 89, 100"},
        {9, "85, 90, 101"},
        {13, "91-92"},
        {14, "2-3, 10, 71-72, 91-95, 116-119"},
        {15, "18, 62-65, 69"},
        {16, "18, 60-61"},
        {17, "66"},
        {18, "16-17"},
        {19, "109, 112"},
        {20, "105-106"},
        {21, "114"},
        {22,
         "0-3, 5-6, 9, 11-12, 15, 20-32, 35-41, 44, 48-49, 53-56, 71-84, 89, 101-103, 107, "
         "109, 116-122"},
        {23, "104"},
        {24, "113-115"},
    };
    // The expected word is gathered bit by bit. Row 66 is listed under bits 0, 5 and 17, which
    // gives 0x20021.
    std::vector<uint32_t> expected(kConstraintCount, 0);
    for (const Bit& b : bits)
        for (int r : rowsOf(b.rows)) expected[r] |= 1u << b.bit;
    // Comparing whole words also catches bits that are set but not listed, which a test of single
    // bits would let through.
    expectColumn("flags", expected, [](const ConstraintRow& r) { return r.flags; });
    // Bit 0 is on every row except these.
    for (int r : rowsOf("0, 16-19, 42-43, 69-70, 87, 105-106, 108, 113-115"))
        EXPECT_EQ(ConstraintTable[r].flags & kConstraintNeedsDefinedParents, 0u) << r;
    // The delete codes 1 to 4.
    auto code = [](int r) {
        // The code is a small number laid over bits 15 to 17 of the list above. Row 60 has only
        // bit 16, which gives 2; row 18 has bits 15 and 16, which give 1 + 2 = 3; row 66 has only
        // bit 17, which gives 4.
        return (ConstraintTable[r].flags & kConstraintDeleteCodeMask) >> kConstraintDeleteCodeShift;
    };
    // These rows are checked by number as well as by bit, so a mask or shift that no longer fits
    // the flag layout fails here even if the flag words are right.
    for (int r : rowsOf("62-65, 69")) EXPECT_EQ(code(r), 1u) << r;
    for (int r : rowsOf("60-61")) EXPECT_EQ(code(r), 2u) << r;
    EXPECT_EQ(code(18), 3u);
    EXPECT_EQ(code(66), 4u);
}

// A row has fifteen roles in three groups of five. Most rows repeat one group three times, and
// same() writes those; rows 4, 5, 6, 20 and 67 differ between the groups and are spelled out.
TEST(ConstraintTable, Roles) {
    using Roles = std::array<int, 15>;
    auto same = [](std::array<int, 5> m) {
        Roles r{};
        // The index modulo 5 repeats the group, so {1, 4, 0, 0, 0} puts 1 at slots 0, 5 and 10 and
        // 4 at slots 1, 6 and 11.
        for (int i = 0; i < 15; i++) r[i] = m[i % 5];
        return r;
    };
    // The whole array serves as the value of a row, so column() works unchanged. Rows in no list
    // must have zeros in all fifteen slots.
    auto roles = column<Roles>(
        Roles{},
        {{{0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, "4"},
         {{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, "5, 6"},
         {same({2, 0, 0, 0, 0}), "15"},
         {{1, 2, 2, 0, 0, 1, 3, 3, 0, 0, 1, 3, 3, 0, 0}, "20"},
         {same({1, 0, 0, 0, 0}), "21, 25"},
         {same({1, 4, 0, 0, 0}), "22, 23, 27-29"},
         {same({1, 4, 4, 0, 0}), "24, 31, 32"},
         {same({1, 2, 2, 2, 0}), "26"},
         {same({1, 2, 2, 2, 4}), "30"},
         {same({1, 3, 0, 0, 0}), "33, 37, 41"},
         {same({1, 3, 2, 2, 2}), "34, 39"},
         {same({1, 3, 4, 0, 0}), "35, 40"},
         {same({1, 3, 3, 0, 0}), "36"},
         {same({1, 3, 4, 4, 0}), "38"},
         {same({0, 2, 2, 2, 2}), "42, 108"},
         {same({2, 4, 4, 4, 4}), "60, 61, 63, 65"},
         {same({1, 4, 4, 4, 4}), "62"},
         {same({0, 4, 4, 4, 4}), "64"},
         {{0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "67"},
         {same({7, 7, 7, 7, 7}), "70"},
         {same({4, 0, 0, 0, 0}), "78-79, 82-83, 86, 110"},
         {same({4, 4, 0, 0, 0}), "80, 84, 121-122"},
         {same({0, 6, 6, 6, 6}), "89"},
         {same({0, 2, 5, 5, 5}), "104"},
         {same({2, 0, 2, 2, 2}), "113-115"},
         {same({5, 5, 5, 5, 5}), "16-17, 43-59, 73-76, 85, 87-88, 90, 101-103, 105-106, 109"}});
    // Compared slot by slot, so that a failure names the role as well as the row.
    for (int r = 0; r < kConstraintCount; r++)
        for (int i = 0; i < 15; i++)
            EXPECT_EQ(ConstraintTable[r].roles[i], roles[r][i]) << "row " << r << " role " << i;
}

TEST(ConstraintTable, ComputeAndPickleFunctions) {
    // The null fallback is no valid entry here. A row that is missing from the lists expects null,
    // while the loop below demands a compute for each row, so leaving one out must fail.
    auto compute = column<ConstraintComputeFn>(
        nullptr, {{ConstraintComputeFree, "0"},
                  {PointObjComputeMidpoint, "1"},
                  {StraightObjComputeThrough, "2, 71-72"},
                  {CircleObjComputeByPoint, "3"},
                  {CircleObjComputeByRadius, "4"},
                  {StraightObjComputePerpendicular, "5"},
                  {StraightObjComputeParallel, "6"},
                  {StraightObjComputeBisector, "7"},
                  {PolygonObjCompute, "8"},
                  {IsectComputeLineLine, "9"},
                  {CircleObjComputeInterior, "10"},
                  {IsectComputeLineCircle, "11-12"},
                  {IsectComputeCircleCircle, "13-14"},
                  {PointObjComputeOnObject, "15"},
                  {ConstraintComputeObjectOnly<IterRebuild>, "16"},
                  {IterCompute, "17"},
                  {ConstraintComputeObjectOnly<IterImageCompute>, "18"},
                  {PointObjComputeTerminal, "19"},
                  {XformCompute, "20-41"},
                  {LocusCompute, "42, 108, 115"},
                  {MeasureComputeAndFormat, "43-56, 73-76, 102-103, 109"},
                  {CaptionComputeCoordText, "57-59, 88"},
                  {PointObjComputeUnitPoint, "60-61"},
                  {PointObjComputeUnitPointAlt, "62-65"},
                  {AxisCompute, "66-68"},
                  {CoordSysCompute, "69"},
                  {ConstraintComputeNone, "70"},
                  {PointObjComputePlotted, "77-84"},
                  {ConstraintComputeObjectOnly<CalcComputeFunction>, "85, 90"},
                  {PlotComputeSamples, "86, 121-122"},
                  {ConstraintComputeObjectOnly<DynamicTextCompute>, "87"},
                  {ParamColorCompute, "89"},
                  {ArcComputeOnCircle, "91-92"},
                  {ArcComputeThreePoints, "93"},
                  {ArcComputeSector, "94-95"},
                  {PicComputeAtPoint, "96"},
                  {PicComputeByValues, "97"},
                  {PicComputeBetweenPoints, "98"},
                  {PicComputeByThreePoints, "99"},
                  {PicComputeOnPolygon, "100"},
                  {SampledFnCompute, "101"},
                  {ConstraintComputeObjectOnly<MergedTextCompute>, "104"},
                  {ConstraintComputeObjectOnly<TableCompute>, "105"},
                  {ConstraintComputeObjectOnly<TableComputeData>, "106"},
                  {IsectComputeBoundary, "107"},
                  {PointObjComputePlottedValue, "110-111"},
                  {IsectComputeCurveCurve, "112"},
                  {ConstraintComputeObjectOnly<PicMeshCompute>, "113"},
                  {MapImagePointCompute, "114"},
                  {MarkCompute, "116-119"},
                  {SegMarkCompute, "120"}});
    for (int r = 0; r < kConstraintCount; r++) {
        // Kept apart from the comparison below, which alone would accept a null entry at a row
        // that the lists forgot.
        EXPECT_NE(ConstraintTable[r].compute, nullptr) << r;
        // Functions are compared by address. Each instance of ConstraintComputeObjectOnly is a
        // function of its own, so rows 16 and 105 are told apart although they use the same
        // template.
        EXPECT_EQ(ConstraintTable[r].compute, compute[r]) << "compute of row " << r;
    }
    // Here the null fallback is a valid entry: most rows have no pickle function. The number in a
    // PickleXformV name is the transformation variant of its row, not the row itself. Row 33 is
    // variants[13] = 15 and so has PickleXformV15; row 37 is variants[17] = 20 and has
    // PickleXformV20.
    auto pickle =
        column<ConstraintPickleFn>(nullptr, {{PointOnPathPickle, "15"},
                                             {PickleXformV1, "21"},
                                             {PickleXformV2, "22"},
                                             {PickleXformV3, "23"},
                                             {PickleXformV5, "25"},
                                             {PickleXformV6, "26"},
                                             {PickleXformV8, "27"},
                                             {PickleXformV9, "28"},
                                             {PickleXformV10, "29"},
                                             {PickleXformV15, "33"},
                                             {PickleXformV20, "37"},
                                             {PickleDoubles1, "60-65, 78-79, 82-83, 111, 113"},
                                             {PickleDoubles2, "77, 81"},
                                             {PickleDoubles3, "97"},
                                             {PickleBytes4, "112"},
                                             {PickleBytes12, "101"},
                                             {ParamColorPickle, "89"},
                                             {BtnPickle, "70"}});
    // The columns of function pointers need no cast, because the field already has the type that
    // the list was built with.
    expectColumn("pickle", pickle, [](const ConstraintRow& r) { return r.pickle; });
}

TEST(ConstraintTable, IdMap) {
    for (int id = 0; id < kConstraintIdCount; id++) {
        // Within the map's range the lookup must return the entry as it stands, empty entries
        // included.
        int row = ConstraintRowFromId(id);
        EXPECT_EQ(row, ConstraintIdMap[id]) << id;
        // These five ids belong to no row. The ids 0 to 127 without them are 123, one for each of
        // the rows 0 to 122.
        if (id >= 103 && id <= 107) {
            EXPECT_EQ(row, kConstraintNoRow) << id;
        } else {
            // A bad row ends the test before it can be used as an index into the table.
            ASSERT_GE(row, 0) << id;
            ASSERT_LT(row, kConstraintCount) << id;
            EXPECT_EQ(ConstraintTable[row].storedId, id);
        }
    }
    // Ids below 0 or past 127 must be answered without a read of the map. The result 124 lies
    // beyond the last row, 122, so a caller has to test it before indexing the table. The samples
    // take both sides: just outside, and far away.
    for (int id : {-1, -200, 128, 129, 0xffff, 1 << 20})
        EXPECT_EQ(ConstraintRowFromId(id), 124) << id;
    // Two fixed points that can be read from kIds: entry 16 is 76 and entry 122 is 127. They show
    // that id and row differ from row 16 on.
    EXPECT_EQ(ConstraintRowFromId(76), 16);
    EXPECT_EQ(ConstraintRowFromId(127), 122);
}

// Both computes must leave the object as they find it. The fields are therefore given values that
// differ from zero, so that a reset of the defined mark or of the bounds would show.
TEST(ConstraintTable, FreeAndButtonComputes) {
    GObj point{};
    point.objClass = 1;
    point.defined = 1;
    point.bounds = {10, 20, 30, 40};
    // The call goes through the table, so it also covers the choice of function for row 0. The
    // second argument is null, which means that this compute has to manage without it.
    ConstraintTable[0].compute(&point, nullptr);
    EXPECT_EQ(point.defined, 1);
    EXPECT_EQ(point.bounds.left, 10);
    EXPECT_EQ(point.bounds.bottom, 40);

    // The compute receives only the embedded GObj, but the position lies in the PointObject around
    // it. This part calls the function directly and checks that the position survives too.
    PointObject stored{};
    stored.obj.objClass = 1;
    stored.obj.defined = 1;
    stored.x = 12.5;
    stored.y = -3.25;
    ConstraintComputeFree(&stored.obj, nullptr);
    // Exact comparison is right here, since the stored values must come back untouched and not
    // recomputed.
    EXPECT_EQ(stored.x, 12.5);
    EXPECT_EQ(stored.y, -3.25);
    EXPECT_EQ(stored.obj.defined, 1);

    // 10 is the class that kClasses gives for row 70, so the object fits the row whose compute is
    // called.
    GObj button{};
    button.objClass = 10;
    button.defined = 1;
    button.bounds = {1, 2, 3, 4};
    ConstraintTable[70].compute(&button, nullptr);
    EXPECT_EQ(button.defined, 1);
    EXPECT_EQ(button.bounds.left, 1);
    EXPECT_EQ(button.bounds.bottom, 4);
}

// The walk follows each row's source parent: an image to its pre-image, a perpendicular to its
// straight, never through another parent, never backwards.
TEST(ConstraintDerived, FollowsSourceParentsOnly) {
    ScopedSketch sketch;
    using gobjtest::Make;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* centre = gobjtest::Point();
    GObj* seg = Make(kRowSegment, {a, b});
    GObj* perp = Make(kRowPerpendicular, {centre, seg});
    // A rotation takes its pre-image as parent 0 and its centre as parent 1. r1 therefore leads to
    // a, and r2 leads to r1 and then to a.
    GObj* r1 = Make(kRowRotation, {a, centre}, 0, gobjtest::Rotation(90));
    GObj* r2 = Make(kRowRotation, {r1, centre}, 0, gobjtest::Rotation(90));
    // This chain mixes both indexes: the rotation goes to perp through parent 0, and perp goes to
    // seg through parent 1. A walk that took parent 0 everywhere would end up at the centre
    // instead.
    GObj* rotatedPerp = Make(kRowRotation, {perp, b}, 0, gobjtest::Rotation(30));
    // A missing object ends the test here. Otherwise a null would enter the cases below and give 0
    // for the wrong reason.
    ASSERT_TRUE(a && b && centre && seg && perp && r1 && r2 && rotatedPerp);
    struct Case {
        const char* what;
        GObj* obj;
        GObj* other;
        int expected;
    };
    // The negative cases use real parents, so being a parent is not enough: centre is parent 1 of
    // r1 and parent 0 of perp, in each case the index that the row's source parent does not name.
    // An object counts as derived from itself, and a null object from nothing.
    const Case cases[] = {
        {"itself", a, a, 1},
        {"image of its pre-image", r1, a, 1},
        {"image of an image, two steps", r2, a, 1},
        {"image through a perpendicular to its straight", rotatedPerp, seg, 1},
        {"not from the rotation centre", r1, centre, 0},
        {"not from the perpendicular's point", perp, centre, 0},
        {"not backwards", a, r1, 0},
        {"a segment has no source parent", seg, a, 0},
        {"a free point", a, b, 0},
        {"no object", nullptr, a, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstraintDerivedFrom(c.obj, c.other), c.expected) << c.what;

    // A damaged sketch whose source parents form a ring still ends the walk.
    const uint32_t saved = ArenaItemAt(r1->parents, 0);
    // Parent 0 of r1 now points to r2, whose own parent 0 is r1, so the source parents run r2, r1,
    // r2 and so on.
    ArenaItems(r1->parents)[0] = ObjRefOf(r2);
    // b is not on the ring, so the walk cannot end by finding it. It has to stop by some limit of
    // its own and answer 0; without one this call would never return.
    EXPECT_EQ(ConstraintDerivedFrom(r2, b), 0);
    // Puts the old parent back, so that the ring is gone before the sketch goes out of scope.
    ArenaItems(r1->parents)[0] = saved;
}

}  // namespace
