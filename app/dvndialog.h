// The dialog framework on the toolkit: dialogs built at run time from the templates of res/ (dialog
// units converted in the toolkit's GUI font, controls at absolute pixel rectangles, the templates'
// own ids), the field exchange over the toolkit-free rules of dialogs/, live update through the
// kernel callback, one remembered position, help topics, resizing by anchors with a size grip,
// and the semi-modal run: the main window stays enabled, clicks on it beep, and clicks in the
// current sketch view pick objects for the dialog.
//
// Invariants: the process-wide hook dialog is set only while a semi-modal dialog runs its loop
// and is cleared before that dialog is destroyed; a dialog is in the main frame's chain only
// while it runs, and its destructor unlinks it from anywhere in the chain.
#pragma once

#include <wx/dialog.h>
#include <wx/evtloop.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/dlgbuild.h"
#include "app/dlgcontrols.h"
#include "dialogs/dlgfield.h"
#include "dialogs/dlglayout.h"
#include "kernel/restable.h"

class CMainFrame;
class SmartEdit;

// Process-wide state of the dialogs.
extern bool DialogComboDropped;  // a combo box of a dialog has its list dropped down

class CDVNDialog : public wxDialog {
  public:
    // A dialog of template templateId (a template missing from res/ makes DoModal answer -1) over
    // parent (null: the main window).
    explicit CDVNDialog(int templateId, wxWindow* parent = nullptr);
    // The same with a kernel callback run after each change and on picks; picks also sets the
    // semi-modal mode.
    CDVNDialog(int (*callback)(void* data), int templateId, void* data, bool picks,
               wxWindow* parent = nullptr);
    // A dialog of a template given directly (tests and built-in layouts).
    CDVNDialog(const DialogTemplate* t, int (*callback)(void* data), void* data, bool picks,
               wxWindow* parent);
    ~CDVNDialog() override;

    // Runs the dialog: wxID_OK, wxID_CANCEL, another end code, or -1 when its template is
    // missing. With the main window missing or hidden nothing is shown and the answer is
    // wxID_CANCEL, so nobody applies data the user never saw. Plain dialogs run the toolkit's
    // modal loop; semi-modal ones are shown modeless and run a loop of their own.
    int DoModal();
    // Ends the run with a code (the toolkit's EndModal of both kinds of run).
    void EndModal(int code) override;
    bool IsModal() const override;

    // Setup, from a concrete dialog's constructor or OnInitDialog.
    void SetAnchors(const DialogAnchor* table, bool grip);
    void SetSuppressIds(const int32_t* ids);  // zero-terminated
    void SetHelpTopic(int topic) { helpTopic_ = topic; }
    void SetCaption(const wxString& caption) { caption_ = caption; }
    // Attaches an expression edit to the edit control id (allowed: null for the default set);
    // null when the control is missing. The dialog owns it.
    SmartEdit* AttachSmartEdit(int id, const char16_t* allowed);
    // Moves a control by an offset in its parent's client coordinates.
    static void MoveControlBy(wxWindow* control, const wxPoint& offset);

    virtual int HelpTopic() const { return helpTopic_; }
    // Opens the help topic, or without one the page of the dialog's template.
    virtual void OpenHelpTopic();
    // Exchanges the dialog's fields (concrete dialogs override; the base exchanges nothing).
    // False when a field failed.
    virtual bool DoDataExchange(DlgExchange* ctx);
    // The framework's data exchange: DoDataExchange; on a failure the focus goes to the failed
    // control.
    bool UpdateData(bool save);
    // Saves, runs the kernel callback, reloads when it asks; re-entry returns true at once.
    bool UpdateDataWithCallback(bool save);
    // Saves, runs callback on the kernel data, reloads when it returns non-zero.
    virtual void RunKernelCallback(int (*callback)(void* data));
    // The remembered position of the dialog's family (DialogPositions).
    virtual bool LastPosition(bool store, DlgPoint* point);
    // The family whose remembered position the dialog opens at and stores; kDialogs unless set.
    void SetPositionFamily(DlgPositionFamily family) { positionFamily_ = family; }
    // A control's notification (focus, combo edit and drop-down); empty here.
    virtual void OnControlNotify(int code, wxWindow* control);
    // Called once the controls exist, before the dialog shows (after the framework's placement).
    virtual void OnInitDialog() {}
    // One field with a control of this dialog.
    bool ExchangeFields(FieldDescriptor* field, int controlId, bool load, bool reportEmpty,
                        DlgExchange* ctx);
    DlgControls* Controls() { return controls_.get(); }

