// The class data that follows each object record of an older document, and the conversions of
// old texts, text styles and label directions into current ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/table.h"
#include "text/textsvc.h"

struct GObj;
struct OldDocState;

// The old measurement kinds: the construction row each names, and a flag the reader keeps.
struct OldDocMeasureKind {
    uint8_t row;
    uint8_t flag;
};
inline constexpr int kOldMeasureKindCount = 21;
inline constexpr OldDocMeasureKind kOldMeasureKinds[kOldMeasureKindCount] = {
    {43, 0}, {44, 1}, {46, 0}, {47, 0}, {48, 0}, {50, 0}, {51, 4},
    {52, 4}, {53, 0}, {54, 0}, {45, 1}, {55, 0}, {56, 0}, {55, 0},
    {51, 0}, {52, 0}, {57, 0}, {58, 0}, {59, 0}, {51, 0}, {52, 0}};
static_assert(sizeof kOldMeasureKinds / sizeof kOldMeasureKinds[0] == kOldMeasureKindCount);

// The old button actions (0 move, 1 show, 2 hide, 3 animate, 4 presentation, 5 and 6 with no
// equivalent) as the current action types; kOldButtonNone for none.
inline constexpr int kOldButtonActionCount = 7;
inline constexpr int kOldButtonNone = 10;
inline constexpr uint8_t kOldButtonActions[kOldButtonActionCount] = {3, 1, 0, 2, 7, 10, 10};
static_assert(sizeof kOldButtonActions == kOldButtonActionCount);

// One animated object of an old animate button: the object's and its path's record numbers and
// the motion record made from the stored speed index and direction.
struct OldDocMotionEntry {
    uint32_t object;
    uint32_t path;
    uint32_t record[8];
};

// A button's data: the current action and its options; the objects that move, for animate
// buttons.
struct OldDocButton {
    int action;      // kBtn..., -1 for an object that is no button
    uint16_t flags;  // the button's options by action
    int16_t value;
    std::vector<OldDocMotionEntry> motions;
};

// What a class data reader hands back to object creation.
struct OldDocClassResult {
    int rowOverride;     // -1, or the construction row the data chose (straight kinds)
    int hasPosition;     // 1: (x, y) is the point's stored position
    double x, y;         //
    int hasLabelOffset;  // 1: the label's offset from its anchor
    int16_t labelX, labelY;
    int hasLabelAngle;  // 1: labelAngle is the label's direction in radians
    double labelAngle;
    int objClass;  // -1, or the class the data chose (a calculation, a circle interior)
    // The creation record of the text-bearing classes (texts, measurements, calculations): the
    // caption part for texts and measurements, all of it for calculations. Owned until handed to
    // object creation; OldDocReleaseClassData frees what was not handed over.
    int hasCreation;
    CalcCreationRecord creation;
    std::u16string name;           // a measurement's name, shown by its caption
    std::vector<uint16_t> tokens;  // a calculation's old tokens, translated with its parents
    int warning;                   // a result to merge when the object is made (4)
    // A table's creation record: its cells are owned until the table takes them;
    // OldDocReleaseClassData frees them otherwise.
    int hasTable;
    TableCreation table;
    // An object the reader made or found itself (coordinate systems and their axes): the caller
    // only finishes it. parentsRead: the reader has read the entry's parent numbers too.
    GObj* made;
    int parentsRead;
    int samples;  // a locus's sample count
    OldDocButton button;
};

// Reads the class data of an object of the translated class (record: the little-endian record of
// kOldRecordSize bytes). 0; 12 when the data cannot be translated (the caller then passes over
// the parent numbers); kOldDocNoReader when the class has no reader (the caller skips the entry
// by its length); 25, 39 and above for damaged data.
inline constexpr int kOldDocNoReader = -1;
int OldDocReadClassData(OldDocState* state, int objClass, int oldClass, int row,
                        const uint8_t* record, OldDocClassResult* out);

// The record's parent numbers as objects (the empty number passed over): 0, 12 when one of them
// was left out (null in the list), 39 for a number beyond the records read.
int OldDocReadParents(OldDocState* state, int count, std::vector<GObj*>* out);

// The stored values of a transformation of construction row `row` from the record's two numbers,
// in the order and form of its variant: an angle as (-sin, cos, the angle in the sketch's unit,
// that unit), where row 25's two numbers are a vector whose length is then the distance; a ratio
// as the first number; distances (the first number, the second) in pixels of this machine with
// their value in the sketch's unit and the unit. 0 (nothing for a row without stored values), or
// 12 for a number that is not finite, a vector of length 0, or values of another kind.
int OldDocXformValues(const OldDocState* state, int row, float first, float second,
                      std::vector<double>* out);

// Frees the creation record a reader made and that no object took.
void OldDocReleaseClassData(OldDocClassResult* out);

// The text style of a record: eleven attributes 1 but the font (the old number), the size (the
// stored one big-endian, (96 x size + 36) div 72 little-endian, 12 outside 8 ... 127), weight,
// slant and underline 2 by style flag bits 0, 1 and 2, and the last attribute 0.
MfsStyle OldDocTextStyle(const uint8_t* record, int bigEndian);
// The current text flags of the old style flags.
uint32_t OldDocStyleFlags(uint32_t oldFlags);
// The direction of a label stored as (x, y): atan(-y / |x|), pi minus that for x < 0, plus 2 pi
// when negative; 0 for x = 0 and y = 0.
double OldDocLabelDirection(double x, double y);
// A narrow text of the document's encoding as a new zero-terminated UTF-16 kernel block (null for
// an empty text or no memory; *noMemory then tells them apart).
char16_t* OldDocNewText(const OldDocState* state, const char* text, int length, int* noMemory);

// Translates the old expression tokens of a calculation into calculator keys, appended to keys:
// integer constants as their digits, parent references (-100 - n) as 0x6000 | n, floating
// constants (-24 plain, -25 angle, -26 distance, each followed by the float's high and low words)
// printed with 7 significant digits and re-keyed with their unit key, unit codes (-28), the
// coordinates of a parent point (-301, -302) and the operators of the old table. parents: the
// object's parents in record order. The largest result: 12 for a token without a translation or a
// non-finite constant, 39 for 41 tokens or more, a token cut short, or a coordinate without a
// coordinate system or of a point without exactly two parents.
int OldDocTranslateExpr(const OldDocState* state, const uint16_t* tokens, int count,
                        std::vector<GObj*>* parents, std::vector<uint16_t>* keys);
