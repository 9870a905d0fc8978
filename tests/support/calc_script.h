// Scripts against a calculator editing run, over a real off-screen port with the private fonts:
// the same lines a window test states through the calculator dialog.
//
//   calctest::CalcScript s(&port, style, &clock);
//   s.Begin("", kCalcFormCalculation, {a});
//   s.Run("put sin\n put 3\n expect tokens sin 3\n expect keys 111111111\n"
//         "key left shift\n expect sel 1 2\n type s\n tick 250\n expect preview ...");
//
// Lines: "put NOTATION" (tokens in the calc_fixture notation), "key NAME [shift]" (left, right,
// up, down, backspace, delete, home, end, all), "type TEXT" (UTF-8; "\t" is Tab), "tick MS" (the
// fake clock advances, then the timer tick), "draw", "press X Y [shift]", "drag X Y", "release
// [X Y]", "menu KIND pick N" (the N-th item that is not a separator), "expect tokens NOTATION",
// "expect sel START END", "expect keys DIGITS" (the nine key states), "expect preview TEXT" (the
// plain text of the preview; "none" for no preview), "expect beeps N". A failing expectation is a
// test failure naming its line.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calctoken.h"
#include "kernel/arena.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

class FakeClock;
struct DrawPort;
struct GObj;

namespace calctest {

// The tokens of the open run.
std::vector<CalcToken> RunTokens();

class CalcScript {
  public:
    // The area is where the run lays its tokens out on the port.
    CalcScript(DrawPort* port, const MfsStyle& style, FakeClock* clock,
               Rect16 area = Rect16{0, 0, 199, 59});
    ~CalcScript();
    CalcScript(const CalcScript&) = delete;
    CalcScript& operator=(const CalcScript&) = delete;

    // Opens the run (ends any open one); false when it could not be opened.
    bool Begin(std::string_view notation, int form, std::initializer_list<GObj*> parents = {},
               const char16_t* name = u"", int functionNotation = 1);
    // Runs the lines; false at the first line it cannot read.
    bool Run(std::string_view script);
    // The preview's plain text, "none" without one.
    std::string Preview();
    MfsRenderContext* rc() { return &rc_; }
    ArenaList parents() const { return parents_; }

  private:
    bool line(std::string_view text);
    DrawPort* port_;
    MfsRenderContext rc_;
    FakeClock* clock_;
    Rect16 area_;
    ArenaList parents_ = 0;
    long beeps0_ = 0;
};

}  // namespace calctest
