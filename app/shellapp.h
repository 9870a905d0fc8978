// The application object on the toolkit: command line and settings, the ordered start and stop of
// the services, the shell's service record, the main frame with its documents and the idle driver.
#pragma once

#include <wx/app.h>
#include <wx/docview.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "app/cmdline.h"
#include "app/idle.h"
#include "app/instance.h"
#include "app/wxtext.h"

class CMainFrame;
struct BusyUi;
struct MfsStyle;
struct CDVNAppDoc;
struct ShellServices;

class CDVNApp : public wxApp, public InstanceReceiver {
  public:
    CDVNApp();
    ~CDVNApp() override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    // The one dispatch of event handlers: a handler of a program dialog or sheet (or of a pop-up
    // menu shown from one) runs in the sketch the innermost modal loop holds.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                          wxEvent& event) const override;
    void OnEventLoopEnter(wxEventLoopBase* loop) override;
    void OnEventLoopExit(wxEventLoopBase* loop) override;

    // Re-arms the driver after kernel work was added from outside the idle pass.
    void KickIdle();
    // The exit command: asks about the modified documents, closes them, then the main window.
    void ExitCommand();
    // Undoes the start, after a failed start as at the exit: the services stopped down from the
    // level reached, the maximize settings written, the previous service records installed again,
    // the single-instance check released. A second call does nothing.
    void ShutDown();

    wxFrame* MainFrame() const { return frame_; }
    wxDocManager* DocManager() const { return docManager_; }
    bool StartupFinished() const { return startupFinished_; }
    const AppStartValues& StartValues() const { return values_; }
    const AppCommandLine& CommandLine() const { return cmdline_; }
    // Where the maximize settings are kept.
    static std::string SettingsPath();

    // Opens a document file (made absolute against the working folder): the document manager's
    // read, then a document the reader flagged as a copy (or whose file is open already) loses
    // the file: its path name is the path without the extension, it is not bound to the file and
    // it counts as modified. The window shows only the read document. Null after the open road's
    // alert when the file cannot be opened.
    CDVNAppDoc* OpenDocumentFile(const std::string& path);
    // Whether the command line's documents (or the empty document) have been opened: after the
    // first idle pass.
    bool StartDocumentsOpened() const { return startDocumentsOpened_; }

    // A later start's requests (InstanceReceiver). A document opens at once; while a modal loop or
    // dialog runs, once it has ended.
    void OpenDocument(const std::string& path) override;
    void Raise() override;
    int IsModal() override;
    // 1 while a modal loop runs: a nested event loop, a modal dialog, or the main window disabled
    // (the progress dialog of a long operation).
    bool InModalState() const;

    // The frame's size or state changed: while a document is open, "MaximizeApplication" follows
    // whether it is maximized (an iconized frame changes nothing).
    void FrameStateChanged(bool maximized, bool iconized);

    // Driver statistics for tests: timer-driven and idle-driven steps so far.
    long timerSteps = 0;
    long idlePasses = 0;

  private:
    void OnIdleEvent(wxIdleEvent& event);
    void OnDriverTimer(wxTimerEvent& event);
    void Arm(const IdlePlan& plan, bool fromTimer);
    // The command line's documents in order; the empty document when none opened.
    void OpenStartDocuments();
    // Opens the handed-over documents, stopping while a modal loop runs.
    void TakeHandOver();

    AppInstance instance_;
    bool deferred_ = false;  // another copy took over this start
    bool startDocumentsOpened_ = false;
    bool startDocumentsPosted_ = false;
    std::deque<std::string> handOver_;  // documents another start asked for, not yet opened
    bool handOverPosted_ = false;
    std::unique_ptr<class ModalDialogCount> modalDialogs_;
    std::vector<wxEventLoopBase*> loops_;  // the event loops running, outermost first
    AppCommandLine cmdline_;
    AppStartValues values_;
    wxFrame* frame_ = nullptr;
    wxDocManager* docManager_ = nullptr;
    wxTimer driver_;
    bool startupFinished_ = false;
    bool servicesStarted_ = false;
    bool shutDown_ = false;
    const ShellServices* previousShell_ = nullptr;
    const struct CommandServices* previousCommands_ = nullptr;
    const struct KeyNavServices* previousKeyNav_ = nullptr;
    const BusyUi* previousBusy_ = nullptr;
    const AppIdleHooks* previousIdle_ = nullptr;
    void (*previousWake_)() = nullptr;
};

// The toolkit's colour chooser with the 16 shared custom colours going in and coming back;
// colour is 0x00BBGGRR. 1 with the chosen colour stored on OK, else 0 (colour unchanged). The
// kernel's idle work goes on meanwhile; the focus returns where it was.
int FrameChooseColor(uint32_t* colour, wxWindow* owner);
// The same chooser over a palette of its own, which takes back the chooser's custom colours.
int FrameChooseColorWith(uint32_t* colour, wxWindow* owner, std::array<uint32_t, 16>* palette);
// The chooser started on a style's colour record, or without one on the drawing colour of the
// current sketch's view (black without a view). 1 with *out the chosen colour, else 0.
int FramePickColor(const MfsStyle* record, wxWindow* owner, uint32_t* out);

// A start while the running copy is in a modal state asks whether to start a second copy: true
// for Yes.
bool AppAskStartAnyway();

// The shell's service record: the engine's defaults with the shell's message boxes and status.
const ShellServices* ShellServicesOfApp();

// The running application's main frame; null before it exists, after it closed, or when the
// application object is not this program's.
wxFrame* AppMainFrame();
// The same as the program's main window class; null as above.
CMainFrame* AppMainWindow();
