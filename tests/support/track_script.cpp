// The scripted-event harness; see track_script.h.
#include "tests/support/track_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "docfile/prefs.h"
#include "draw/offscreen_view.h"
#include "geometry/circleobj.h"
#include "geometry/customxform.h"
#include "geometry/geom.h"
#include "geometry/marker.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "plat/textconv.h"
#include "tests/support/plat_probes.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "text/balloon.h"
#include "text/txtedit.h"
#include "tools/activity.h"
#include "tools/keynav.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/tooluse.h"
#include "tools/track.h"

namespace {

// Drives the tracking code from a text script. Run splits the script into commands, command()
// turns each into mouse, key, menu or clock calls, and check() then tests the sketch, the undo
// history, the tracking state and the overlay stack. The first failure ends the run and comes back
// with its line number and a Dump of the state. The service functions installed by the constructor
// reach the harness through the active pointer, so one harness can live at a time; the destructor
// takes things down in order of dependence and restores the saved preferences.
constexpr uint32_t kSeed = 0x2F6E2B1;
constexpr int kTickMs = 33;
// The smallest int16_t value. The leave command sends it as it is, without the window offset that
// client() adds, because a negative offset would make it overflow.
constexpr int16_t kLeaveCoordinate = -32768;

TrackHarness* active = nullptr;

// The overlay on top of the stack, or null: a probe pushed on it finds it below.
const Overlay* overlayTop() {
    // The probe is a local, so it must come off the stack before the return; otherwise the overlay
    // list would point into a dead frame.
    Overlay probe = {};
    OverlayPush(&probe, [](Overlay*, const Rect16*, DrawPort*) {});
    const Overlay* top = probe.next;
    OverlayRemove(&probe);
    return top;
}

// An address with no object behind it, handed to DocCreate as a non-null document. The code here
// does not read through it.
CDVNAppDoc* const kShellDoc = reinterpret_cast<CDVNAppDoc*>(0x5000);

// Decodes valid UTF-8 by its lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
// otherwise four. For the bytes C3 A9 the lead leaves 0x03 and the second byte 0x29, so the result
// is (0x03 << 6) | 0x29 = 0xE9.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t c = uint8_t(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Serves the texts of failure messages; the comparisons themselves are made on the UTF-16 strings.
// The unit 0xE9 takes the two-byte branch and gives C3 A9.
std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t u : s) {
        const uint32_t c = u;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Splits a command into words; a quoted text is one word, kept with its quotes.
std::vector<std::string> words(const std::string& cmd) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < cmd.size()) {
        while (i < cmd.size() && std::isspace(uint8_t(cmd[i]))) ++i;
        if (i >= cmd.size()) break;
        size_t j = i;
        if (cmd[i] == '"') {
            // The search starts behind the opening quote, and an unclosed text runs to the end of
            // the command. There is no escape, so a text cannot contain a quote. Keeping the
            // quotes lets isQuoted tell the text "none" from the word none.
            j = cmd.find('"', i + 1);
            j = j == std::string::npos ? cmd.size() : j + 1;
        } else {
            while (j < cmd.size() && !std::isspace(uint8_t(cmd[j]))) ++j;
        }
        out.push_back(cmd.substr(i, j - i));
        i = j;
    }
    return out;
}

// The commands of a script with their line numbers: lines, then ";" outside quotes, "#"
// comments dropped ("#" and a digit is an object name).
std::vector<std::pair<int, std::string>> commands(const std::string& script) {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream in(script);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string cur;
        // The quote state starts afresh on each line, so a text cannot span two lines.
        bool quoted = false;
        for (size_t k = 0; k < line.size(); ++k) {
            const char c = line[k];
            if (c == '"') quoted = !quoted;
            // "#" followed by a digit names an object; otherwise it starts a comment.
            if (!quoted && c == '#' && !(k + 1 < line.size() && std::isdigit(uint8_t(line[k + 1]))))
                break;
            if (!quoted && c == ';') {
                // Commands that share a line also share its number in failure messages.
                out.push_back({number, cur});
                cur.clear();
                continue;
            }
            cur += c;
        }
        out.push_back({number, cur});
    }
    // Blank lines, comment lines and the empty pieces around semicolons were pushed like the rest.
    // Dropping them here guarantees at least one word per command, which Run and command() rely on
    // when they read w[0].
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const auto& c) { return words(c.second).empty(); }),
              out.end());
    return out;
}

// Base 0 accepts 0x1e as well as 30 and reads a leading zero as octal, so 010 is 8. The whole word
// must be a number: 12px gives false, although *v has been written by then.
bool toInt(const std::string& s, long* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtol(s.c_str(), &end, 0);
    return *end == 0;
}

std::string fmt2(double v) {
    char b[64];
    // Small values of either sign become a plain zero first, so that -0.001 prints as 0.00 and not
    // as -0.00, and dumps do not differ by rounding noise.
    std::snprintf(b, sizeof b, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return b;
}

bool isQuoted(const std::string& w) {
    return w.size() >= 2 && w.front() == '"' && w.back() == '"';
}

}  // namespace

// The functions put into the service records have no harness argument, so they come through here
// to reach the harness's members. Except for the status task, which tests active itself, they need
// it to be set.
struct TrackHarnessAccess {
    static int Arrows(int* dx, int* dy) { return active->arrowsHeld(dx, dy); }
    static void SetStatus(std::u16string s) { active->statusShown_ = std::move(s); }
    static IdleTask* Task() { return &active->statusTask_; }
    // The button has two flags. buttonHeld_ follows the script's presses; "button pending" sets
    // buttonReleased_, which makes ButtonDown report 0 while buttonHeld_ stays set. Each press or
    // release clears the second flag, so a pending release lasts until the next one.
    static void SetButton(bool held) {
        active->buttonHeld_ = held;
        active->buttonReleased_ = false;
    }
    static int ButtonDown() { return active->buttonHeld_ && !active->buttonReleased_ ? 1 : 0; }
    static void Alert(const char16_t* text) { active->alerts_.push_back(text ? text : u""); }
    static int Answer() {
        // With nothing queued a message box gets 1, the same value as "answer ok", so a script
        // that refuses nothing need not queue answers. A name dialog is the other way round:
        // without a queued text it is cancelled.
        if (active->answers_.empty()) return 1;
        const int a = active->answers_.front();
        active->answers_.pop_front();
        return a;
    }
    // The next scripted text into the name dialog's buffer: 1; none left: Cancel (0).
    static int AnswerText(char16_t* buffer, int capacity) {
        ServiceLog().Record("UiAskName", {ToFakeArg(static_cast<const char16_t*>(buffer))});
        // In both cases the buffer is left as it was. With no room in the buffer a queued text
        // also stays for the next call.
        if (active->textAnswers_.empty() || capacity <= 0) return 0;
        const std::u16string text = active->textAnswers_.front();
        active->textAnswers_.pop_front();
        // One unit is kept for the terminator: with a capacity of 4 the text "abcdef" arrives as
        // "abc".
        const size_t n = std::min(text.size(), size_t(capacity - 1));
        std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), buffer);
        buffer[n] = 0;
        return 1;
    }
};

