// Calculation objects (object class 11): calculations, parameters and functions. A calculation
// owns its key tokens and its program; the program's parent list is the object's parent list, so
// a definition is installed only together with the parents its tokens name. Parameters keep their
// range and step settings in internal units (radians, pixels).
//
// Clones (iteration copies) share their source's program arrays and own no tokens: a clone must be
// freed before its source.
#pragma once

#include <cstddef>

#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "geometry/genus.h"
#include "geometry/slots.h"
#include "kernel/gobj.h"
#include "text/captionobj.h"

struct ExprCompiled;

// The class data of a calculation, parameter or function. Begins like a measurement; the
// expression follows.
struct CalcObject {
    TextObject text;       // header, references, anchor, flags, caption tree, style, position
    CalcCaptionPart part;  // guard, pending bits, value, second tree, units, caption item
    int32_t form;          // 0 y = f(x), 1 x = f(y), 2 r = f(theta), 3 theta = f(r), 4 calculation
    int32_t tokenCount;    // key tokens; 0 for a function defined by data
    CalcToken* tokens;     // the key-token definition, kernel heap, owned
    ExprCompiled* compiled;     // cached compiled program, or null
    int32_t compiledStamp;      // the object's change counter when compiled
    int32_t compiledUndefined;  // the undefined flag of that compilation
    int32_t notation;           // functions: 1 f(x) = ..., 0 y = ...; 0 for calculations
    union {
        ExprProgram program;  // the stored program
        SampledFn samples;    // a function defined by data (construction 101): its cache
    };
    int32_t rangeFlags;  // parameters: bits 0-1 direction, bit 2 discrete steps
    double rangeLow;     // animation range, internal units
    double rangeHigh;
    double speed;             // change per period, internal units
    double time;              // the period in seconds, 0.001 ... 3600
    double keyIncrement;      // keyboard step, internal units, never 0
    int32_t inPlaceEditing;   // a parameter's value may be edited in its caption
    CalcObject* cloneSource;  // a clone: the object whose program it shares; null otherwise
    int32_t liveClones;       // clones sharing this object's program (counted in checked builds)
};

static_assert(offsetof(CalcObject, part) == offsetof(MeasureObject, part));
static_assert(offsetof(CalcObject, text) == 0);

// The creation record of a calculation: the measurement's caption record, then the definition
// and the parameter settings. Installation takes the tokens over.
struct CalcCreationRecord {
    CaptionText caption;  // caption tree, style, position, precision, mode, second tree
    int32_t form;         // 0 ... 4, as CalcObject::form
    int32_t count;        // tokens
    CalcToken* tokens;    // kernel heap, owned until installed
    uint16_t rangeFlags;  // bits 0-1 direction, bit 2 discrete steps
    double rangeLow;      // internal units
    double rangeHigh;
    double speed;
    double time;
    double keyIncrement;
    uint16_t optionBits;  // bit 0 no f(x) notation, bit 1 in-place editing of a parameter
};

// Option bits of the creation record and of the stored trailer.
inline constexpr uint16_t kCalcOptNoNotation = 0x1;
inline constexpr uint16_t kCalcOptInPlace = 0x2;
// The longest definition a stored trailer can count.
inline constexpr int kCalcMaxTokens = 0xFFFF;

// Genera of the class.
inline constexpr int kCalcGenusDistance = kGenusDistanceMeasure;
inline constexpr int kCalcGenusAngle = kGenusAngleMeasure;
inline constexpr int kCalcGenusArea = kGenusAreaMeasure;
inline constexpr int kCalcGenusMeasure = kGenusOtherMeasure;
inline constexpr int kCalcGenusApproxDerivative = kGenusDerivative;
inline constexpr int kCalcGenusNumberParam = kGenusNumberParam;

// Tokens a parameter's value may take when written as keys.
inline constexpr int kCalcParamTokenCapacity = 39;

// The value part of a measurement or calculation; null for other classes.
CalcValuePart* CalcValueOf(GObj* obj);

void CalcComputeFunction(GObj* obj);
int CalcApplyDefinition(GObj* obj, void* data);
void CalcFree(GObj* obj);
GObj* CalcClone(void* context, GObj* obj);
void CalcCopyValue(GObj* source, GObj* copy);
int CalcStoredRecord(PickleContext* ctx);
const TextArgRoutines* CalcComputeDispatch(GObj* obj);
int CalcTextPartTrack(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                      int* cursor);
// The value of a calculation; returns its defined flag.
int CalcComputeValue(GObj* obj, const ObjRef* parents);
// The form of a calculation object (4: calculation or parameter).
int CalcObjForm(GObj* obj);
// 1 when a call may name the object: a function of form 0 to 3 or a function defined by data.
// A calculation or parameter (form 4) and every other object are no functions: the parser
// refuses a call of them, and a call whose callee stopped being a function passes its argument
// through in every evaluator.
int CalcObjIsFunction(GObj* obj);
// The genus of a form-4 calculation from the dimensions of its program.
void CalcGenusFromDims(GObj* obj);
// 1 when the form-4 calculation's program is a bare value: a constant (number, angle or distance),
// optionally negated, or such a constant times a number constant raised to a number constant.
int CalcIsBareValue(GObj* obj);
// Sets the genus from the program's first word (number, distance or angle constant); with relabel,
// force or a changed genus the default range at the precision (-1 the object's own); a precision of
// 0 or more is stored (at most 5).
void CalcSetParamGenus(GObj* obj, int precision, int relabel, int force);
// Stores a parameter's range from values in the sketch's units (see calcobj.cpp for the clamps).
// A NaN among the five values leaves the range unchanged.
void CalcSetRange(int direction, GObj* obj, int discrete, double low, double high, double speed,
                  double time, double keyIncrement);
