// The position map and the built-in menu description. A menu description is a byte stream the
// shell builds its menu bar from: a header {0, A, N}, the menu bar's record and a trailer N + A
// (all 16-bit values little-endian; N is the number of kernel items to reserve). A record is a
// head {0, item count, 4 zero bytes}, a zero-terminated title (one padding byte when its length is
// even), attribute tags up to a tag 0 (1 ... 22: the title is group 2 item tag - 1; 256 and up:
// a length and that many bytes follow; 260 marks the colour menu) and the items: 0 a separator,
// 1 a nested record, 0x8000 + code a kernel command whose row the position map gives.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kMenuCodeCount = 145;

// Description code 0 ... 144 to menu row; kMenuRowNone (148) for a code without a row.
extern const std::array<uint8_t, kMenuCodeCount> MenuCodeRowMap;

// 1 with *row the row of a description code (position) 0 ... 144 that names one; else 0.
int MenuPositionRow(int position, int* row);

// The rows no description code names, each with its reason; ends with {-1, null}.
struct MenuRowLeftOut {
    int row;
    const char* reason;
};
extern const MenuRowLeftOut MenuRowsLeftOut[];
// The rows that keep their code but stand in no menu of the built-in description (another row
// offers the same command), each with its reason; ends with {-1, null}.
extern const MenuRowLeftOut MenuRowsNotPlaced[];

// The built-in description; *size gets its length in bytes.
const uint8_t* MenuBuiltinDescription(int* size);