namespace {

// The key services with the arrows the script holds.
KeyNavServices scriptedKeys;

// Activities a menu command leaves running: motions, paused motions, text editing, balloons.
constexpr uint32_t kMenuKeepsActivities = 0x1e;
// Fake-clock time from the start of the held queue after which arrowsHeld gives up. A loop that
// advances the clock while it waits for the arrows to be released would otherwise not end when the
// script leaves them held.
constexpr long kHeldLimitMs = 60000;

// A text-service entry that records its call and runs the real body: the harness's label entries,
// so the labels the tracking shows, toggles and frees are real records.
template <FakeName Name, auto Field, typename Fn>
struct RealEntry;
// This specialisation takes the signature apart, so that Call has exactly the type of the record's
// field. The real body is looked up in TextServicesDefault() and not in the patched record, which
// would lead Call back to itself.
template <FakeName Name, auto Field, typename R, typename... A>
struct RealEntry<Name, Field, R (*)(A...)> {
    static R Call(A... a) {
        ServiceLog().Record(Name.s, {ToFakeArg(a)...});
        return (TextServicesDefault()->*Field)(a...);
    }
};
// One name gives the log text, the member pointer and, through decltype, the function type, so the
// three cannot drift apart.
#define DV_REAL_TEXT(record, Field) \
    (record).Field = RealEntry<#Field, &TextServices::Field, decltype(TextServices::Field)>::Call

// The label entries of the text record, real; the label drag stays a recording (tests script
// its answers).
void realLabels(TextServices& r) {
    DV_REAL_TEXT(r, LabelAutoName);
    DV_REAL_TEXT(r, LabelAutoShowPoint);
    DV_REAL_TEXT(r, LabelBuild);
    DV_REAL_TEXT(r, LabelComputeAnchor);
    DV_REAL_TEXT(r, LabelDescribe);
    DV_REAL_TEXT(r, LabelGetNameAndText);
    DV_REAL_TEXT(r, LabelGetRect);
    DV_REAL_TEXT(r, LabelGetText);
    DV_REAL_TEXT(r, LabelInitObject);
    DV_REAL_TEXT(r, LabelInvalidate);
    DV_REAL_TEXT(r, LabelIsShown);
    DV_REAL_TEXT(r, LabelLoadAlphabets);
    DV_REAL_TEXT(r, LabelPaint);
    DV_REAL_TEXT(r, LabelPropagateChange);
    DV_REAL_TEXT(r, LabelTextFree);
    DV_REAL_TEXT(r, LabelPickle);
    DV_REAL_TEXT(r, LabelCounterPickle);
    DV_REAL_TEXT(r, MfsFreeTree);  // frees the label trees
}
#undef DV_REAL_TEXT

// Runs as the timed idle task and also directly, when the text is wanted at once. If StatusTextGet
// returns false the shown text stays; if it returns true with a null text, the shown text is
// cleared.
int statusTask(IdleTask*, int) {
    const char16_t* text = nullptr;
    if (StatusTextGet(&text) && active)
        TrackHarnessAccess::SetStatus(text ? std::u16string(text) : std::u16string());
    return 0;
}

}  // namespace

TrackHarness::TrackHarness(Rect16 window)
    : text_(RecordingTextServices()),
      calc_(RecordingCalcServices()),
      shell_(RecordingShellServices()),
      dialogs_(RecordingDialogServices()) {
    // Set at the top of the body, since the calls further down may already reach installed
    // functions that go through this pointer.
    active = this;
    realLabels(text_.record());
    ServiceLog().Clear();
    plat::ResetBeepCount();
    ToolLayerTestReset();
    // Shifts the window by the distance from its present corner, so that its size is kept: a
    // window at (10, 20) sent to (15, 18) moves by (5, -2).
    shell_.record().UiSetSketchTopLeft = [](Point16 p) {
        ServiceLog().Record("UiSetSketchTopLeft", {ToFakeArg(p)});
        Rect16* w = &CurrentSketch->window;
        Rect16Offset(w, p.x - w->left, p.y - w->top);
    };
    // A request for now takes the waiting task off the list and does its work directly, so the
    // text is not fetched a second time for the same request. A request for later does nothing
    // while the task is installed, so a burst of them does not install it twice.
    shell_.record().UiStatusTextSchedule = [](int now) {
        IdleTask* task = TrackHarnessAccess::Task();
        if (now) {
            IdleTaskRemove(task);
            statusTask(task, 1);
            return;
        }
        if (!task->installed) IdleTaskInstallTimed(task, statusTask, 5, 0);
    };
    shell_.record().UiPrimaryButtonDown = [] { return TrackHarnessAccess::ButtonDown(); };
    shell_.record().UiSetStatusText = [](const char16_t* text) {
        TrackHarnessAccess::SetStatus(text ? text : u"");
    };
    shell_.record().UiErrorDialog = [](int, const char16_t* text, const char16_t*, int, int) {
        TrackHarnessAccess::Alert(text);
        return 1;
    };
    shell_.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int, const char16_t*) {
        TrackHarnessAccess::Alert(text);
        return TrackHarnessAccess::Answer();
    };
    shell_.record().UiAskName = [](char16_t* buffer, int capacity) {
        return TrackHarnessAccess::AnswerText(buffer, capacity);
    };
    // This service passes no capacity, so the caller's buffer must hold kCustomXformNameUnits
    // units, the terminator included.
    shell_.record().UiAskTransformName = [](char16_t* name) {
        return TrackHarnessAccess::AnswerText(name, kCustomXformNameUnits);
    };
    // The preferences are global to the process. The old values are kept for the destructor, and
    // the fixed ones make a script's picks and double clicks independent of the tests that ran
    // before.
    savedTolerance_ = KernelPrefs.selectionMagnetism;
    savedDeselects_ = KernelPrefs.doubleClickDeselects;
    KernelPrefs.selectionMagnetism = 3;
    KernelPrefs.doubleClickDeselects = 0;
    // A fixed seed makes the random numbers repeat from run to run, so that scripts can expect
    // exact results.
    GeomSetRandomSeed(kSeed);
    // Remembered so that the destructor frees the reserves only when they were absent before this
    // harness.
    savedReserves_ = KernelReservesPresent();
    KernelReservesAlloc();
    DocCreate(&doc_, kShellDoc);
    DocAddNewSketch(kDocPages, doc_, &sketch_, nullptr, 0);
    SketchSetCurrent(sketch_, nullptr);
    SketchActivateFront();
    sketch_->window = window;
    // ToolboxInstall hands back the layout it replaces, and the caller frees it. The destructor
    // does the same with the default layout installed here.
    ToolboxLayout* previous = nullptr;
    ToolboxInstall(ToolboxDefaultLayout(), &previous);
    KernelFree(previous);
    ToolActivate(1);
    ToolTrack.point[0] = ToolTrack.point[1] = kTrackPointNone;
    // Setting up the sketch may have marked areas for repainting; a script starts with nothing
    // marked.
    Rect16SetEmpty(&sketch_->updateRect);
    // A copy of the default services with one entry replaced. It has static storage because its
    // address is what gets installed, and it is filled before that happens.
    scriptedKeys = *KeyNavServicesDefault();
    scriptedKeys.UiArrowKeyDelta = TrackHarnessAccess::Arrows;
    savedKeys_ = KeyNavServicesInstall(&scriptedKeys);
}