// Holds a parameter's range read from a stored record (internal units) to the rules of
// CalcSetRange; a NaN among its values gives the default range. A range that keeps the rules stays
// bit for bit; other calculations keep theirs as stored.
void CalcHoldStoredRange(GObj* obj);
// Reads a parameter's range, in the sketch's units unless raw.
void CalcGetRange(GObj* obj, double* time, double* low, double* high, double* speed,
                  double* keyIncrement, int* continuous, int* direction, int raw);
// The default range of a parameter; precision -1 gives a key increment of 1.
void CalcDefaultRange(GObj* obj, int precision);
// 1 when a parameter's settings go beyond the older stored record ({form, count, tokens}): its
// range, direction, speed, period or key increment differ from the default range a reader gives
// back, or its value may be edited in its caption.
int CalcSettingsBeyondOlderRecord(GObj* obj);
// The step command: adds (direction > 0) or subtracts each selected parameter's key increment and
// updates its dependents. Steps repeated on one sketch, with its structure and selection unchanged
// and no undo or redo between them, in one direction and within 750 ms of each other make one undo
// step.
void CalcStepValue(int direction);
// A new number parameter holding the value, with its default range, its creation recorded for
// undo unless recordUndo is 0; null on failure.
GObj* CalcNewNumberObject(double value, int recordUndo = 1);
// Trailer of the stored record: layouts of the current and the previous format.
inline constexpr uint32_t kCalcTrailerTag = 0x907;
inline constexpr int kCalcTrailerHeader = 48;  // header bytes after tag and trailer length
// Writes the current trailer (60 + 2 * count bytes) of the record into out; returns the bytes
// written, or 0 when out is too small.
size_t CalcTrailerWrite(const CalcCreationRecord* rec, uint8_t* out, size_t capacity);
// Reads a current trailer into rec (tokens newly allocated on the kernel heap, owned by rec).
// fromDocument: a trailer of a document (forms above 4 refused, 0x1005 read as 0x1001).
// 0, 4 a longer header (warning), 12 a form out of range, 39 a bad trailer, 100 out of memory;
// rec's tokens are untouched on failure.
int CalcTrailerRead(const uint8_t* in, size_t length, int fromDocument, CalcCreationRecord* rec);
// The previous format: {u16 form, u16 count} and the tokens. Write: bytes written, 0 when out is
// too small, or -13 for a form above 5. Read: 0, 39 (also for a form above 4) or 100.
long CalcTrailerWriteOld(const CalcCreationRecord* rec, uint8_t* out, size_t capacity);
int CalcTrailerReadOld(const uint8_t* in, size_t length, CalcCreationRecord* rec);
// Rebuilds the caption markup of a calculation or function and lays it out.
void CalcRebuildCaption(GObj* obj);
// True while the caption of a calculation or function is being rebuilt: until the rebuild
// returns, the object holds the caption it replaces.
bool CalcCaptionRebuilding(GObj* obj);
// The numeric value of a value object (a measurement, class 7, or a calculation or parameter,
// class 11): 1 with the value when it has one, else 0 (other classes too).
int CalcObjValue(GObj* obj, double* value);
// 1 when the object is a calculation of the same form, token count and tokens as the record.
int CalcDefinitionEqualsImpl(GObj* obj, const void* record);
// The definition as text: a function's name part, " = " and its tokens as the calculator shows
// them (parents by label). With a buffer it returns the characters written, at most capacity - 1,
// always terminated when capacity >= 1; without one the full length.
int CalcDefinitionTextImpl(GObj* obj, char16_t* buffer, int capacity);
// 1 when the genus descends from a parameter genus.
int CalcIsParameterImpl(GObj* obj);
// Sets a parameter's value (see calcobj.cpp); 1, or 0 with nothing changed.
int CalcSetParamValueImpl(GObj* obj, int undoable, double value);
// The data the parameter dialog (dialog kind 11) exchanges: the dialog shows and edits value, name,
// unit kind and precision; the title and the initial focus are set by the caller.
struct ParameterCommandRecord {
    double value;             // in the sketch's units
    char16_t name[256];       // terminated
    int32_t unitKind;         // 0 none, 1 angle, 2 distance
    char16_t title[64];       // terminated
    char16_t expression[64];  // the value as the user typed it, kept by the value field
    int32_t initialFocus;     // 1 the name field, else the value field
    int32_t showUnits;        // bit 0: the unit choice is shown
    int32_t precision;        // decimals of the value, 0 ... 5
};
inline constexpr int kParameterDialogKind = 11;

// The parameter prompt. With no object a new parameter: *genus (64, 65 or 66) gives the kind shown
// and the name buffer the name; on OK def receives the value as tokens (kernel heap, its old
// tokens freed), *genus the chosen kind and the buffer the name. With an object: a changed name
// relabels it, a raised precision is kept, a changed value or kind is set as one undoable change.
// 1 on OK, 0 on Cancel or when nothing could be set.
int CalcEditValueDialogImpl(CalcKeyDef* def, GObj* obj, int* genus, char16_t* name, int capacity);

// A new definition of the form: the single digit 0, no options, the caption record of a
// calculation (form 4) or a function, showing the described name. 1, or 0 when out of memory
// (nothing held).
int CalcInitDefinition(int form, CalcCreationRecord* rec);
// In-place editing of a parameter's value: the value as a one-node text at the object's
// precision (null when out of memory); and the edited text read back as a number, set as one
// undoable change when it differs. The edited tree is freed; 1 set, -1 the text is no number.
MfsNode* CalcParamEditText(GObj* obj);
int CalcParamFromEditText(GObj* obj, MfsNode* edited);