    bool SuppressValidation() const { return suppress_; }
    void SetSuppressValidation(bool on) { suppress_ = on; }
    // True from the moment the run is ending (OK, Cancel, Esc) until the dialog is gone.
    bool Ending() const { return ending_; }
    bool AcceptsPicks() const { return picks_; }
    // A semi-modal dialog may stop and resume taking picks while it runs.
    void SetAcceptsPicks(bool on) { picks_ = on && hookMode_; }
    bool HookMode() const { return hookMode_; }
    void* KernelData() const { return callback_.data; }
    // The expression edits' change notice: a live update when a callback is set.
    void OnFieldChanged();
    // The live update of a field being typed: saves, runs the kernel callback, reloads when it
    // asks. The save is quiet: a number on its way to a good one (not yet readable, or out of its
    // range) is neither reported nor corrected; OK and leaving a page report it.
    bool UpdateTyped();
    CDVNDialog* next = nullptr;  // the next dialog of the main frame's chain

    // True when a call of handler runs in the sketch the innermost modal loop holds: a window of
    // a program dialog or sheet, or a pop-up menu shown from one (the application's one dispatch
    // of event handlers asks).
    static bool DispatchEnters(wxEvtHandler* handler);
    // The semi-modal dialog whose mouse hook is armed, or null.
    static CDVNDialog* HookDialog();
    // The main frame while it exists (it holds the dialog chain and the semi-modal flag), or null.
    static CMainFrame* MainFrame();
    // The application's event filter for mouse events while a semi-modal dialog runs: -1 lets
    // the event pass, else the event was eaten (beeps, picks, cursor) and the filter's result.
    static int MouseFilter(wxEvent& event);

  protected:
    // Where the grip square lies, in client pixels; empty without a grip.
    wxRect GripRect() const;
    // A click in the sketch view was accepted by the hover tracking, whose pick callback wrote
    // out: the controls reload.
    virtual void OnPicked(int32_t out);

  private:
    void init(const DialogTemplate* t, int (*callback)(void*), void* data, bool picks,
              wxWindow* parent);
    void place();
    // Moves the window back inside its display's work area where it reaches beyond it.
    void keepOnDesktop();
    void link();
    void unlink();
    void endRun();
    void onKeyHook(wxKeyEvent& event);
    void onButton(wxCommandEvent& event);
    void onSize(wxSizeEvent& event);
    void onPaint(wxPaintEvent& event);
    void onGripDown(wxMouseEvent& event);
    void onHelp(wxHelpEvent& event);
    void onClose(wxCloseEvent& event);
    void onCombo(wxCommandEvent& event);
    void onChildDown(wxMouseEvent& event);
    void pickMouse(wxMouseEvent& event, wxWindow* window);

    static CDVNDialog* hookDialog_;  // the semi-modal dialog whose mouse filter is armed
    bool built_ = false;
    DlgPositionFamily positionFamily_ = DlgPositionFamily::kDialogs;
    int helpTopic_ = 0;
    int templateId_ = 0;  // the template built; 0 none
    bool picks_ = false;
    bool hookMode_ = false;
    wxString caption_;
    std::vector<DialogAnchor> anchors_;  // with its terminating row; empty: no relayout
    bool grip_ = false;
    DlgPoint clientSize_{0, 0};  // at the last layout
    wxSize openClient_;          // when the run started: the least the controls are laid out for
    wxSize minimum_{10, 10};
    DlgCallbackState callback_;
    bool suppress_ = false;
    bool typing_ = false;  // the exchange runs for a field being typed
    std::vector<int32_t> suppressIds_;
    bool ending_ = false;
    wxGUIEventLoop* loop_ = nullptr;  // the semi-modal run's loop
    std::unique_ptr<DlgControls> controls_;
    std::vector<std::unique_ptr<SmartEdit>> edits_;
};

// The semi-modal flag and the head of the dialog chain (held by the main frame while it exists).
bool DialogSemiModal();
CDVNDialog* DialogChainHead();
