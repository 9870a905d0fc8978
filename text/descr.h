// Object descriptions: the markup that names an object the way a geometry book does (a bar over
// AB, a circle sign before c, "točku A"), the argument language of description templates (parents,
// axes, function variables, lists, stored numbers), unit texts of values, and small helpers that
// turn string-table entries into markup.
//
// Every function that parses a template keeps the description nesting depth as it found it, on
// failures too. Trees returned are the caller's; a parent argument, when given, receives the node
// as its last child. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/arena.h"
#include "text/textsvc.h"

struct GObj;
struct MfsNode;
struct MfsParseContext;

// Grammatical cases of genus names (string group 0); -1 for no genus name.
inline constexpr int kDescrNoCase = -1;

// The record a description template's parse context carries (callerData). Callers that hand
// arguments on to DescrArgCallback put such a record first in their own.
struct DescrParseData {
    GObj* obj;   // the described object
    int nested;  // names of other objects are built nested
};

// The style applied to values written into formulas (a font of 1 means the value style slot's).
extern MfsStyle DescrFormulaStyle;

// The nesting depth of descriptions: 0 outside, 1 while a template is parsed, more in nested names.
int DescrNestingDepth();
// Raises the depth for its lifetime; the old depth comes back on every exit.
class DescrDepthScope {
  public:
    explicit DescrDepthScope(int depth);  // sets the depth (0 or less: raises it by one)
    ~DescrDepthScope();
    DescrDepthScope(const DescrDepthScope&) = delete;
    DescrDepthScope& operator=(const DescrDepthScope&) = delete;

  private:
    int saved_;
};

// The name markup of an object: its label decorated by kind (segment bar, line and ray arrows,
// arc, circle and triangle signs, angle sign) and, for form > 0 or an undecorated name with
// form 0, preceded by its genus name in that case and a space. Appended to parent when given.
// Null when out of memory or a template fails.
MfsNode* DescrObjectMarkup(GObj* obj, MfsNode* parent, int form, int nested);
// Raises the label to at least level 2 (as showing it would) and returns a copy of its tree.
MfsNode* DescrLabelCopy(GObj* obj);
// Item functions of lists: the object's name without genus, nested as the depth says or always.
int DescrNameCallback(GObj* obj, MfsNode** out);
int DescrNameNested(GObj* obj, MfsNode** out);

// The argument callback of description templates (the context's callerData is a DescrParseData):
// "R[..]", "I[..]", "@n", "TA", digits, "L", "X"/"Y", "d"/"r", "+", "N". 0, 2 out of memory, 3 a
// syntax error (an unknown argument, or a parent the object does not have).
int DescrArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context);

// Item i of a list into *out; 0 when it cannot be built.
using DescrItemFn = int (*)(void* user, int index, MfsNode** out);
// A row of count items separated by ", " (" i " before the last with finalAnd); past limit items
// ", …" ends it. Null (nothing kept) when an item cannot be built or memory runs out.
MfsNode* DescrListJoin(DescrItemFn item, void* user, int count, int limit, int finalAnd);
// List kind 1 ... 7 of the object's parents or children, each named by name. Null for another
// kind or on failure.
using DescrNameFn = int (*)(GObj* obj, MfsNode** out);
MfsNode* DescrList(GObj* obj, int kind, DescrNameFn name);

// Variable letter n (0 x, 1 y, 2 theta, 3 r) into *out, italic when asked; 0 on failure.
int DescrVariableName(int index, MfsNode** out, int italic);
// The variable letters of a function kind (0 y(x), 1 x(y), 2 r(theta), 3 theta(r)): domain and
// range; false for kind 4 and others.
bool DescrKindVariables(int kind, int* domain, int* range);
// The unit of a value with angle exponent a and distance exponent b in the current sketch's
// units, normalised and appended to parent. Null on failure.
MfsNode* DescrUnitNode(int a, int b, MfsNode* parent);
// The same in the given angle and distance units (negative: the sketch's).
MfsNode* DescrUnitNodeIn(int a, int b, int angleUnit, int distanceUnit, MfsNode* parent);
// name(variable) from two label texts, followed by " = " with equals; appended to parent. False
// when out of memory.
bool DescrFunctionHead(const char16_t* name, const char16_t* variable, int equals, MfsNode* parent,
                       int italic);

