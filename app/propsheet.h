// The property sheets on the toolkit: a tabbed sheet (a wxNotebook of pages built from the
// templates of res/, with OK, Cancel and Help at absolute positions) that behaves as the
// program's dialogs do (semi-modal with picks in the sketch view, live update through the kernel
// callback, validation suppressed while the user leaves), and the object property sheet over the
// kernel's PropertyRecord with its first page, the object page.
//
// Invariants: a page is validated when it is left (the change is vetoed when a field fails) and
// when OK is pressed; a page that grew the sheet gives the growth back when it is left; the first
// page of the object sheet lives as long as the sheet, the others are rebuilt on every retarget.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

#include <memory>
#include <vector>

#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "dialogs/propmodel.h"

class CDVNPropSheet;

// A page: the field exchange of one kernel record through a control-id function.
class DVNPropPage : public wxPanel {
  public:
    // A page of template templateId (built when the sheet adds it) editing count descriptors of
    // record through controlId (slot index, descriptor index); extent: the control that must fit
    // into the sheet (0 none).
    DVNPropPage(int templateId, int extent, FieldDescriptor* record, GObj* obj,
                int (*controlId)(int slot, int index), int slot, int count);
    // The same over a template given directly (tests and built-in layouts).
    DVNPropPage(const DialogTemplate* t, int extent, FieldDescriptor* record, GObj* obj,
                int (*controlId)(int slot, int index), int slot, int count);
    ~DVNPropPage() override;

    // Creates the page's window and controls as a page of the sheet's notebook; false when the
    // template is missing.
    bool Build(wxNotebook* book);
    int TemplateId() const { return templateId_; }
    int Slot() const { return slot_; }
    int HelpTopic() const { return helpTopic_; }
    void SetHelpTopic(int topic) { helpTopic_ = topic; }
    int ExtentControl() const { return extent_; }
    FieldDescriptor* Record() const { return record_; }
    GObj* Object() const { return obj_; }
    DlgControls* Controls() { return controls_.get(); }
    // Attaches an expression edit to an edit of the page (allowed: null for the default set).
    SmartEdit* AttachSmartEdit(int id, const char16_t* allowed);
    // Takes over an expression edit made for an edit of the page (a slider edit, say).
    SmartEdit* AdoptSmartEdit(std::unique_ptr<SmartEdit> edit);
    // Exchanges every descriptor that has a control on the page; false when one failed. Stores
    // the slot as the one validated last.
    virtual bool Validate(DlgExchange* ctx);
    // Called once the controls exist.
    virtual void OnInitPage() {}

    // The growth this page gave the sheet while active.
    int growHeight = 0;
    int growWidth = 0;

  protected:
    CDVNPropSheet* Sheet() const;

  private:
    const DialogTemplate* templ_;
    int templateId_;
    int extent_;
    FieldDescriptor* record_;
    GObj* obj_;
    int (*controlId_)(int, int);
    int slot_;
    int count_;
    int helpTopic_ = 0;
    std::unique_ptr<DlgControls> controls_;
    std::vector<std::unique_ptr<SmartEdit>> edits_;
};

// A sheet: the dialog framework's run around a notebook of pages.
class CDVNPropSheet : public CDVNDialog {
  public:
    CDVNPropSheet(wxWindow* parent, bool picks, void* kernelData, int (*callback)(void* data));
    ~CDVNPropSheet() override;

    wxNotebook* Book() const { return book_; }
    // Adds a built page (the sheet owns it from now on); false when its template is missing.
    bool AddPage(DVNPropPage* page, bool select = false);
    // The page on show, or null.
    DVNPropPage* ActivePage() const;
    DVNPropPage* Page(size_t i) const;
    // Removes and deletes the pages from index first on.
    void DeletePagesFrom(size_t first);
    // Sizes the notebook for the largest page and places the buttons: OK where the framework's
    // layout puts Help and Help where it puts OK.
    void PlaceControls();
    // A subclass builds its pages (false) or stores the active page and removes them (true).
    virtual void BuildPages(bool tearDown);

    bool DoDataExchange(DlgExchange* ctx) override;
    int HelpTopic() const override;
    void OnInitDialog() override;

  protected:
    // Grows the sheet for a page whose extent control reaches below (right of) the notebook
    // (sign 1), or gives the page's growth back (sign -1).
    void Grow(DVNPropPage* page, int sign);

  private:
    void onChanging(wxBookCtrlEvent& event);
    void onChanged(wxBookCtrlEvent& event);

    wxNotebook* book_ = nullptr;
    // The sheet's and the notebook's sizes before any page grew them, the growth now shown and the
    // page it is shown for: sizes are set from these, not from the toolkit's last report, which
    // lags on a busy machine, and a page grows the sheet once however often it is shown.
    wxSize baseSize_, bookBaseSize_, grown_;
    DVNPropPage* grownPage_ = nullptr;
};

// The sheets' remembered position is forgotten (tests).
void PropSheetLastPositionForget();

// The object property sheet over the kernel's record.
class CPropDlg : public CDVNPropSheet {
  public:
    CPropDlg(wxWindow* parent, bool picks, PropertyRecord* record, int (*callback)(void* data));
    ~CPropDlg() override;
    void BuildPages(bool tearDown) override;
    void EndModal(int code) override;
    // Moves the sheet to another object (a pick or a menu choice): the active page saves with
    // validation suppressed, the pages are rebuilt for the object. False when the sheet closed.
    bool Retarget(GObj* obj);
    // The object edited now.
    GObj* Object() const;

  protected:
    void OnPicked(int32_t out) override;

  private:
    void buildForRecord(int pageToOpen);
    void retargetRoad();
    PropertyRecord* record_;
};

// The kernel's dialog of kind 4.
wxDialog* PropSheetMake(wxWindow* parent, const KernelDialogRequest& request);
