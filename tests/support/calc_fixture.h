// Shared helpers of the calculation suites: a sketch with settable units and unit factors, a
// compact notation for key-token runs, and value objects, calculations and functions made
// through the kernel from that notation.
//
// Notation (spaces optional): digits, ".", "(", ")", "+ - * / ^", "~" the unary-minus token
// 0x1005, "x" the variable, "pi", "e", the 13 function names ("sin" or "sin(" is the function
// token, whose "(" it includes), the unit words "rad deg ddeg px cm in", "$i" the value of
// candidate i, "@i(" a call of candidate i, and "#h" any raw token in hexadecimal.
//
//   calctest::CalcSketch sketch(1);              // a sketch measuring angles in degrees
//   GObj* a = calctest::MakeParameter(3);
//   GObj* f = calctest::MakeFunction("x^2+$0", {a});
//   GObj* c = calctest::MakeCalculation("@0(2)", {f});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "tests/support/sketch_snapshot.h"

struct MfsNode;

namespace calctest {

// The 96-dpi pixel sizes of a centimetre and an inch.
inline constexpr double kPixelsPerCm = 37.79527559055118;
inline constexpr double kPixelsPerInch = 96.0;

// A current sketch with the given units; the unit factors are set to the 96-dpi values.
class CalcSketch : public ScopedSketch {
  public:
    explicit CalcSketch(int angleUnit = 0, int distanceUnit = 0);
    void SetUnits(int angleUnit, int distanceUnit);
};

// The tokens of a notation; fails the test on a word it does not know.
std::vector<CalcToken> Toks(std::string_view notation);
// The notation of a token run (the inverse of Toks), for messages.
std::string Show(std::span<const CalcToken> tokens);

// The words of a program, space-separated: numbers by value ("x" for the variable of forms 0 to
// 3), angle and distance constants as "a<value>" and "d<value>", "$i" and "@i" for parent values
// and calls, "+ - * / ^ neg group" and the function names.
std::string ShowProgram(const ExprProgram& program, int form = kCalcFormCalculation);

// A key-token definition holding a kernel-heap copy of its tokens, freed at the end of scope.
class KeyDef {
  public:
    explicit KeyDef(std::string_view notation, int form = kCalcFormCalculation);
    explicit KeyDef(const std::vector<CalcToken>& tokens, int form = kCalcFormCalculation);
    ~KeyDef();
    KeyDef(const KeyDef&) = delete;
    KeyDef& operator=(const KeyDef&) = delete;
    CalcKeyDef* get() { return &def_; }
    CalcKeyDef& def() { return def_; }
    std::vector<CalcToken> tokens() const { return {def_.tokens, def_.tokens + def_.count}; }
    // Takes the token array away (the caller frees it).
    CalcToken* release();

  private:
    CalcKeyDef def_;
};

// An ArenaList of the objects' handles (0 for an empty list); the caller frees it.
ArenaList Candidates(std::initializer_list<GObj*> objects);

// An object of the construction, object class and genus over the parents list (which it takes
// over), data its construction record (null: none); the test fails when none is made.
GObj* MakeObject(int constraint, int objClass, int genus, ArenaList parents, void* data = nullptr);

// A free parameter (class 11, form 4) of the genus, with its value and defined flags set
// directly and an empty program.
GObj* MakeParameter(double value, int defined = 1, int genus = 64);
// A parameter of the value whose caption shows its name and value, the value editable in place,
// placed at the sketch point (x, y) and laid out; the views repaint it.
GObj* MakeInPlaceParameter(double value, int16_t x, int16_t y);
// A measurement object of the construction (without parents) with its value set directly
// (defined).
GObj* MakeMeasurement(int construction, double value);
// A measurement of the construction over its parents (the objects it measures), as a command
// makes one; its value is not computed.
GObj* MakeMeasurementOf(int construction, std::initializer_list<GObj*> parents);
// A calculation (construction 56) or function (construction 85, form 0 ... 3) parsed from the
// notation over the candidates, with program, tokens and parents installed; the object's value
// is not computed; without parents it is a free object (construction 0). Null when the parse fails
// (error code in *error when given).
GObj* MakeCalculation(std::string_view notation, std::initializer_list<GObj*> candidates,
                      int* error = nullptr);
GObj* MakeFunction(std::string_view notation, std::initializer_list<GObj*> candidates, int form = 0,
                   int* error = nullptr);
// A calculation (construction 56, form 4) over the candidates made as the calculator command
// makes one: from a creation record whose caption has the mode (3 its name, 0 its formula, which
// names its parents), computed; a bare value becomes a parameter. Null when the notation does not
// parse or creation fails.
GObj* MakeCaptionedCalculation(std::string_view notation, std::initializer_list<GObj*> candidates,
                               int captionMode);
// A function y = f(x) (construction 85, form 0) of the notation made as the calculator command
// makes one, its caption showing its name.
GObj* MakeCaptionedFunction(std::string_view notation, std::initializer_list<GObj*> candidates);
// A function defined by data (construction 101): no tokens.
GObj* MakeDataFunction();

// A caption tree's plain text, choices as shown; "null" for no tree.
std::string CaptionPlainText(MfsNode* tree);

inline CalcObject* AsCalc(GObj* obj) {
    return reinterpret_cast<CalcObject*>(obj);
}
// The handles of the object's parent list, read in place.
std::span<const ObjRef> ParentsOf(GObj* obj);
// Evaluates a calculation's program over its parents; false when undefined.
bool EvalCalc(GObj* calc, double* out);

}  // namespace calctest
