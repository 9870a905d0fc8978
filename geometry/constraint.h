// The construction table: the static definition of every construction an object can be made
// by, one row per construction (class, genus, parent rules, duplicate rule, compute, pickle,
// description, flags, roles). Documents store a row's stored id, which ConstraintIdMap turns back
// into the row; ParentTemplateTable gives the genera a row's parents must have.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "geometry/slots.h"
#include "kernel/arena.h"

inline constexpr int kConstraintCount = 123;     // rows 0 ... 122
inline constexpr int kConstraintIdCount = 128;   // stored ids 0 ... 127
inline constexpr int kConstraintNoRow = 124;     // the id map's value for ids naming no row
inline constexpr int kParentTemplateCount = 62;  // templates 0 ... 61
inline constexpr int kParentTemplateNone = 62;   // rows without a template
inline constexpr int kXformVariantNone = 27;
inline constexpr int kObjClassImage = 22;  // the image class of the first parent's class
inline constexpr uint16_t kSourceParentNone = 0xffff;
inline constexpr uint16_t kRefSlotsNone = 0xffff;
inline constexpr uint16_t kRefSlotsComputed = 0xfffe;
inline constexpr int kRelationRuleNone = 4;
inline constexpr int kDescrItemLastDirect = 150;  // larger items are chooser codes 152 ... 161

// Construction rows that code outside the table names.
inline constexpr int kRowFree = 0;  // free object
inline constexpr int kRowMidpoint = 1;
inline constexpr int kRowSegment = 2;
inline constexpr int kRowCircle = 3;  // by centre and a point on it
inline constexpr int kRowPerpendicular = 5;
inline constexpr int kRowBisector = 7;             // ray bisecting the angle of three points
inline constexpr int kRowStraightMeet = 9;         // intersection of two straight objects
inline constexpr int kRowStraightCircleMeet = 11;  // a straight and a circle or arc; 12 the other
inline constexpr int kRowCircleMeet = 13;          // two circles or arcs; 14 the other
inline constexpr int kRowPointOnPath = 15;
inline constexpr int kRowIteratedImage = 18;
inline constexpr int kRowRotation = 33;  // by a fixed angle about a centre
inline constexpr int kRowReflection = 41;
inline constexpr int kRowLocus = 42;         // locus of an object while a point moves along a path
inline constexpr int kRowUnitX = 60;         // unit point on the horizontal axis
inline constexpr int kRowUnitY = 61;         // unit point on the vertical axis
inline constexpr int kRowUnitAlt = 62;       // unit point across a given unit point's axis
inline constexpr int kRowUnitAltPool = 63;   // the same at a stored distance
inline constexpr int kRowUnitAxis = 64;      // unit point of an axis
inline constexpr int kRowUnitAxisPool = 65;  // the same at a stored distance
// Axes and coordinate systems.
inline constexpr int kRowAxisUnitPoint = 66;  // axis from an origin and a unit point
inline constexpr int kRowAxisLength = 67;     // axis from an origin and a length
inline constexpr int kRowAxisCircle = 68;     // axis of a unit circle
inline constexpr int kRowCoordSystem = 69;    // coordinate system of two axes
// The rows after them.
inline constexpr int kRowCalculation = 56;  // calculation over other objects' values
inline constexpr int kRowLine = 71;
inline constexpr int kRowRay = 72;
inline constexpr int kRowPlottedFirst = 77;  // plotted points: rows 77 ... 84
inline constexpr int kRowFunction = 85;      // function of one variable
inline constexpr int kRowFunctionPlot = 86;  // parents: function, coordinate system
inline constexpr int kRowDynamicText = 87;   // a caption whose markup refers to other objects
inline constexpr int kRowParamColour = 89;   // image coloured by a parameter
inline constexpr int kRowDerivative = 90;
inline constexpr int kRowPictureOnPolygon = 100;
inline constexpr int kRowDataFunction = 101;  // function defined by data
inline constexpr int kRowMergedText = 104;    // a caption merged with a point
inline constexpr int kRowValueTable = 105;    // table of its parents' values, one entry per row
inline constexpr int kRowValueLocus = 108;    // locus of an object as a value varies
inline constexpr int kRowPlottedValue = 110;
inline constexpr int kRowCurveMeet = 112;       // N-th intersection of a path with a plot or locus
inline constexpr int kRowPictureImage = 113;    // image of a picture
inline constexpr int kRowMapPointImage = 114;   // image of a point under a point-to-point map
inline constexpr int kRowMapPathImage = 115;    // image of a path under a point-to-point map
inline constexpr int kRowParametricPlot = 121;  // parametric curve (x(t), y(t))
inline constexpr int kRowPolarPlot = 122;       // parametric curve in polar form

