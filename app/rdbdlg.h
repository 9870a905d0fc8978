// The collection browser on the toolkit: CRDBDialog, a modal dialog on template 294 that shows a
// collection's description above its entries (RDBItemList, an owner-drawn list with multiple
// selection) and opens the selected ones. The rules are in app/rdbbrowse.*; the shell's
// RdbBrowserOpen service runs it.
#pragma once

#include <vector>

#include "app/dvndialog.h"
#include "app/rdbbrowse.h"

class RDBItemList;
class wxVListBox;

class CRDBDialog : public CDVNDialog {
  public:
    explicit CRDBDialog(RdbBrowser* browser);

    // Shows the browser's record again: the description, the entries (none selected) and Open.
    void ShowCollection();
    // Enables Open by the selection.
    void UpdateOpenButton();
    wxVListBox* List() const;
    // The selected rows, from 0, in order.
    std::vector<int> Selection() const;

    bool DoDataExchange(DlgExchange* ctx) override;
    void OnInitDialog() override { ShowCollection(); }

    // The browser's dialog while its modal loop runs, or null.
    static CRDBDialog* Current();

  private:
    RdbBrowser* browser_;
    RDBItemList* list_ = nullptr;
};

// The shell's RdbBrowserOpen: the collection browser over the record (see app/shellsvc.h).
int RdbBrowserOpenShell(Collection* collection);
