// The position map and the built-in menu description; see menudesc.h.
#include "tools/menudesc.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "tools/menu.h"

extern constexpr MenuRowLeftOut MenuRowsLeftOut[] = {
    {32, "About: the skeleton's help menu holds it"},
    {84, "length or distance in one item: rows 33 and 34 offer the same recipes"},
    {85, "perimeter or circumference in one item: rows 35 and 36 offer the same recipes"},
    {99, "a second angle item: rows 37 and 39 offer the same recipes"},
    {-1, nullptr},
};

extern constexpr MenuRowLeftOut MenuRowsNotPlaced[] = {
    {14,
     "the one mark item: rows 73 to 78 offer each mark on its own, and the menu would name "
     "the same mark twice"},
    {-1, nullptr},
};

namespace {

constexpr bool leftOut(int row) {
    for (const MenuRowLeftOut& r : MenuRowsLeftOut)
        if (r.row == row) return true;
    return false;
}

// The codes name the rows in row order, skipping the rows left out; the codes beyond name none.
constexpr std::array<uint8_t, kMenuCodeCount> buildMap() {
    std::array<uint8_t, kMenuCodeCount> map{};
    int code = 0;
    for (int row = 0; row < kMenuRowCount && code < kMenuCodeCount; ++row)
        if (!leftOut(row)) map[size_t(code++)] = uint8_t(row);
    for (; code < kMenuCodeCount; ++code) map[size_t(code)] = uint8_t(kMenuRowNone);
    return map;
}
constexpr std::array<uint8_t, kMenuCodeCount> kMap = buildMap();

constexpr int codeOfRow(int row) {
    for (int c = 0; c < kMenuCodeCount; ++c)
        if (kMap[size_t(c)] == row) return c;
    return -1;
}

}  // namespace

const std::array<uint8_t, kMenuCodeCount> MenuCodeRowMap = kMap;

int MenuPositionRow(int position, int* row) {
    if (position < 0 || position >= kMenuCodeCount) return 0;
    const int r = kMap[size_t(position)];
    if (r == kMenuRowNone) return 0;
    *row = r;
    return 1;
}

namespace {

// Item markers of the readable menu layout below.
constexpr int kSep = -1;     // a separator
constexpr int kEnd = -2;     // the end of a nested menu
constexpr int kColour = -3;  // the next nested menu is the colour menu
// A nested menu titled by group 2 item tag - 1.
constexpr int Sub(int tag) {
    return -100 - tag;
}

// The built-in menus: top-level menus and nested menus by their title tags, rows by number.
// clang-format off
constexpr int kLayout[] = {
    // Datoteka
    Sub(1), 23, 16, 17, kSep, 100, 18, 19, kSep, 106, kSep, 107, 108, 109, kSep, 15, kEnd,
    // Uređivanje
    Sub(2), 24, 25, kSep, 110, 111, 112, 113, 31, kSep, 47, 48, 49, kSep,
    Sub(9), 50, 51, 52, 53, 54, 55, 101, kEnd, kSep, 26, 118, 138, kSep, 80, 79, kEnd,
    // Zaslon
    Sub(3),
    Sub(14), 86, 87, 88, kSep, 89, 90, 91, 92, kSep, 139, 140, 141, 142, kSep, 143, 144, kEnd,
    Sub(22), 93, 94, 95, 96, kEnd,
    kColour, Sub(20), 102, 103, kEnd,
    97, 98, kSep, 21, 22, 72, 122, kSep, 28, 70, kSep, 27, 71, Sub(15), 29, 30, kEnd, 104, kSep,
    127, 128, kSep, 81, kEnd,
    // Konstrukcije
    Sub(4), 0, 1, 2, kSep, 3, 68, 69, 4, 5, 6, kSep, 7, 8, 114, 115, kSep, 9, kSep, 20, kEnd,
    // Transformacije
    Sub(5), 73, 74, 75, 76, 77, 78, kSep, 10, 11, 12, 13, kSep, 135, 136, 137, kSep, 117,
    kEnd,
    // Mjerenja
    Sub(6), 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, kSep,
    Sub(11), 82, 83, 119, 120, 45, 46, kEnd, kSep, 44, kSep, 123, 124, 125, kEnd,
    // Graf
    Sub(7), 56, 57, 58, 59, Sub(10), 64, 65, 66, 67, 147, kEnd, kSep, 60, 61, 62, 63, 105, 146,
    116, 145, kSep, 121, 126, kSep, 129, 130, 131, 132, 133, 134, kEnd,
};
// clang-format on

constexpr int kVersion = 1;  // the header's A

struct Writer {
    uint8_t* out;
    int size;
    int capacity;
    bool ok = true;
    void u8(int v) {
        if (size < capacity)
            out[size++] = uint8_t(v);
        else
            ok = false;
    }
    void u16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
};

// Writes the record whose items start at layout[*at], up to its kEnd (or the layout's end for
// the menu bar); tag 0 for no title tag. Returns the kernel items it holds.
int writeRecord(Writer& w, int* at, int tag, bool colour) {
    const int countAt = w.size + 2;
    w.u16(0);
    w.u16(0);  // item count, patched below
    w.u16(0);
    w.u16(0);
    w.u8(0);  // an empty title: its length 0 is even, so one padding byte follows
    w.u8(0);
    if (colour) {
        w.u16(260);
        w.u16(0);
    }
    if (tag) w.u16(tag);
    w.u16(0);
    int entries = 0, kernelItems = 0;
    const int n = int(std::size(kLayout));
    while (*at < n) {
        const int v = kLayout[(*at)++];
        if (v == kEnd) break;
        ++entries;
        if (v == kSep) {
            w.u16(0);
        } else if (v == kColour) {
            const int sub = kLayout[(*at)++];
            w.u16(1);
            kernelItems += writeRecord(w, at, -100 - sub, true);
        } else if (v <= -100) {
            w.u16(1);
            kernelItems += writeRecord(w, at, -100 - v, false);
        } else {
            w.u16(0x8000 | codeOfRow(v));
            ++kernelItems;
        }
    }
    if (countAt + 1 < w.capacity) {
        w.out[countAt] = uint8_t(entries & 0xFF);
        w.out[countAt + 1] = uint8_t((entries >> 8) & 0xFF);
    }
    return kernelItems;
}

}  // namespace

const uint8_t* MenuBuiltinDescription(int* size) {
    static uint8_t bytes[2048];
    static int length = 0;
    if (length == 0) {
        Writer w{bytes, 0, int(sizeof bytes)};
        w.u16(0);
        w.u16(kVersion);
        w.u16(0);  // N, patched below
        int at = 0;
        const int n = writeRecord(w, &at, 0, false);
        w.u16(n + kVersion);
        bytes[4] = uint8_t(n & 0xFF);
        bytes[5] = uint8_t((n >> 8) & 0xFF);
        length = w.ok ? w.size : 0;
    }
    *size = length;
    return length ? bytes : nullptr;
}
