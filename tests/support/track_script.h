// The scripted-event harness of the tracking tests: a document with one sketch (current, front,
// its document's front page, window (0, 0, 240, 160) unless given), a fake clock, recording
// shell, dialog, text and calculation records with scriptable answers (the text record's label
// entries record and run the real label code, the label drag excepted), a fixed random seed, a
// pick tolerance and the default palette with tool 1 current. Scripts drive the sketch view's
// entry points in client coordinates; after every command a checker verifies what must always
// hold (the sketch's and the undo history's invariants, the tracking state, the band overlay and
// nothing else on the overlay stack), and a failure names the script line and shows the dump.
//
//   TrackHarness h;
//   GObj* a = geomtest::FreePoint(50, 50);
//   EXPECT_EQ(h.Run("click 50 50; expect selection #1"), "");
//
// Script: UTF-8, one command per line or separated by ";", "#" starts a comment. Verbs:
//   tool <id> | move x y [mods] | down x y [mods] | up | dbl | click x y [mods] |
//   drag x0 y0 x1 y1 [steps n] [mods] | leave | abort | tick [n] | wait ms | idle |
//   button down|up|pending | select #a #b ...|none | undo | redo |
//   answer ok|cancel|yes|no|"text" | tolerance n | dump | paint <name> | xform n |
//   key <code>|<name> [shift] | held <arrows>|none [ms] | type <char>|"c" | menu <row> |
//   expect state n | cursor n | prompt n|none | status "..." | activity 0x.. | alert n|none |
//          beeps n | objects n | undo n | selection #a ...|none | at #n x y | defined #n 0|1 |
//          hidden #n v | window x y | menu <row> "text" enabled form | xform n "name"
// Modifier words: shift (0x23), alt (0x10), right (0x04), open (0x08).
// A quoted "answer" feeds the name dialogs (UiAskName, UiAskTransformName); with none left they
// are cancelled. "tool 14" with a current custom tool chooses that tool again, as the palette's
// custom-tool button does.
//
// While a press is in progress (after "down" and before "up"), "tool", "select", "undo" and "redo"
// are refused with a beep and change nothing, as the program takes none of them then.
//
// "tick" advances the clock 33 ms and runs the due idle tasks; then, as the shell's idle pass
// does, the pointer's last position is fed again when the sketch's motion counter moved (not after
// "leave").
//
// Keys: "key" runs KeyNavDispatch with a KernelKeyCode, by number or by name (escape, left,
// right, up, down, backspace, delete, enter, tab, home, end, pageup, pagedown); "type" runs
// KeyNavTypeText with one character. "held" scripts the arrow keys the nudge loop reads
// (UiArrowKeyDelta): the named arrows (left, right, up, down) are held for ms milliseconds of the
// harness clock, after the entries queued before them; without ms until the next "held". The
// first entry starts at the "held" command; "held none" releases every arrow and clears the
// queue. Arrows still held 60 s after the queue began count as released (a failure).
//
// Menus: the harness adds one item per row it names (MenuAddItem), as the shell does. "menu"
// runs the row as the shell's command keys do: the front sketch current, the activities ended but
// motions, editing and balloons, the pending menu updates run, the item recomputed, and executed
// when enabled and allowed now, else a beep. "expect menu" compares the item after the pending
// updates: its text as shown (MenuItemText), its enabled flag and its form.
//
// "xform n" runs entry n of the Transform menu's custom-transformation section as the shell's
// command does (the front sketch current, the activities ended as for "menu"; a beep when there is
// no such entry); "expect xform n" compares the entry's name.
//
// "paint <name>" paints the whole window through an off-screen view of the window's size (made at
// the first paint, after the shell fake; GDI+ must be started and drawing set up, as a painting
// fixture does) and writes the back buffer as <name>.png to the test output folder; the pixels
// are kept for probes (Painted).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/idletask.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "plat/gdi_host.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"

struct DocRecord;
struct KeyNavServices;
struct GObj;
struct SketchRecord;
class HeadlessView;

class TrackHarness {
  public:
    explicit TrackHarness(Rect16 window = {0, 0, 240, 160});
    ~TrackHarness();
    TrackHarness(const TrackHarness&) = delete;
    TrackHarness& operator=(const TrackHarness&) = delete;

    // Runs the script: "" when every command ran and every check held, else the first failure
    // with its line number and the dump.
    std::string Run(const std::string& script);
    // One line per object in list order, then the selection, the undo history and the tracking.
    std::string Dump();
    // Object #n (1-based, in the order first seen in the sketch list), or null.
    GObj* Obj(int n);
    // Names the objects added to the sketch list since the last look.
    void NameNewObjects();

    SketchRecord* sketch() const { return sketch_; }
    FakeClock& clock() { return clock_; }
    // The record fakes; tests may replace single fields.
    TextServicesGuard& text() { return text_; }
    CalcServicesGuard& calc() { return calc_; }
    ShellServicesGuard& shell() { return shell_; }
    DialogServicesGuard& dialogs() { return dialogs_; }
    // The text last shown on the status line (through the status task), and the texts of the
    // error dialogs shown.
    const std::u16string& statusShown() const { return statusShown_; }
    const std::vector<std::u16string>& alertsShown() const { return alerts_; }
    // Runs after every command, its message a failure ("" passes).
    std::function<std::string()> extraCheck;

    // A painted window: its pixels (RGB24 rows) and the path of its PNG file.
    struct Painting {
        int width = 0, height = 0, stride = 0;
        std::vector<uint8_t> bytes;
        std::string path;
        plat::PixelView View() const;
    };
    // The painting of that name, or null.
    const Painting* Painted(const std::string& name) const;

  private:
    std::string command(const std::vector<std::string>& words, const std::string& line);
    std::string expect(const std::vector<std::string>& words);
    std::string check(const std::string& verb);
    Point16 client(int x, int y) const;
    // The row's item, added on first use (-1 when none can be added).
    int menuItem(int row);
    int arrowsHeld(int* dx, int* dy);

    FakeClock clock_;
    TextServicesGuard text_;
    CalcServicesGuard calc_;
    ShellServicesGuard shell_;
    DialogServicesGuard dialogs_;
    // The pointer's primary button as the harness's shell reports it: held, and whether its
    // release has been made (a release waiting to be handled reads as up).
    bool buttonHeld_ = false;
    bool buttonReleased_ = false;
    DocRecord* doc_ = nullptr;
    SketchRecord* sketch_ = nullptr;
    std::vector<ObjRef> names_;
    int savedTolerance_ = 0;
    int savedDeselects_ = 0;
    int savedReserves_ = 0;
    int lastModifiers_ = 0;
    Point16 lastPoint_ = {0, 0};
    IdleTask statusTask_ = {};
    std::u16string statusShown_;
    std::vector<std::u16string> alerts_;
    std::deque<int> answers_;
    std::deque<std::u16string> textAnswers_;
    void* savedLayout_ = nullptr;
    std::map<std::string, Painting> paintings_;
    std::unique_ptr<HeadlessView> view_;  // made at the first paint
    const KeyNavServices* savedKeys_ = nullptr;
    std::map<int, int> menuItems_;  // row -> item
    // The "held" queue: arrow bits (1 left, 2 right, 4 up, 8 down) and milliseconds (-1: open).
    std::vector<std::pair<int, long>> held_;
    int64_t heldStart_ = 0;
    bool heldRanOut_ = false;
    // The shell's idle feed: whether the pointer left the window, and the motion counter it saw.
    bool pointerOut_ = false;
    uint32_t fedMotion_ = 0;

    friend struct TrackHarnessAccess;
};
