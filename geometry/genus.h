// The genus lattice: the type of every sketch object as the user and the program's rules see
// it. Genera 0 ... 76 form a single-inheritance tree rooted at 0 in which every genus's parent
// has a smaller number; genera 77 ... 89 are unions that stand for either of two alternatives.
// Documents store a genus by its serial. 91 ... 93 are derived codes of construction rows, never
// rows here; 91 also means "no genus" in the serial map.
#pragma once

#include <cstdint>

inline constexpr int kGenusCount = 90;       // genera 0 ... 89
inline constexpr int kGenusFirstUnion = 77;  // 77 ... 89 are unions
inline constexpr int kGenusSerialCount = 100;
inline constexpr int kGenusNone = 91;         // serial-map value of unassigned serials
inline constexpr int kGenusFromCreator = 91;  // construction code: the creator's genus
inline constexpr int kGenusImage = 92;  // construction code: the pre-image's unspecialised genus
inline constexpr int kGenusLocus = 93;  // construction code: 37 for a point's locus, else 38

// Genera that code outside the tables names.
inline constexpr int kGenusPoint = 4;
inline constexpr int kGenusPath = 5;      // every path descends from it
inline constexpr int kGenusInterior = 9;  // polygons and circle interiors (not arc interiors)
inline constexpr int kGenusLine = 12;
inline constexpr int kGenusRay = 13;
inline constexpr int kGenusSegment = 14;
inline constexpr int kGenusPolygon = 15;
inline constexpr int kGenusText = 17;
inline constexpr int kGenusCaption = 19;       // a text placed by the text tool
inline constexpr int kGenusComputedText = 21;  // coordinate and equation texts of a measurement
inline constexpr int kGenusArc = 24;
inline constexpr int kGenusArcInterior = 25;  // sectors and arc segments
inline constexpr int kGenusSector = 26;
inline constexpr int kGenusArcSegment = 27;
inline constexpr int kGenusUnitPoint = 35;
inline constexpr int kGenusOrigin = 36;       // the origin of a coordinate system
inline constexpr int kGenusPointLocus = 37;   // a locus of a point
inline constexpr int kGenusOtherLocus = 38;   // a locus of any other object
inline constexpr int kGenusMeasurement = 28;  // measurements and calculations descend from it
inline constexpr int kGenusDistanceMeasure = 43;
inline constexpr int kGenusAngleMeasure = 44;
inline constexpr int kGenusAreaMeasure = 45;
inline constexpr int kGenusOtherMeasure = 46;  // any other measurement or calculation
inline constexpr int kGenusFunction = 54;
inline constexpr int kGenusFunctionPlot = 55;
inline constexpr int kGenusDerivativeBase = 57;  // every derivative descends from it
inline constexpr int kGenusDerivative = 59;
inline constexpr int kGenusPicture = 62;
inline constexpr int kGenusNumberParam = 64;
inline constexpr int kGenusDistanceParam = 65;
inline constexpr int kGenusAngleParam = 66;
inline constexpr int kGenusTransformedPicture = 72;
inline constexpr int kGenusMark = 73;  // angle marks and marks on objects descend from it
inline constexpr int kGenusParametricImage = 76;  // a parametric curve
inline constexpr int kGenusDrawnPath = 84;        // union: a function plot or a locus
inline constexpr int kGenusSimplePath = 86;       // union: a straight object, circle or arc
inline constexpr int kCurveClassNone = 9;
inline constexpr int kGivenClassNone = 6;

// Flag bit 0 of a genus row: a specialised genus, which an image under a transformation drops.
inline constexpr uint8_t kGenusSpecialised = 0x01;

struct GenusRow {
    uint8_t serial;      // number stored in documents, 0 ... 99
    uint8_t parent;      // parent genus; a union's first alternative
    uint8_t shape;       // basic geometric genus; a union's second alternative
    uint8_t curveClass;  // CurveClassTable row; kCurveClassNone = none
    uint8_t givenClass;  // GivenSubstTable row; kGivenClassNone = none
    uint8_t flags;       // kGenusSpecialised
};

extern const GenusRow GenusTable[kGenusCount];
// Serial 0 ... 99 to genus; kGenusNone for serials naming no genus.
extern const int8_t GenusSerialMap[kGenusSerialCount];

// How a custom tool builds a given of a genus from points: that many points, this row.
struct GivenSubst {
    uint8_t points;      // number of points the user gives instead
    uint8_t constraint;  // construction row that builds the object from them
};
inline constexpr int kGivenClassCount = 6;
extern const GivenSubst GivenSubstTable[kGivenClassCount];

// 1 when an object of genus counts as target: for a simple target, the parent walk from genus
// reaches it (a union genus is never a simple genus); for a union target, genus is-a either
// alternative, tested recursively (so a union is not "a" union, itself included). A genus or target
// outside 0 ... 89 gives 0.
int GenusIsA(int genus, int target);
// The nearest genus both are: when either is a union, that union when both are equal, else 1;
// otherwise 0 as a gives b (a fold starts at 0). A genus outside 0 ... 89 gives 1.
int GenusCommonAncestor(int a, int b);
// The genus of a stored serial; kGenusNone for unassigned, negative or too large serials.
int GenusFromSerial(int serial);
// The genus of a stored serial when it is the picture genus 62 or below it, else 62.
int GenusFromSerialOrDefault(int serial);
// The genus of an image of an object of this genus (construction code 92): the nearest
// ancestor-or-self without the specialised flag. A genus outside 0 ... 89 is returned as is.
int GenusOfImage(int genus);
// 1 when the genus row carries the specialised flag; 0 for genera outside 0 ... 89.
int GenusIsSpecialised(int genus);
// The curve class of a genus; kCurveClassNone outside 0 ... 89.
int GenusCurveClass(int genus);