// A string-table entry parsed as one markup element (null when it does not parse cleanly).
MfsNode* DescrStyledText(int item, int group);
// A text node holding a string-table entry.
MfsNode* DescrTextNode(int item, int group);
// Wraps the node in a style span of DescrFormulaStyle when that style sets anything; the node
// standing in its place.
MfsNode* DescrApplyValueStyle(MfsNode* node);
// Parses a template in the context, applies the value style and appends the result to parent.
// The parse result (0 or 1 appended; 2 or more nothing).
int DescrParseIntoParent(MfsNode** out, MfsNode* parent, MfsParseContext* context,
                         const char16_t* templ);
// The tree written as UTF-16 markup (choices through their shown alternative, columns as rows
// when asked, style spans without font and size when asked) and read back. Null on failure.
MfsNode* DescrCopyPlain(MfsNode* tree, int columnsAsRows, int withoutFont);
// The tree written as UTF-16 markup with the writer flags and read back, as a page read back
// holds it. Null on failure; the tree is not changed.
MfsNode* DescrReadBack(MfsNode* tree, uint16_t writeFlags);

// --- Construction step descriptions ----------------------------------------------------------

// The record of a step description's parse (callerData of DescrTemplateArgCallback).
struct DescrStepData {
    DescrParseData base;  // the described object
    int step;             // the step number; 0 or less for none
    MfsNode* node;        // the caller's node for "$", moved into place (null once placed)
};
// The argument callback of step descriptions: "#", "$", "&", "*", "=", "^" + letter (and a case),
// anything else DescrArgCallback.
int DescrTemplateArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                             MfsParseContext* context);
// Parses a UTF-16 step template about the object with the nesting depth 1 for the duration (back
// as it was afterwards, failures included). node (may be null) is taken over: placed by "$" or
// freed. The tree, or null when the template does not parse.
MfsNode* DescrParseForObject(GObj* obj, const char16_t* templ, int step, MfsNode* node);
// The name template of a calculation-like object into out (capacity units, terminated): "<%0>"
// for measurements, group 14 items 43, 42, 41 for data functions, functions with their variable
// and other calculations. Returns the length.
int DescrNameTemplate(GObj* obj, char16_t* out, int capacity);
// The step description of the object's construction (group 13, the construction's description
// item), node taken over as in DescrParseForObject.
MfsNode* DescrKindNode(GObj* obj, MfsNode* node);
// Where "^" placeholders are read: GObjDescribeArg, unless a test installs its own. Null restores.
using DescrDescribeArgFn = int (*)(int letter, int form, void* context, int count,
                                   char16_t* destination);
DescrDescribeArgFn DescrDescribeArgOverride(DescrDescribeArgFn fn);
// The plain text of placeholder letter in a grammatical form for the object (at most 512 units,
// read as "^" placeholders are) as a text node; an empty leaf for an empty text. Null when out of
// memory.
MfsNode* DescrPlaceholderText(GObj* obj, char16_t letter, int form);

// An argument "R" or "I" followed by markup (at least three units), as the description templates
// write them: the markup read with the context's callbacks, normalised, and for "I" wrapped by
// DescrWrapNode; appended to parent. The reader's result, or -1 for any other argument.
int DescrMarkupArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                        MfsParseContext* context);

// Wraps the node in an italic style span (S = 2) when the current sketch shows mathematical labels
// in italics, and returns the node now standing in its place: the span, or the node itself when
// the setting is off, there is no current sketch, or the span cannot be made (the node is kept
// upright rather than lost). The span takes the node's place under its parent.
MfsNode* DescrWrapNode(MfsNode* node);

// The markup of a calculation's program with its parent list (names through nameFn, or the
// objects' name markup when null), the variable of forms 0 to 3 shown as variableName, preceded
// by the head name(variable) = when name and variable are given; appended to parent when given.
// Null when out of memory.
struct ExprProgram;
MfsNode* DescrCalcTextNode(const ExprProgram* program, ArenaList parents,
                           const char16_t* variableName, const char16_t* name,
                           const char16_t* variable, MfsNode* parent, DescrNameFn nameFn);

// The text-service entry: the object's name without genus as a new tree.
MfsNode* DescrObjectMarkupBody(GObj* obj);
