// The preferences sheets: the basic sheet "Postavke" (kind 5: units, colours, text, tools) and
// the advanced sheet "Napredne postavke" (kind 22: export, sampling, system) over a
// PreferencesRecord. The rules are dialogs/prefdlg.*.
#pragma once

#include "app/propsheet.h"
#include "dialogs/prefdlg.h"

struct KernelDialogRequest;

class CPrefDlg : public CDVNPropSheet {
  public:
    CPrefDlg(wxWindow* parent, PreferencesRecord* record, int (*callback)(void* data),
             bool advanced);
    ~CPrefDlg() override;
    // Builds the pages of the record's rows and opens on its active page (false), or stores the
    // page validated last as the active page and removes the pages (true).
    void BuildPages(bool tearDown) override;
    void EndModal(int code) override;
    bool Advanced() const { return advanced_; }

  private:
    PreferencesRecord* record_;
    bool advanced_;
    bool torn_ = false;
};

wxDialog* CPrefDlgMake(wxWindow* parent, const KernelDialogRequest& request);