TrackHarness::~TrackHarness() {
    // The view paints the sketch: it goes first.
    view_.reset();
    for (const auto& [row, item] : menuItems_) MenuRemoveItem(item);
    // The menu update task the items installed runs while its sketch still exists.
    if (!menuItems_.empty()) MenuFlushUpdates();
    KeyNavServicesInstall(savedKeys_);
    ToolLayerTestReset();
    // The task record is a member of the harness. Left installed, it would have the idle list
    // point into a destroyed object.
    IdleTaskRemove(&statusTask_);
    ToolboxLayout* previous = nullptr;
    ToolboxInstall(nullptr, &previous);
    KernelFree(previous);
    // Cleared first, so that the current sketch is not left pointing into the document freed next.
    SketchSetCurrent(nullptr, nullptr);
    DocFree(doc_);
    if (!savedReserves_) KernelReservesFree();
    KernelPrefs.selectionMagnetism = savedTolerance_;
    KernelPrefs.doubleClickDeselects = savedDeselects_;
    // The overlay stack must be empty now that the tracking's band is gone.
    if (overlayTop()) ADD_FAILURE() << "TrackHarness: an overlay left on the stack";
    // Cleared at the end of the body, because the steps above may still call installed functions
    // that read it.
    active = nullptr;
}

// An object's number is its place in names_ plus one. Objects met for the first time are appended
// in list order, and nothing is taken out here, so #3 still means the same object after an undo
// has removed it and a redo brought it back.
void TrackHarness::NameNewObjects() {
    if (!CurrentSketch) return;
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext)
        if (std::find(names_.begin(), names_.end(), obj->ref) == names_.end())
            names_.push_back(obj->ref);
}

// New objects are numbered first, so a script can use the number of an object that the last
// command made. The result is null for a number not yet given out and for a reference that is no
// longer live. A live object may still be out of the sketch, which the select command tests for
// itself.
GObj* TrackHarness::Obj(int n) {
    NameNewObjects();
    if (n < 1 || n > int(names_.size())) return nullptr;
    const ObjRef ref = names_[size_t(n - 1)];
    return ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
}

namespace {

// A plain lookup that gives out no numbers: null, or an object that NameNewObjects has not met,
// prints as "#?".
std::string nameOf(const std::vector<ObjRef>& names, const GObj* obj) {
    for (size_t i = 0; i < names.size(); ++i)
        if (obj && names[i] == obj->ref) return "#" + std::to_string(i + 1);
    return "#?";
}

}  // namespace

// Objects are numbered before anything prints, so those in the sketch have a name even when they
// occur as a parent ahead of their own line. After k, g and c come the constraint, genus and
// class, then the parents in brackets. Coordinates are printed for defined points, straights and
// circles.
std::string TrackHarness::Dump() {
    NameNewObjects();
    std::ostringstream out;
    for (GObj* obj = CurrentSketch->firstObject; obj; obj = obj->listNext) {
        out << nameOf(names_, obj) << " k" << obj->constraint << " g" << obj->genus << " c"
            << obj->objClass << " [";
        for (int i = 0; i < ArenaCountOf(obj->parents); ++i)
            out << (i ? " " : "") << nameOf(names_, GObjListAt(obj->parents, i));
        out << "]";
        if (!obj->defined) out << " undef";
        if (obj->hidden) out << " hid=" << obj->hidden;
        if (obj->preview) out << " tent";
        if (obj->flags & kGObjFlagHighlighted) out << " hi";
        if (GObjIsSelected(obj)) out << " sel";
        if (obj->defined && obj->objClass == kClassPoint) {
            const GeomPoint p = PointObjPosition(obj);
            out << " (" << fmt2(p.x) << ", " << fmt2(p.y) << ")";
        } else if (obj->defined && obj->objClass == kClassStraight) {
            const StraightRecord* s = StraightObjRecord(obj);
            out << " (" << fmt2(s->x0) << ", " << fmt2(s->y0) << ") (" << fmt2(s->x1) << ", "
                << fmt2(s->y1) << ")";
        } else if (obj->defined && obj->objClass == kClassCircle) {
            const auto* c = reinterpret_cast<const CircleObject*>(obj);
            out << " (" << fmt2(c->centre[0]) << ", " << fmt2(c->centre[1]) << ") r"
                << fmt2(c->radius);
        }
        out << "\n";
    }
    out << "sel:";
    for (GObj* s = CurrentSketch->selection; s; s = s->selNext) out << " " << nameOf(names_, s);
    out << "\nundo:";
    for (UndoRecord* r : UndoHistory()) {
        const UndoRecordView v = ReadUndoRecord(r);
        out << " [k" << v.actionKind << " n" << v.nameIndex;
        for (const UndoEntryView& e : v.entries) {
            out << " " << e.type << ":";
            for (size_t i = 0; i < e.objects.size(); ++i)
                out << (i ? "," : "") << nameOf(names_, e.objects[i]);
        }
        out << "]";
    }
    // The redo count is what is left of all records after those in the history: 5 records with 3
    // in the history print "redo: 2".
    out << "\nredo: " << (UndoAllRecords().size() - UndoHistory().size());
    char word[16];
    std::snprintf(word, sizeof word, "0x%02x", ActivityWord);
    out << "\ntrack: s" << ToolTrack.state << " c" << KernelCursorCode << " a" << word << " tool"
        << ToolCurrentId << " p" << ToolTrack.pressActive << "\n";
    return out.str();
}