// Flag bits of a row.
inline constexpr uint32_t kConstraintNeedsDefinedParents = 1u << 0;  // undefined with any parent
inline constexpr uint32_t kConstraintFree = 1u << 1;                 // free object
inline constexpr uint32_t kConstraintParamPosition = 1u << 2;        // position kept as a parameter
inline constexpr uint32_t kConstraintMergeablePoint = 1u << 3;  // merge and split may replace it
inline constexpr uint32_t kConstraintThroughTwoPoints = 1u << 4;
inline constexpr uint32_t kConstraintGraphRoot = 1u << 5;    // iterations, axes, coordinate systems
inline constexpr uint32_t kConstraintValueParent = 1u << 6;  // has a value parent
inline constexpr uint32_t kConstraintShowsObjects = 1u << 7;  // text that shows other objects
inline constexpr uint32_t kConstraintColourFromParent0 = 1u << 8;
inline constexpr uint32_t kConstraintFunction = 1u << 9;
inline constexpr uint32_t kConstraintArcOnCircle = 1u << 13;
inline constexpr uint32_t kConstraintNamedByParents = 1u << 14;
inline constexpr uint32_t kConstraintDeleteCodeMask = 7u << 15;  // three-bit delete code
inline constexpr int kConstraintDeleteCodeShift = 15;
inline constexpr uint32_t kConstraintIterationRule = 1u << 18;
inline constexpr uint32_t kConstraintNeedsSamples = 1u << 19;
inline constexpr uint32_t kConstraintTable = 1u << 20;
inline constexpr uint32_t kConstraintColourFromParent1 = 1u << 21;
inline constexpr uint32_t kConstraintRepeatable = 1u << 22;  // may be repeated on copies
inline constexpr uint32_t kConstraintNotPlacedUnder = 1u << 23;
inline constexpr uint32_t kConstraintPointMap = 1u << 24;  // image under a point-to-point map

// Parent template codes other than genera.
inline constexpr int kTemplateRepeat = 95;    // the next code holds for every later parent
inline constexpr int kTemplateAny = 96;       // any genus
inline constexpr int kTemplateByCount = 97;   // 97 n k: two forms chosen by the parent count
inline constexpr int kTemplateEither = 99;    // 99 a b: genus a or genus b
inline constexpr int kTemplateOpenEnd = 100;  // any further parents

struct ConstraintRow {
    uint16_t storedId;            // the number written to documents
    uint8_t objClass;             // 0 ... 19, or kObjClassImage
    uint8_t genus;                // 0 ... 89, or the derived codes 91 ... 93
    uint8_t dupRule;              // duplicate-match rule, 0 ... 15
    uint16_t distinct;            // distinct-parent rule
    uint16_t parentTemplate;      // 0 ... 61, or kParentTemplateNone
    uint16_t xformVariant;        // XformVariantTable row, or kXformVariantNone
    uint16_t measureKind;         // MeasureKindTable row; 22 none, 23 free calculation
    uint16_t descrItem;           // string group 11 item (<= 150) or chooser code 152 ... 161
    uint16_t csParent;            // 1-based position of the coordinate-system parent; 0 none
    ConstraintComputeFn compute;  // recomputes the object; every row has one
    ConstraintPickleFn pickle;    // the construction's own parameter record, or null
    uint32_t flags;               // kConstraint... bits
    uint16_t sourceParent;        // parent the object is derived from, or kSourceParentNone
    uint16_t refSlots;            // reference slots of a text; kRefSlotsNone, kRefSlotsComputed
    uint16_t undefItem;           // string group 12 item explaining why the object is undefined
    uint16_t incidence;           // bit i: lies on parent i; bit 4 + i: parent i lies on it
    uint8_t relationRule;         // related-objects rule, or kRelationRuleNone
    uint8_t roles[15];  // parent roles, three modes of five positions (the fifth for later)
};

extern const ConstraintRow ConstraintTable[kConstraintCount];
// Stored id to row; kConstraintNoRow for unassigned ids.
extern const std::array<int16_t, kConstraintIdCount> ConstraintIdMap;
// Template i: its codes up to (not including) the terminating zero.
extern const std::span<const uint8_t> ParentTemplateTable[kParentTemplateCount];

// The row of a stored id; kConstraintNoRow for unassigned ids and ids outside 0 ... 127.
int ConstraintRowFromId(int storedId);

// A compute slot for a filler that takes the object only.
template <void (*F)(GObj*)>
void ConstraintComputeObjectOnly(GObj* obj, const ObjRef*) {
    F(obj);
}

// Compute of row 0: a calculation object (class 11) is recomputed through the measurement
// compute in the calculation form (form 4), else its caption is rebuilt; every other free object
// keeps its stored geometry.
void ConstraintComputeFree(GObj* obj, const ObjRef* parents);
// Compute of row 70 (action buttons): does nothing.
void ConstraintComputeNone(GObj* obj, const ObjRef* parents);

// 1 when the count parents satisfy the row's distinct-parent rule. Positions a rule names at or
// past the count are skipped. A row outside 0 ... 122 gives 0.
int ConstraintParentsDistinct(int row, const ObjRef* parents, int count);

// 1 when parents of these genera fit the row's parent template (see constraint.cpp). A mismatch
// writes the diagnostic line. A row outside 0 ... 122 gives 0.
int ConstraintTemplateMatch(int row, std::span<const int> genera);
// The number of parents the row's compute function reads by position, beyond what its template
// demands: a template that repeats its last code admits a list shorter than the construction
// reads (a bisector of two points, an angle measured on two). 0 when the template decides.
int ConstraintParentsNeeded(int row);
// The template test on a parent list of the current arena: its objects' genera in order. 0 also
// when the kernel heap cannot hold their copy.
int ConstraintCheckTemplate(ArenaList parents, int row);

// Where the template test's diagnostic lines go; null restores the default (standard error).
// Returns the previous writer.
using ConstraintDiagnosticFn = void (*)(const char* line);
ConstraintDiagnosticFn ConstraintSetDiagnostic(ConstraintDiagnosticFn fn);

// 1 for the texts that show other objects (rows 87 and 104).
int ConstraintIsDynamicText(int row);

// 1 when following source parents from obj, row by row, reaches other; 0 when a row has no
// source parent, a parent is missing, or the walk runs longer than any sketch can be.
int ConstraintDerivedFrom(GObj* obj, GObj* other);
