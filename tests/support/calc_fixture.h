// Shared helpers of the calculation suites: a sketch with settable units and unit factors and a
// compact notation for key-token runs.
//
// Notation (spaces optional): digits, ".", "(", ")", "+ - * / ^", "~" the unary-minus token
// 0x1005, "x" the variable, "pi", "e", the 13 function names ("sin" or "sin(" is the function
// token, whose "(" it includes), the unit words "rad deg ddeg px cm in", "$i" the value of
// candidate i, "@i(" a call of candidate i, and "#h" any raw token in hexadecimal.
//
//   calctest::CalcSketch sketch(1);              // a sketch measuring angles in degrees
//   calctest::KeyDef def("2x+sin(30)");
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calctoken.h"
#include "tests/support/sketch_snapshot.h"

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

}  // namespace calctest
