// The genus table, its serial map and the given-substitution table, and the lattice queries.
// Every simple genus's parent has a smaller number, so the is-a walk ends; union alternatives
// only name genera of smaller number than the union or other unions below 89, so the union
// recursion ends too (checked by the table tests).
#include "geometry/genus.h"

static constexpr uint8_t N = kCurveClassNone;
static constexpr uint8_t G = kGivenClassNone;

// clang-format off
// {serial, parent, shape or second alternative, curve class, given class, flags}
const GenusRow GenusTable[kGenusCount] = {
    {0, 0, 0, N, G, 0},     // 0 root
    {1, 0, 1, N, G, 0},     // 1 object
    {2, 1, 2, N, G, 0},     // 2 object
    {3, 2, 3, N, G, 0},     // 3 object
    {4, 3, 4, N, G, 0},     // 4 point
    {5, 2, 5, N, 0, 0},     // 5 path
    {6, 5, 6, N, 0, 0},     // 6 path
    {7, 6, 7, N, 0, 0},     // 7 straight object
    {8, 6, 8, N, 3, 0},     // 8 curve
    {9, 6, 9, N, G, 0},     // 9 interior
    {10, 4, 10, N, G, 1},   // 10 point
    {11, 4, 4, N, G, 1},    // 11 midpoint
    {12, 7, 12, 2, 2, 0},   // 12 line
    {13, 7, 13, 1, 1, 0},   // 13 ray
    {14, 7, 14, 0, 0, 0},   // 14 segment
    {15, 9, 15, 4, 4, 0},   // 15 polygon
    {16, 9, 16, 5, G, 0},   // 16 circle interior
    {17, 1, 17, N, G, 0},   // 17 text object
    {18, 17, 18, N, G, 0},  // 18 measurement
    {19, 17, 19, N, G, 0},  // 19 caption
    {23, 1, 20, N, G, 0},   // 20 action button
    {27, 17, 21, N, G, 0},  // 21 analytic measurement
    {28, 8, 22, 5, 3, 0},   // 22 circle
    {66, 8, 23, N, G, 0},   // 23 arc
    {67, 23, 24, 7, G, 0},  // 24 arc
    {71, 23, 25, 7, G, 0},  // 25 arc interior
    {68, 25, 26, 7, G, 0},  // 26 sector
    {69, 25, 27, 7, G, 0},  // 27 arc segment
    {33, 18, 28, N, G, 0},  // 28 measurement
    {34, 21, 29, N, G, 0},  // 29 coordinate
    {35, 21, 30, N, G, 0},  // 30 equation
    {36, 30, 31, N, G, 0},  // 31 linear equation
    {37, 30, 32, N, G, 0},  // 32 quadratic equation
    {38, 12, 33, 3, G, 1},  // 33 coordinate axis
    {39, 2, 34, N, G, 0},   // 34 coordinate system
    {40, 4, 35, N, G, 1},   // 35 unit point
    {41, 4, 4, N, G, 1},    // 36 origin
    {42, 5, 37, 6, G, 0},   // 37 locus
    {43, 2, 38, N, G, 0},   // 38 locus
    {44, 13, 13, 1, G, 1},  // 39 bisector
    {45, 4, 4, N, G, 1},    // 40 intersection
    {46, 12, 12, 2, G, 1},  // 41 parallel
    {47, 12, 12, 2, G, 1},  // 42 perpendicular
    {48, 28, 43, N, G, 0},  // 43 distance measurement
    {49, 28, 44, N, G, 0},  // 44 angle measurement
    {50, 28, 45, N, G, 0},  // 45 area measurement
    {51, 28, 46, N, G, 0},  // 46 measurement
    {52, 15, 15, 4, G, 0},  // 47 triangle
    {53, 15, 15, 4, G, 0},  // 48 quadrilateral
    {54, 15, 15, 4, G, 0},  // 49 pentagon
    {55, 15, 15, 4, G, 0},  // 50 hexagon
    {64, 1, 51, N, G, 0},   // 51 iteration rule
    {65, 2, 52, N, G, 0},   // 52 iterated image
    {56, 4, 4, N, G, 1},    // 53 plotted point
    {57, 30, 54, N, G, 0},  // 54 function
    {58, 5, 55, 6, G, 0},   // 55 function plot
    {59, 19, 56, N, G, 0},  // 56 text object with references
    {70, 54, 54, N, G, 0},  // 57 derivative
    {75, 57, 54, N, G, 0},  // 58 derivative
    {76, 57, 54, N, G, 0},  // 59 approximate derivative
    {97, 54, 54, N, G, 0},  // 60 function defined by data
    {77, 1, 61, N, G, 0},   // 61 inserted object
    {78, 61, 62, N, G, 0},  // 62 picture
    {98, 62, 63, N, G, 0},  // 63 drawing
    {79, 46, 64, N, G, 0},  // 64 number parameter
    {80, 43, 65, N, G, 0},  // 65 distance parameter
    {81, 44, 66, N, G, 0},  // 66 angle parameter
    {82, 1, 67, N, G, 1},   // 67 table
    {83, 67, 68, N, G, 1},  // 68 table
    {84, 67, 69, N, G, 1},  // 69 table
    {89, 4, 4, N, G, 0},    // 70 transformed point
    {90, 37, 37, 6, G, 0},  // 71 transformed path
    {91, 2, 72, N, G, 0},   // 72 transformed picture
    {94, 1, 73, N, G, 0},   // 73 mark
    {95, 73, 74, N, G, 0},  // 74 angle mark
    {96, 73, 75, N, G, 0},  // 75 mark on an object
    {99, 37, 37, 6, G, 0},  // 76 parametric image
    {60, 14, 43, N, 0, 0},  // 77 segment or distance measurement
    {61, 22, 16, N, 3, 0},  // 78 circle or circle interior
    {62, 22, 9, N, 3, 0},   // 79 circle or interior
    {63, 6, 3, N, G, 0},    // 80 path or object
    {72, 78, 23, N, 3, 0},  // 81 circle-like or arc
    {73, 79, 25, N, 3, 0},  // 82 area or arc interior
    {74, 15, 25, N, G, 0},  // 83 polygon or arc interior
    {85, 55, 37, N, G, 0},  // 84 function plot or locus
    {86, 22, 24, N, G, 0},  // 85 circle or arc
    {87, 85, 7, N, G, 0},   // 86 circle-like path or straight object
    {88, 84, 86, N, G, 0},  // 87 drawn path or simple path
    {92, 80, 62, N, G, 0},  // 88 pre-image or picture
    {93, 13, 14, N, 1, 0},  // 89 ray or segment
};