// Script coordinates count from the window's corner: with the window's left at 100, x = 30 becomes
// 130. The corner is read at each call because a scroll can move it in the middle of a script.
Point16 TrackHarness::client(int x, int y) const {
    // The view converts client points with the window's current top-left.
    return {int16_t(x + sketch_->window.left), int16_t(y + sketch_->window.top)};
}

// Returns an empty string when the whole script passed. check() is skipped after a command that
// failed by itself. The Dump is made after the failure, so it shows the state the failing command
// left behind.
std::string TrackHarness::Run(const std::string& script) {
    for (const auto& [number, text] : commands(script)) {
        const std::vector<std::string> w = words(text);
        std::string failure = command(w, text);
        if (failure.empty()) failure = check(w[0]);
        if (!failure.empty())
            return "line " + std::to_string(number) + " (" + text + "): " + failure + "\n" + Dump();
    }
    return "";
}

namespace {

// Reads trailing modifier words from w[from...]; false on an unknown word.
bool modifiers(const std::vector<std::string>& w, size_t from, int* mods) {
    *mods = 0;
    // No words left from that position on is valid and gives 0. The bits are ORed, so the order of
    // the words does not matter.
    for (size_t i = from; i < w.size(); ++i) {
        if (w[i] == "shift")
            *mods |= kModShift;
        else if (w[i] == "alt")
            *mods |= kModAlt;
        else if (w[i] == "right")
            *mods |= kModRight;
        else if (w[i] == "open")
            *mods |= kModOpen;
        else
            return false;
    }
    return true;
}

// The clock moves first, so a task that falls due within the step runs in the same tick. The wait
// and idle commands are the two halves on their own: wait moves the clock without running tasks,
// idle runs the due tasks without moving the clock.
void runTick(FakeClock& clock) {
    clock.AdvanceMs(kTickMs);
    IdleTaskRunDue();
}

}  // namespace

