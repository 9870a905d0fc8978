// The real application object in the test process, started as main starts it.
//
//   class MySuite : public ShellFixture {};
//   TEST_F(MySuite, X) { ShellRunUntil([] { return ...; }, 2000); }
#pragma once

#include <gtest/gtest.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/idletask.h"

class CDVNApp;
class CDVNAppDoc;
class CDVNView;
struct SketchRecord;
struct GObj;

class ShellFixture : public ::testing::Test {
  protected:
    // Starts the application with these arguments (after the program name); the kernel is marked
    // ready, as the first document would; then Started() runs and the loop runs until the start's
    // documents have been opened. A toolkit assert fails the test.
    void SetUp() override;
    // Ends through the quit road when the test has not.
    void TearDown() override;
    virtual std::vector<std::string> Arguments() { return {}; }
    // Whether the start-up splash shows (kept out of the tests but the splash's own).
    virtual bool StartsWithSplash() const { return false; }
    // After the application object started, before its first idle pass (its documents open then).
    virtual void Started() {}
    // Ends the application and starts it again with these arguments.
    void Restart(const std::vector<std::string>& arguments);

    // The first open document and its first view, or null.
    CDVNAppDoc* Doc() const;
    // Every open document, in the order they opened.
    std::vector<CDVNAppDoc*> OpenDocuments() const;
    CDVNView* View() const;
    // ViewInked of the first view.
    int Inked(wxPoint client, int radius = 2) const;
    // Runs until the first view is set up and shown with a client over 300 pixels wide.
    bool WaitForView() const;
    // WaitForView, then the main window raised, the first view's canvas focused and the loop
    // settled, as a user's first click finds them; false when no view showed.
    bool FocusFirstView() const;
    // Lets the loop run for ms, for events to arrive and paints to happen.
    void Settle(int ms = 200) const;
    // Marks every page of the first document (or of doc) as saved, so the quit road asks nothing.
    void MarkDocumentSaved() const;
    void MarkDocumentSaved(CDVNAppDoc* doc) const;
    // The main window's menu bar item of this text as the user sees it (mnemonics ignored); 0 for
    // none.
    int MenuBarItemWithText(const char* text) const;

    CDVNApp* app_ = nullptr;
    bool started_ = false;
    std::vector<std::string> restartArguments_;
    bool restarting_ = false;
};

// A shell whose first view is focused before each test and whose document is marked saved after
// it, for tests that work on the front page as a user would.
class ShellSketchFixture : public ShellFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The first document's front page.
    SketchRecord* Front() const;
    // Runs f with the front page current, then restores the current page.
    void InFront(const std::function<void()>& f) const;
    // Runs f with page current, then restores the current page.
    void InPage(SketchRecord* page, const std::function<void()>& f) const;
    // Chooses the kernel menu item as the menu bar does, then lets the loop settle for ms.
    // The kernel menu item of the execute handler, the menus brought up to date first; -1 for none.
    int KernelItemOfExecute(int execute) const;
    void RunKernelItem(int item, int ms = 300) const;
    // Sets the front page's units to pixels and degrees, so client offsets are sketch lengths.
    void UsePixelsAndDegrees() const;
    // A free point at a client position of the first view, labelled name, with the view repainted.
    GObj* LabelledPoint(wxPoint client, const char16_t* name) const;
    // A point object's position as a client position of the first view.
    wxPoint ClientOf(GObj* point) const;
};

// How many pixels of a view's back buffer, in the square of half-width radius around the client
// point, differ from the buffer's background (read near its bottom-right corner).
int ViewInked(CDVNView* view, wxPoint client, int radius = 2);

// The pixels of a rectangle of the screen as the display server shows them now. (The toolkit's
// screen context keeps the image it first read for the rest of the process, so a later change, or
// a later application start in the same process, never shows in it.)
wxImage ShellScreenCapture(const wxRect& screenRect);
// The pixels of a window's client area, or of the part of it at origin of size (the whole client
// area by default), as the screen shows them now.
wxImage ShellWindowCapture(wxWindow* window, wxPoint origin = wxPoint(0, 0),
                           wxSize size = wxDefaultSize);

// Runs the application's loop until done() holds or limitMs passed; returns done().
bool ShellRunUntil(const std::function<bool()>& done, int limitMs);
// Ends every ShellRunUntil running now (steps that failed stop the wait they belong to).
void ShellRunUntilStop();
// Steps a test armed on the loop (tests/app/dialog_steps.h) are listed here until they run. As a
// test ends, the fixture has each one still listed fail the test and delete itself, so that none
// acts in a later test.
struct ShellArmedStep {
    virtual ~ShellArmedStep() = default;
    virtual void DropUnrun() = 0;
};
std::vector<ShellArmedStep*>& ShellArmedSteps();
// Calls step() on the main loop every periodMs while it returns true. The source goes with this
// object, so a step never runs after the locals it reads are gone (a loop run later, such as the
// fixture's quit, would otherwise call it on a dead stack frame).
class LoopSteps {
  public:
    LoopSteps(int periodMs, std::function<bool()> step);
    ~LoopSteps();
    LoopSteps(const LoopSteps&) = delete;
    LoopSteps& operator=(const LoopSteps&) = delete;
    bool Running() const { return source_ != 0; }

  private:
    std::function<bool()> step_;
    unsigned source_ = 0;
};
// A timed kernel task for the scope that ticks every 33 ms and counts its ticks: it shows whether
// the kernel's work goes on, or is held, inside a modal loop.
class KernelTicker {
  public:
    KernelTicker();
    ~KernelTicker();
    KernelTicker(const KernelTicker&) = delete;
    KernelTicker& operator=(const KernelTicker&) = delete;
    int Ticks() const { return task_.ticks; }

  private:
    struct Task {
        IdleTask task{};  // first: the callback's context is the record
        int ticks = 0;
    } task_;
};
// After delayMs, answers the open modal dialog (the toolkit's own or a native one) with cancel.
void ShellCancelModalAfter(int delayMs);
// The quit road: the pending exit, run until the loop ends; then the application's exit.
void ShellQuit();
// How many of the toolkit's message boxes are shown (the save question is one).
int ShellMessageBoxCount();
// The texts, mnemonic marks included, of the first shown message box's Yes, No, Cancel and OK
// buttons, those it has, in that order.
std::vector<std::string> ShellMessageBoxButtons();