static constexpr int8_t X = kGenusNone;

const int8_t GenusSerialMap[kGenusSerialCount] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   // 0 ... 9
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19,  // 10 ... 19
    X,  X,  X,  20, X,  X,  X,  21, 22, X,   // 20 ... 29
    X,  X,  X,  28, 29, 30, 31, 32, 33, 34,  // 30 ... 39
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  // 40 ... 49
    45, 46, 47, 48, 49, 50, 53, 54, 55, 56,  // 50 ... 59
    77, 78, 79, 80, 51, 52, 23, 24, 26, 27,  // 60 ... 69
    57, 25, 81, 82, 83, 58, 59, 61, 62, 64,  // 70 ... 79
    65, 66, 67, 68, 69, 84, 85, 86, 87, 70,  // 80 ... 89
    71, 72, 88, 89, 73, 74, 75, 60, 63, 76,  // 90 ... 99
};

// clang-format on

const GivenSubst GivenSubstTable[kGivenClassCount] = {
    {2, 2},   // 0 segment
    {2, 72},  // 1 ray
    {2, 71},  // 2 line
    {2, 3},   // 3 circle by centre and point
    {3, 8},   // 4 polygon
    {0, 1},   // 5 not used by any genus
};

static bool valid(int genus) {
    return genus >= 0 && genus < kGenusCount;
}

int GenusIsA(int genus, int target) {
    if (!valid(genus) || !valid(target)) return 0;
    if (target >= kGenusFirstUnion)
        return GenusIsA(genus, GenusTable[target].parent) ||
               GenusIsA(genus, GenusTable[target].shape);
    if (genus >= kGenusFirstUnion) return 0;
    while (target < genus) genus = GenusTable[genus].parent;
    return genus == target;
}

int GenusCommonAncestor(int a, int b) {
    if (a >= kGenusFirstUnion || b >= kGenusFirstUnion) return a == b && valid(a) ? a : 1;
    if (a == 0 && valid(b)) return b;
    if (!valid(a) || !valid(b)) return 1;
    while (a != b) {
        if (a > b)
            a = GenusTable[a].parent;
        else
            b = GenusTable[b].parent;
    }
    return a;
}

int GenusFromSerial(int serial) {
    if (serial < 0 || serial >= kGenusSerialCount) return kGenusNone;
    return GenusSerialMap[serial];
}

int GenusFromSerialOrDefault(int serial) {
    int mapped = GenusFromSerial(serial);
    if (mapped == kGenusNone || mapped >= kGenusFirstUnion) return kGenusPicture;
    int g = mapped;
    while (g > kGenusPicture) g = GenusTable[g].parent;
    return g == kGenusPicture ? mapped : kGenusPicture;
}

int GenusOfImage(int genus) {
    if (!valid(genus)) return genus;
    while (GenusTable[genus].flags & kGenusSpecialised) genus = GenusTable[genus].parent;
    return genus;
}

int GenusIsSpecialised(int genus) {
    return valid(genus) && (GenusTable[genus].flags & kGenusSpecialised) ? 1 : 0;
}

int GenusCurveClass(int genus) {
    return valid(genus) ? GenusTable[genus].curveClass : kCurveClassNone;
}
