// The calculator's key pictures: every picture loads from the compiled-in files as a 14 x 14
// one-bit mask, each is its own drawing, and a few shapes say what the key does.
#include "app/calckeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>

#include "app/cursors.h"

namespace {

std::map<int, CalcKeyPicture> loadAll() {
    std::map<int, CalcKeyPicture> all;
    for (int id : kCalcKeyPictureIds) {
        CalcKeyPicture p{};
        if (CalcKeyPictureLoad(id, &p)) all[id] = p;
    }
    return all;
}

int darkCount(const CalcKeyPicture& p) {
    int n = 0;
    for (int y = 0; y < kCalcKeyPictureSide; ++y)
        for (int x = 0; x < kCalcKeyPictureSide; ++x) n += CalcKeyPictureDark(p, x, y);
    return n;
}

// The lowest row with a dark pixel, -1 for none.
int lowestDarkRow(const CalcKeyPicture& p) {
    for (int y = kCalcKeyPictureSide - 1; y >= 0; --y)
        if (p.rows[y]) return y;
    return -1;
}

TEST(CalcKeyPictures, EveryPictureLoadsAsItsOwnDrawing) {
    const std::map<int, CalcKeyPicture> all = loadAll();
    for (int id : kCalcKeyPictureIds) {
        SCOPED_TRACE(id);
        ASSERT_EQ(all.count(id), 1u) << "no 14 x 14 black and white picture";
        const int dark = darkCount(all.at(id));
        EXPECT_GT(dark, 2);
        EXPECT_LT(dark, kCalcKeyPictureSide * kCalcKeyPictureSide / 2);
        for (const auto& [other, picture] : all) {
            if (other == id) continue;
            EXPECT_NE(std::memcmp(picture.rows, all.at(id).rows, sizeof picture.rows), 0)
                << "same as " << other;
        }
    }
    // No file beside the listed pictures, so none is left unused.
    EXPECT_EQ(kCalcKeyFilesCount, int(std::size(kCalcKeyPictureIds)));
}

TEST(CalcKeyPictures, AnUnknownPictureLoadsNothing) {
    for (int id : {0, 1079, 1103, 1120, 1122}) {
        CalcKeyPicture p{};
        p.rows[3] = 0x7F;
        EXPECT_EQ(CalcKeyPictureLoad(id, &p), 0) << id;
        EXPECT_EQ(darkCount(p), 0) << id;
    }
    CalcKeyPicture p{};
    ASSERT_EQ(CalcKeyPictureLoad(1080, &p), 1);
    EXPECT_EQ(CalcKeyPictureDark(p, -1, 5), 0);
    EXPECT_EQ(CalcKeyPictureDark(p, 5, kCalcKeyPictureSide), 0);
}

TEST(CalcKeyPictures, ShapesTellTheKeysApart) {
    const std::map<int, CalcKeyPicture> all = loadAll();
    ASSERT_EQ(all.size(), std::size(kCalcKeyPictureIds));
    // The comma hangs below the point.
    EXPECT_GT(lowestDarkRow(all.at(1121)), lowestDarkRow(all.at(1090)));
    // "+" is "-" with a stroke above and below it.
    const CalcKeyPicture& plus = all.at(1093);
    const CalcKeyPicture& minus = all.at(1094);
    for (int y = 0; y < kCalcKeyPictureSide; ++y)
        EXPECT_EQ(plus.rows[y] & minus.rows[y], minus.rows[y]) << "row " << y;
    EXPECT_GT(darkCount(plus), darkCount(minus));
    EXPECT_LT(lowestDarkRow(minus), lowestDarkRow(plus));
    // "(" and ")" mirror each other.
    for (int y = 0; y < kCalcKeyPictureSide; ++y)
        for (int x = 0; x < kCalcKeyPictureSide; ++x)
            EXPECT_EQ(CalcKeyPictureDark(all.at(1091), x, y),
                      CalcKeyPictureDark(all.at(1092), kCalcKeyPictureSide - 1 - x, y))
                << x << "," << y;
    // The backspace arrow's tip is its leftmost pixel, halfway down: it points left.
    const CalcKeyPicture& arrow = all.at(1098);
    int tipX = kCalcKeyPictureSide, tipY = -1;
    for (int x = 0; x < kCalcKeyPictureSide && tipY < 0; ++x)
        for (int y = 0; y < kCalcKeyPictureSide; ++y)
            if (CalcKeyPictureDark(arrow, x, y)) {
                tipX = x;
                tipY = y;
                break;
            }
    EXPECT_LT(tipX, kCalcKeyPictureSide / 3);
    EXPECT_GE(tipY, 5);
    EXPECT_LE(tipY, 8);
}

}  // namespace