// Returns an empty string, or what was wrong with the command. A refusal such as a disabled menu
// row is no script error: it beeps and returns an empty string, so a script tests for it with
// "expect beeps".
std::string TrackHarness::command(const std::vector<std::string>& w, const std::string&) {
    const std::string& verb = w[0];
    long a = 0, b = 0, c = 0, d = 0;
    auto need = [&](size_t n) { return w.size() >= n; };
    // Reads n numbers in a row starting at word from; a missing word fails like one that is not a
    // number.
    auto ints = [&](size_t from, size_t n, long* out[]) {
        for (size_t i = 0; i < n; ++i)
            if (from + i >= w.size() || !toInt(w[from + i], out[i])) return false;
        return true;
    };
    int mods = 0;
    // While the button is down the program takes no palette click, menu undo or selection change
    // from outside the sketch: the verbs are refused with a beep.
    if ((verb == "tool" || verb == "select" || verb == "undo" || verb == "redo") &&
        ToolTrack.pressActive) {
        MessageBeep(0);
        return "";
    }
    if (verb == "tool") {
        if (!need(2) || !toInt(w[1], &a)) return "tool needs an id";
        if (a == kToolCustomButton && ToolCustomList) {
            // The custom tool is chosen with the front sketch current, and the sketch that was
            // current before is put back whether ToolSelect accepts the tool or not.
            SketchRecord* previous = nullptr;
            SketchSetCurrent(FrontSketch, &previous);
            if (!ToolSelect(ToolCustomList, ToolCustomIndex)) ToolboxLayoutWalk();
            SketchSetCurrent(previous, nullptr);
            return "";
        }
        // An id with a place in the toolbox is chosen through that place; ToolActivate serves the
        // ids that have none.
        int g = 0, i = 0;
        if (ToolboxFindTool(int(a), 0, &g, &i))
            ToolboxSelectPosition(g, i);
        else
            ToolActivate(int(a));
        return "";
    }
    if (verb == "move" || verb == "down" || verb == "click") {
        long* xy[] = {&a, &b};
        if (!ints(1, 2, xy)) return verb + " needs x y";
        if (!modifiers(w, 3, &mods)) return "unknown modifier";
        lastModifiers_ = mods;
        lastPoint_ = {int16_t(a), int16_t(b)};
        pointerOut_ = false;
        // A press follows a move to the same point, as with a real mouse, so that the tracking has
        // seen what lies under the pointer before TrackMouseDown.
        TrackMouseMove(mods, client(int(a), int(b)));
        if (verb == "move") return "";
        // Set before the press event, since code that runs inside it may poll the button. With the
        // right modifier the primary button reads as up.
        TrackHarnessAccess::SetButton(!(mods & kModRight));
        TrackMouseDown(mods, client(int(a), int(b)));
        if (verb == "click") {
            TrackHarnessAccess::SetButton(false);
            TrackMouseUp(mods, client(int(a), int(b)));
        }
        return "";
    }
    // The release uses the point and modifiers of the last move, press or drag. lastPoint_ is kept
    // in script coordinates, so client() applies the window's corner as it is now, even if it has
    // scrolled since the press.
    if (verb == "up") {
        TrackHarnessAccess::SetButton(false);
        TrackMouseUp(lastModifiers_, client(lastPoint_.x, lastPoint_.y));
        return "";
    }
    if (verb == "dbl") {
        TrackDoubleClick(lastModifiers_, client(lastPoint_.x, lastPoint_.y));
        return "";
    }
    if (verb == "drag") {
        long* xy[] = {&a, &b, &c, &d};
        if (!ints(1, 4, xy)) return "drag needs x0 y0 x1 y1";
        size_t next = 5;
        long steps = 1;
        if (w.size() > 6 && w[5] == "steps") {
            if (!toInt(w[6], &steps) || steps < 1) return "steps needs a count";
            next = 7;
        }
        if (!modifiers(w, next, &mods)) return "unknown modifier";
        lastModifiers_ = mods;
        TrackMouseMove(mods, client(int(a), int(b)));
        TrackHarnessAccess::SetButton(true);
        TrackMouseDown(mods, client(int(a), int(b)));
        for (long i = 1; i <= steps; ++i) {
            // Each position is computed from the start point and not from the previous one, so
            // rounding does not add up and the last step lands on the end: from 0 to 10 in 3 steps
            // gives 3, 6 and 10.
            const int x = int(a + (c - a) * i / steps), y = int(b + (d - b) * i / steps);
            TrackMouseMove(mods, client(x, y));
            runTick(clock_);
        }
        lastPoint_ = {int16_t(c), int16_t(d)};
        pointerOut_ = false;
        TrackHarnessAccess::SetButton(false);
        TrackMouseUp(mods, client(int(c), int(d)));
        return "";
    }
    if (verb == "leave") {
        // Keeps tick from feeding lastPoint_ again until a move, down, click or drag brings the
        // pointer back.
        pointerOut_ = true;
        TrackMouseMove(0, {kLeaveCoordinate, kLeaveCoordinate});
        return "";
    }
    if (verb == "abort") {
        TrackAbort();
        return "";
    }
    if (verb == "tick") {
        long n = 1;
        if (w.size() > 1 && !toInt(w[1], &n)) return "tick needs a count";
        for (long i = 0; i < n; ++i) {
            runTick(clock_);
            // The shell's idle pass feeds the still pointer again once motions moved something,
            // so that a band or a hover follows the moving objects.
            if (!pointerOut_ && sketch_->motionSteps != fedMotion_) {
                // The step count of the last feed is remembered, so a tick in which nothing moved
                // sends no mouse move. The right and open bits are masked out because they belong
                // to a press, not to a still pointer.
                fedMotion_ = sketch_->motionSteps;
                TrackMouseMove(lastModifiers_ & (kModShift | kModAlt),
                               client(lastPoint_.x, lastPoint_.y));
            }
        }
        return "";
    }
    if (verb == "wait") {
        if (!need(2) || !toInt(w[1], &a)) return "wait needs milliseconds";
        clock_.AdvanceMs(a);
        return "";
    }
    if (verb == "idle") {
        IdleTaskRunDue();
        return "";
    }
    if (verb == "button") {
        if (!need(2)) return "button needs down, up or pending";
        if (w[1] == "down")
            TrackHarnessAccess::SetButton(true);
        else if (w[1] == "up")
            TrackHarnessAccess::SetButton(false);
        else if (w[1] == "pending")
            buttonReleased_ = true;
        else
            return "button needs down, up or pending";
        return "";
    }
    if (verb == "select") {
        // The old selection goes before the names are read, so "select" alone or "select none"
        // just clears it, and an unknown name leaves the objects named before it selected.
        SelClearSelection();
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i] == "none") continue;
            if (w[i][0] != '#' || !toInt(w[i].substr(1), &a) || !Obj(int(a)))
                return "no object " + w[i];
            // An object undone or deleted since is kept for redo, out of the sketch.
            if (!GObjIsListed(Obj(int(a)))) return "object " + w[i] + " is not in the sketch";
            SelAddObject(Obj(int(a)));
        }
        return "";
    }
    if (verb == "undo" || verb == "redo") {
        UndoRedoCommand(verb == "undo" ? 0 : 1);
        return "";
    }
    if (verb == "answer") {
        // The words go to the queue for message boxes and a quoted text to the queue for name
        // dialogs. Each queue is used up in its own order, so the two kinds can be queued in any
        // mix.
        if (!need(2)) return "answer needs a value";
        if (w[1] == "ok" || w[1] == "yes")
            answers_.push_back(1);
        else if (w[1] == "cancel" || w[1] == "no")
            answers_.push_back(0);
        else if (isQuoted(w[1]))
            textAnswers_.push_back(utf16(w[1].substr(1, w[1].size() - 2)));
        else
            return "answer needs ok, cancel, yes, no or a text";
        return "";
    }
    if (verb == "tolerance") {
        if (!need(2) || !toInt(w[1], &a)) return "tolerance needs pixels";
        KernelPrefs.selectionMagnetism = int(a);
        return "";
    }
    if (verb == "paint") {
        if (!need(2)) return "paint needs a name";
        const Rect16& win = sketch_->window;
        // The view is created by the first paint, with the window's size at that time, and reused
        // by later ones.
        if (!view_)
            view_ =
                std::make_unique<HeadlessView>(sketch_, win.right - win.left, win.bottom - win.top);
        view_->PaintAll();
        const plat::PixelView pixels = view_->BackBuffer();
        Painting& p = paintings_[w[1]];
        p.width = pixels.width;
        p.height = pixels.height;
        p.stride = pixels.stride;
        // The bytes are copied because a later paint draws into the view's buffer again. Stride
        // times height takes in any padding at the row ends. Painting under a name already used
        // replaces the earlier picture.
        p.bytes.assign(pixels.data, pixels.data + size_t(pixels.stride) * size_t(pixels.height));
        p.path = plattest::TestOutputDir() + "/" + w[1] + ".png";
        if (HeadlessViewWritePng(pixels, p.path.c_str()) != 0) return "cannot write " + p.path;
        return "";
    }
    if (verb == "dump") {
        std::fputs(Dump().c_str(), stdout);
        return "";
    }
    if (verb == "key") {
        static const std::map<std::string, int> names = {
            {"escape", kKeyEscape},    {"left", kKeyLeft},
            {"right", kKeyRight},      {"up", kKeyUp},
            {"down", kKeyDown},        {"backspace", kKeyBackspace},
            {"delete", kKeyDelete},    {"enter", kKeyEnter},
            {"tab", kKeyTab},          {"home", kKeyHome},
            {"end", kKeyEnd},          {"pageup", kKeyPageUp},
            {"pagedown", kKeyPageDown}};
        if (!need(2)) return "key needs a code";
        if (names.count(w[1]))
            a = names.at(w[1]);
        else if (!toInt(w[1], &a) || a < 1 || a > kKeyPageDown)
            return "key needs a code from 1 to 20 or a key name";
        if (w.size() > 3 || (w.size() == 3 && w[2] != "shift")) return "key takes only shift";
        KeyNavDispatch(w.size() == 3 ? kKeyShift : 0, int(a));
        // arrowsHeld is called from inside the key handling and cannot return an error to the
        // script. It sets this flag and reports the arrows as released; here the flag becomes a
        // failure and is cleared for the next key.
        if (heldRanOut_) {
            heldRanOut_ = false;
            return "the held arrows were never released";
        }
        return "";
    }
    if (verb == "type") {
        if (!need(2)) return "type needs a character";
        const std::u16string c = utf16(isQuoted(w[1]) ? w[1].substr(1, w[1].size() - 2) : w[1]);
        // The length counts UTF-16 units, so a character above 0xFFFF has two and is refused.
        if (c.size() != 1) return "type needs one character";
        KeyNavTypeText(c[0]);
        return "";
    }
    if (verb == "held") {
        if (!need(2)) return "held needs arrows or none";
        if (w[1] == "none") {
            if (w.size() > 2) return "held none takes nothing more";
            held_.clear();
            return "";
        }
        // Each held command appends one entry to a queue. "held left up 100" followed by "held
        // right" means left and up together for 100 ms, then right with no end, because ms stays
        // -1 when no duration is given.
        int arrows = 0;
        long ms = -1;
        for (size_t i = 1; i < w.size(); ++i) {
            const int bit = w[i] == "left"    ? 1
                            : w[i] == "right" ? 2
                            : w[i] == "up"    ? 4
                            : w[i] == "down"  ? 8
                                              : 0;
            if (bit) {
                arrows |= bit;
            } else if (i + 1 == w.size() && toInt(w[i], &ms) && ms >= 0) {
                // the duration
            } else {
                return "held needs left, right, up, down, then milliseconds";
            }
        }
        if (!arrows) return "held needs an arrow";
        // A queue whose entries all ran out starts again now.
        int dx = 0, dy = 0;
        if (held_.empty() || !arrowsHeld(&dx, &dy)) {
            held_.clear();
            heldStart_ = clock_.counter;
        }
        if (!held_.empty() && held_.back().second < 0) {
            // An open entry ends now.
            long before = 0;
            for (size_t i = 0; i + 1 < held_.size(); ++i) before += held_[i].second;
            // Suppose the queue is 100 ms of left, then an open right. A new entry at 250 ms gives
            // the open one 250 - 100 = 150 ms, so the new one starts at once. At 40 ms the open
            // entry has not begun; 40 - 100 is negative, so it gets 0 and is passed over.
            const long elapsed = long((clock_.counter - heldStart_) * 1000 / clock_.frequency);
            held_.back().second = std::max(0L, elapsed - before);
        }
        held_.push_back({arrows, ms});
        return "";
    }
    if (verb == "menu") {
        if (!need(2) || !toInt(w[1], &a) || a < 0 || a >= kMenuRowCount)
            return "menu needs a row from 0 to 147";
        const int item = menuItem(int(a));
        if (item < 0) return "no menu item for row " + w[1];
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        // Activities end and waiting menu updates run before the census and the recompute, so that
        // the enabled flag is judged on the state the command will meet.
        ActivityEndExcept(kMenuKeepsActivities);
        MenuFlushUpdates();
        MenuCensusOnChange(MenuRowTable[a].group);
        MenuItemRecompute(item);
        const MenuItem* it = MenuItemAt(item);
        if (it && it->enabled && MenuRowAllowedNow(int(a)))
            MenuExecuteItem(item);
        else
            MessageBeep(0);
        SketchRecord* ignored = nullptr;
        SketchSetCurrent(previous, &ignored);
        return "";
    }
    if (verb == "xform") {
        if (!need(2) || !toInt(w[1], &a) || a < 0) return "xform needs an entry number";
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        ActivityEndExcept(kMenuKeepsActivities);
        // Entries count from 0. A number past the last entry beeps like an unavailable command,
        // while a negative one was already reported as a script error.
        if (a < CustomXformCount(FrontSketch))
            CustomXformApply(int(a));
        else
            MessageBeep(0);
        SketchRecord* ignored = nullptr;
        SketchSetCurrent(previous, &ignored);
        return "";
    }
    if (verb == "expect") return expect(w);
    return "unknown command " + verb;
}

// Returns an empty string when the subject has the wanted value. Some subjects do more than read:
// alert with a code empties the list of alerts, and menu adds and recomputes the item it looks at.
std::string TrackHarness::expect(const std::vector<std::string>& w) {
    if (w.size() < 2) return "expect needs a subject";
    const std::string& what = w[1];
    long v = 0, x = 0, y = 0;
    auto got = [](auto actual, auto wanted) {
        std::ostringstream o;
        o << "expected " << wanted << ", got " << actual;
        return o.str();
    };
    auto objectArg = [&](size_t i, GObj** obj) {
        long n = 0;
        // A malformed name and an object that is gone both give false. A live object that an undo
        // took out of the sketch is accepted.
        if (i >= w.size() || w[i].size() < 2 || w[i][0] != '#' || !toInt(w[i].substr(1), &n))
            return false;
        *obj = Obj(int(n));
        return *obj != nullptr;
    };
    auto number = [&](size_t i, long* out) { return i < w.size() && toInt(w[i], out); };
    if (what == "state" || what == "cursor" || what == "beeps" || what == "objects" ||
        what == "undo") {
        if (!number(2, &v)) return "expect " + what + " needs a number";
        long actual = 0;
        if (what == "state")
            actual = long(ToolTrack.state);
        else if (what == "cursor")
            actual = KernelCursorCode;
        else if (what == "beeps")
            actual = long(plat::BeepCount());
        else if (what == "undo")
            actual = long(UndoHistory().size());
        else
            for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) ++actual;
        return actual == v ? "" : what + ": " + got(actual, v);
    }
    if (what == "activity") {
        if (!number(2, &v)) return "expect activity needs a word";
        return long(ActivityWord) == v ? "" : "activity: " + got(ActivityWord, v);
    }
    if (what == "prompt") {
        // The provider's id is compared only while its callback is the tool prompt. With another
        // provider, or with none, there is no prompt.
        const bool isPrompt =
            StatusLine.provider && StatusLine.provider->callback == StatusToolPromptText;
        if (w.size() > 2 && w[2] == "none") return isPrompt ? "prompt: expected none" : "";
        if (!number(2, &v)) return "expect prompt needs a number or none";
        if (!isPrompt) return "prompt: expected " + std::to_string(v) + ", got none";
        return long(StatusLine.provider->id) == v ? ""
                                                  : "prompt: " + got(StatusLine.provider->id, v);
    }
    if (what == "xform") {
        if (!number(2, &v) || w.size() != 4 || !isQuoted(w[3]))
            return "expect xform needs an entry number and a quoted name";
        if (v < 0 || v >= CustomXformCount(sketch_))
            return "xform " + w[2] + ": the section has " +
                   std::to_string(CustomXformCount(sketch_)) + " entries";
        char16_t name[kCustomXformNameUnits] = {};
        SketchRecord* previous = nullptr;
        // CustomXformNames has no sketch argument, so the harness's sketch is made current around
        // the call.
        SketchSetCurrent(sketch_, &previous);
        CustomXformNames(int(v), name);
        SketchRecord* ignored = nullptr;
        SketchSetCurrent(previous, &ignored);
        const std::u16string wanted = utf16(w[3].substr(1, w[3].size() - 2));
        return name == wanted ? "" : "xform " + w[2] + ": got \"" + utf8(name) + "\"";
    }
    if (what == "status") {
        if (w.size() < 3 || !isQuoted(w[2])) return "expect status needs a quoted text";
        const char16_t* text = nullptr;
        // Asks for the text as it is now. statusShown_ holds the text last delivered, which can
        // lag behind until the scheduled task runs.
        StatusTextGet(&text);
        const std::u16string actual = text ? text : u"";
        const std::u16string wanted = utf16(w[2].substr(1, w[2].size() - 2));
        return actual == wanted ? ""
                                : "status: expected " + w[2] + ", got \"" + utf8(actual) + "\"";
    }
    if (what == "alert") {
        if (w.size() > 2 && w[2] == "none")
            return alerts_.empty() ? ""
                                   : "alert: expected none, got \"" + utf8(alerts_.back()) + "\"";
        if (!number(2, &v)) return "expect alert needs a code or none";
        char16_t buffer[256];
        // The dialogs record the text they are given, so the code is turned into its text before
        // the comparison. The last alert is compared and the whole list then emptied, so a
        // following "expect alert none" speaks of later alerts.
        AlertLoadText(int(v), buffer);
        if (alerts_.empty()) return "alert: expected " + std::to_string(v) + ", got none";
        const std::u16string last = alerts_.back();
        alerts_.clear();
        return last == buffer
                   ? ""
                   : "alert: expected " + std::to_string(v) + ", got \"" + utf8(last) + "\"";
    }
    if (what == "selection") {
        std::vector<GObj*> wanted;
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "none") continue;
            GObj* o = nullptr;
            if (!objectArg(i, &o)) return "no object " + w[i];
            wanted.push_back(o);
        }
        std::vector<GObj*> actual;
        for (GObj* s = CurrentSketch->selection; s; s = s->selNext) actual.push_back(s);
        // Sorting both lists by address makes the order of selection irrelevant. With no names, or
        // just none, the selection must be empty.
        std::sort(wanted.begin(), wanted.end());
        std::sort(actual.begin(), actual.end());
        if (actual == wanted) return "";
        std::string a;
        for (GObj* s = CurrentSketch->selection; s; s = s->selNext) a += " " + nameOf(names_, s);
        return "selection: got" + (a.empty() ? std::string(" none") : a);
    }
    if (what == "at") {
        GObj* o = nullptr;
        if (!objectArg(2, &o) || !number(3, &x) || !number(4, &y)) return "expect at needs #n x y";
        const GeomPoint p = PointObjPosition(o);
        // Scripts give whole numbers while positions are fractional, hence the margin: 9.995
        // passes for 10, 9.98 does not.
        if (std::fabs(p.x - x) > 0.01 || std::fabs(p.y - y) > 0.01)
            return "at: expected (" + std::to_string(x) + ", " + std::to_string(y) + "), got (" +
                   fmt2(p.x) + ", " + fmt2(p.y) + ")";
        return "";
    }
    if (what == "defined" || what == "hidden") {
        GObj* o = nullptr;
        if (!objectArg(2, &o) || !number(3, &v)) return "expect " + what + " needs #n and a value";
        const long actual = what == "defined" ? (o->defined ? 1 : 0) : o->hidden;
        return actual == v ? "" : what + ": " + got(actual, v);
    }
    if (what == "window") {
        if (!number(2, &x) || !number(3, &y)) return "expect window needs x y";
        const Rect16& r = sketch_->window;
        return r.left == x && r.top == y
                   ? ""
                   : "window: expected " + std::to_string(x) + " " + std::to_string(y) + ", got " +
                         std::to_string(r.left) + " " + std::to_string(r.top);
    }
    if (what == "menu") {
        if (!number(2, &v) || v < 0 || v >= kMenuRowCount || w.size() != 6 || !isQuoted(w[3]) ||
            !number(4, &x) || !number(5, &y))
            return "expect menu needs a row, a quoted text, enabled and form";
        const int item = menuItem(int(v));
        if (item < 0) return "no menu item for row " + w[2];
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        // The same refresh as in the menu command but without ending activities, so that looking
        // at an item does not interrupt what the tools are doing.
        MenuFlushUpdates();
        MenuCensusOnChange(MenuRowTable[v].group);
        MenuItemRecompute(item);
        SketchRecord* ignored = nullptr;
        SketchSetCurrent(previous, &ignored);
        char16_t text[256];
        MenuItemText(item, text, 256);
        const MenuItem* it = MenuItemAt(item);
        std::string failure;
        // The text, the enabled flag and the form are each compared, and those that differ are
        // collected into one message.
        if (text != utf16(w[3].substr(1, w[3].size() - 2)))
            failure += " text \"" + utf8(text) + "\"";
        if (it->enabled != x) failure += " enabled " + std::to_string(it->enabled);
        if (it->form != y) failure += " form " + std::to_string(it->form);
        return failure.empty() ? "" : "menu " + w[2] + ": got" + failure;
    }
    return "unknown expectation " + what;
}

int TrackHarness::menuItem(int row) {
    auto found = menuItems_.find(row);
    if (found != menuItems_.end()) return found->second;
    // An item is added the first time its row is asked for and kept until the destructor removes
    // it, so a row keeps one item. The first word is the row plus one, which makes it nonzero for
    // row 0 as well. A failed add is not stored, so the next call tries again.
    const uintptr_t binding[3] = {uintptr_t(row) + 1, 0, 0};
    const int item = MenuAddItem(binding, row);
    if (item >= 0) menuItems_[row] = item;
    return item;
}

int TrackHarness::arrowsHeld(int* dx, int* dy) {
    *dx = *dy = 0;
    const long elapsed = long((clock_.counter - heldStart_) * 1000 / clock_.frequency);
    if (!held_.empty() && elapsed >= kHeldLimitMs) {
        heldRanOut_ = true;
        held_.clear();
    }
    long from = 0;
    int arrows = 0;
    for (const auto& [bits, ms] : held_) {
        // Finds the entry that the elapsed time falls into. With left for 100 ms and then right
        // for 50 ms, 120 ms passes over left, makes from 100 and picks right because 120 < 150; at
        // 150 ms no entry is left and the result is 0. An entry with negative ms has no end.
        if (ms < 0 || elapsed < from + ms) {
            arrows = bits;
            break;
        }
        from += ms;
    }
    *dx = ((arrows & 2) ? 1 : 0) - ((arrows & 1) ? 1 : 0);
    *dy = ((arrows & 8) ? 1 : 0) - ((arrows & 4) ? 1 : 0);
    // Left and right held together cancel to a dx of 0, yet the result is still 1 because keys are
    // down.
    return arrows ? 1 : 0;
}

std::string TrackHarness::check(const std::string& verb) {
    // The structural checks come first, since the walks below follow the object and selection
    // lists.
    std::string problem = SketchCheckInvariants();
    if (problem.empty()) problem = UndoCheckHistory();
    if (!problem.empty()) return problem;
    const uint32_t s = ToolTrack.state;
    if (s > kTrackStateMarquee) return "state out of range";
    // These verbs finish with the button up, so a press that is still active has missed its
    // release.
    if ((verb == "up" || verb == "abort" || verb == "click" || verb == "drag") &&
        ToolTrack.pressActive)
        return "press flag set after the release";
    if (s == kTrackStateGesture && !(ActivityWord & kActivityToolGesture))
        return "state 7 without the gesture bit";
    // A hand scroll can interrupt a gesture. The state is then the scroll and savedState holds the
    // gesture, so the bit is legal in that pair too.
    if ((ActivityWord & kActivityToolGesture) && s != kTrackStateGesture &&
        !(s == kTrackStateScroll && ToolTrack.savedState == kTrackStateGesture))
        return "the gesture bit outside state 7";
    const bool gesture = ActivityWord & kActivityToolGesture;
    std::set<const GObj*> seen;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
        if (o->preview && !gesture) return "a preview object outside a gesture";
        // seen holds the objects passed so far, so a parent missing from it comes later in the
        // list or is not in it. Parents must stand before their children.
        for (int i = 0; i < ArenaCountOf(o->parents); ++i)
            if (!seen.count(GObjListAt(o->parents, i))) return "a parent after its child";
        seen.insert(o);
    }
    std::set<const GObj*> selected;
    int guard = 0;
    for (GObj* o = CurrentSketch->selection; o; o = o->selNext) {
        // The insert fails on the second visit to an object, which ends the walk at the first
        // repeat of a looped list.
        if (++guard > 1000000 || !selected.insert(o).second) return "the selection repeats";
        if (!seen.count(o)) return "an unlisted object selected";
    }
    // Between commands the only overlay is the band of states 9 and 14. Anything else was left
    // behind; it is named, never read (its record may be gone).
    // The balloons of the sketch keep their overlays while they live, anywhere on the stack.
    std::set<const Overlay*> balloons;
    for (InfoBalloon* b = CurrentSketch->balloons; b; b = b->next) balloons.insert(&b->overlay);
    // So does a running in-place edit.
    if (CurrentSketch->textEditor) balloons.insert(TxtEditOverlay());
    // And a reference's flying rectangle while it flies.
    const auto pastBalloons = [&](const Overlay* o) {
        while (o && (balloons.count(o) || TxtIsFlightOverlay(o))) o = o->next;
        return o;
    };
    // From here on top is the first overlay not yet accounted for. Each preview that belongs there
    // is stepped over, so in the end top must be the tracking band or null.
    const Overlay* top = pastBalloons(overlayTop());
    const bool bandState = s == kTrackStateTextBox || s == kTrackStateMarquee;
    // The marker tool's angle preview lives while its press does (state 6, or a hand scroll
    // that interrupted it), on top of the stack.
    const bool markerPress =
        s == kTrackStateCallback ||
        (s == kTrackStateScroll && ToolTrack.savedState == kTrackStateCallback);
    if (MarkToolState.preview) {
        if (!markerPress) return "a marker preview outside its press";
        if (top != &MarkToolState.preview->overlay) return "the marker preview is not on top";
        // top->next is read only after top was found to be the address of a known record; an
        // unknown overlay has already returned by address alone.
        top = pastBalloons(top->next);
    }
    // So does the angle preview of a reference press into a text edit.
    if (const MarkPreview* preview = TxtReferencePreview()) {
        if (!markerPress) return "a reference preview outside its press";
        if (top != &preview->overlay) return "the reference preview is not on top";
        top = pastBalloons(top->next);
    }
    if (top && top != &ToolTrack.overlay) return "an overlay left on the stack";
    // Tests both directions: a band outside its two states, and one of those states without its
    // band.
    if ((top != nullptr) != bandState)
        return "the band overlay is on the stack outside states 9 and 14";
    if (top && pastBalloons(top->next)) return "an overlay left on the stack under the band";
    // A test's own rule runs last, on a state that has passed the checks above.
    return extraCheck ? extraCheck() : "";
}

// The view points into bytes and copies nothing, so it holds as long as the painting exists and
// its name is not painted again. The cast is there because PixelView takes a non-const pointer;
// the pixels are meant to be read.
plat::PixelView TrackHarness::Painting::View() const {
    plat::PixelView v;
    v.data = const_cast<BYTE*>(bytes.data());
    v.width = width;
    v.height = height;
    v.stride = stride;
    return v;
}

// Null when nothing was painted under that name. Otherwise the pointer leads to the stored entry
// itself, so a later paint under the same name changes what it shows.
const TrackHarness::Painting* TrackHarness::Painted(const std::string& name) const {
    auto it = paintings_.find(name);
    return it == paintings_.end() ? nullptr : &it->second;
}
