// The document options dialog's rules without the toolkit: which view shows (pages or custom
// tools), filling the list, enabling and showing the controls, applying names, moving items by
// dragging, the broken-links group with the dialog's height, the add-page menu and its commands,
// and the title a copied page takes. The document side is a DocOptionsOps (the real one over
// docfile/doclists.*), the window a DocOptionsView beside the dialog's DlgControls.
//
// Invariants: in the pages view the selected page is the document's front page after every
// operation; a name typed into the edit is applied to the item it was typed for (the last
// selection) before the selection, the view or the list changes; the add-page menu's command
// table lives from PageMenu until the next PageMenu or RunPageCommand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/userlist.h"

class DlgControls;
struct DocRecord;

// Control ids of the dialog's template (201).
inline constexpr int kDocOptTemplate = 201;
inline constexpr int kDocOptPages = 1273;      // radio "Stranice"
inline constexpr int kDocOptTools = 1272;      // radio "Alati"
inline constexpr int kDocOptNameLabel = 1274;  // the name edit's label
inline constexpr int kDocOptName = 1154;       // the name edit
inline constexpr int kDocOptList = 1181;       // the list
inline constexpr int kDocOptAdd = 1177;        // the add (pages) or copy (tools) menu button
inline constexpr int kDocOptDelete = 1178;
inline constexpr int kDocOptCheck = 1159;  // page tabs (pages) or the script view (tools)
inline constexpr int kDocOptLinksGroup = 1202;
inline constexpr int kDocOptLinksText = 1201;
inline constexpr int kDocOptLinksButton = 1200;
inline constexpr int kDocOptNoTools = 1278;     // shown alone in a tools view without tools
inline constexpr int kDocOptAddCommand = 3177;  // the menu button's own command (1177 + 2000)
inline constexpr int kDocOptHelpTopic = 48;

// Pixels the dialog reaches below the broken-links group while it shows.
inline constexpr int kDocOptLinksMargin = 12;
// Characters of a page title and of a tool name the dialog applies.
inline constexpr int kDocOptTitleMax = 80;
inline constexpr int kDocOptToolNameMax = 81;

// A document pages may be copied from.
struct DocOptionsSource {
    DocRecord* doc;                      // the kernel document (the fake's own token in tests)
    std::u16string name;                 // its name as the user sees it ("Skica.dvn")
    std::vector<std::u16string> titles;  // its pages' titles (a page's number when it has none)
};

// The document side: the front document's pages and the dialog's tool snapshot.
class DocOptionsOps {
  public:
    virtual ~DocOptionsOps() = default;
    virtual int PageCount() = 0;
    virtual int FrontIndex() = 0;  // -1 none
    virtual void SetFront(int index) = 0;
    // The page's own title or its number; true when it has a title of its own.
    virtual bool PageTitle(int index, std::u16string* out) = 0;
    virtual void SetPageTitle(int index, const std::u16string& text) = 0;
    virtual void MovePage(int from, int to) = 0;
    virtual void DeletePage(int index) = 0;
    // The broken page-link buttons of the front page; select shows and selects them.
    virtual int BrokenLinks(bool select) = 0;
    virtual bool PageTabs() = 0;
    virtual void SetPageTabs(bool on) = 0;
    // A new empty page at the end.
    virtual void AddEmptyPage() = 0;
    // This document, and every other open document, as copy sources.
    virtual DocOptionsSource ThisDocument() = 0;
    virtual std::vector<DocOptionsSource> OtherDocuments() = 0;
    // Appends a copy of page index of doc; the result code (20 and above: nothing added).
    virtual int CopyPage(DocRecord* doc, int index) = 0;

    virtual int ToolCount() = 0;
    virtual std::u16string ToolName(int index) = 0;
    virtual void SetToolName(int index, const std::u16string& name) = 0;
    virtual void MoveTool(int from, int to) = 0;
    virtual void RemoveTool(int index) = 0;
    // Whether the loaded tool library holds a tool.
    virtual bool LibraryHasTools() = 0;
    virtual bool ScriptVisible() = 0;
    virtual void ShowScript(bool show) = 0;
};

// The window side beyond the plain controls: the list's rows and selection, control edges and
// the dialog's client height.
class DocOptionsView {
  public:
    virtual ~DocOptionsView() = default;
    virtual void ListSetRows(const std::vector<std::u16string>& rows) = 0;
    virtual void ListSetRow(int row, const std::u16string& text) = 0;
    virtual int ListCount() = 0;
    virtual int ListSelection() = 0;  // -1 none
    virtual void ListSelect(int row) = 0;
    // A control's top and bottom edge in client pixels.
    virtual void ControlEdges(int id, int* top, int* bottom) = 0;
    // Sets the client height without moving the dialog.
    virtual void SetClientHeight(int height) = 0;
};

// The real document side: the front document and the dialog's snapshots (docfile/doclists.*).
class DocOptionsFrontOps : public DocOptionsOps {
  public:
    int PageCount() override;
    int FrontIndex() override;
    void SetFront(int index) override;
    bool PageTitle(int index, std::u16string* out) override;
    void SetPageTitle(int index, const std::u16string& text) override;
    void MovePage(int from, int to) override;
    void DeletePage(int index) override;
    int BrokenLinks(bool select) override;
    bool PageTabs() override;
    void SetPageTabs(bool on) override;
    void AddEmptyPage() override;
    DocOptionsSource ThisDocument() override;
    std::vector<DocOptionsSource> OtherDocuments() override;
    // Under busy feedback (title 3); a failure shows its alert.
    int CopyPage(DocRecord* doc, int index) override;
    int ToolCount() override;
    std::u16string ToolName(int index) override;
    void SetToolName(int index, const std::u16string& name) override;
    void MoveTool(int from, int to) override;
    void RemoveTool(int index) override;
    bool LibraryHasTools() override;
    bool ScriptVisible() override;
    void ShowScript(bool show) override;
};

// One row of the add-page menu.
struct DocOptionsMenuRow {
    enum Kind { kItem, kSeparator, kSubmenu, kEndSubmenu } kind;
    int id;               // an item's command (0 for a greyed one)
    std::u16string text;  // an item's or a submenu's text ("&" doubled)
    bool greyed;
};

// The title a page copied from another document takes: the document's name up to its last ".",
// with ":" and the page number (index + 1) when the document has more than one page; empty (no
// title set) when that is longer than kDocOptTitleMax characters.
std::u16string DocOptionsCopiedTitle(const std::u16string& docName, int index, int pageCount);
// The dialog's client height: kDocOptLinksMargin below the group while it shows, else its top.
inline int DocOptionsHeight(int groupTop, int groupBottom, bool linksShown) {
    return linksShown ? groupBottom + kDocOptLinksMargin : groupTop;
}

// The dialog's state and its rules; its drag steps move the list's items.
class DocOptionsModel : public DragListCore {
  public:
    DocOptionsModel(DocOptionsOps* ops, DlgControls* controls, DocOptionsView* view)
        : ops_(ops), controls_(controls), view_(view) {}

    // Initialisation: the view's radio, texts, the list on the front page (or the first tool),
    // the controls.
    void Init(bool pagesView);
    bool PagesView() const { return pagesView_; }
    int LastSelection() const { return lastSelection_; }

    // Fills the list and selects selection (negative: the list's selection or 0; beyond the
    // count: the last item); in the pages view that page becomes the front page.
    void FillList(int selection);
    void UpdateControls();
    // Applies the name edit's text to item index; in place (renaming) only that row is rewritten.
    void ApplyName(int index, bool inPlace);
    // Moves an item (page or tool) and selects it at its new place.
    void MoveItem(int from, int to);
    void SetViewTexts();

    // Events of the window.
    void OnSelChange();
    void OnDelete();
    void OnCheck(bool checked);
    void OnSelectLinks();
    // The name edit changed (typed): the tools view renames at once, the pages view waits.
    void OnNameChanged();
    // The name edit lost the focus, or the dialog is ending with OK: a waiting name is applied.
    void ApplyPendingName();
    void SwitchView(bool pages);
    // A double click on a row: true when it ends the dialog with OK (pages view, a row).
    bool DoubleClickEnds(int row) const { return pagesView_ && row >= 0; }

    // The add-page menu under the button's text, with its command table; the previous table goes.
    std::vector<DocOptionsMenuRow> PageMenu(const std::u16string& buttonText);
    // Carries out a command of the last PageMenu (0: none); the last page is selected after a
    // page was added.
    void RunPageCommand(int id);
    // After a tool was copied in from the library's menu (appended true): the last tool is
    // selected.
    void AfterToolCopy(bool appended);
    // Whether the copy menu has anything to offer: another open document or library tools.
    bool CanCopy();

  protected:
    void Dropped(int source, int target) override;

  private:
    struct CopyCommand {
        DocRecord* doc;
        int index;  // -1: every page
        int pages;  // the document's page count
        std::u16string name;
    };
    int count();
    std::u16string itemText(int index);
    void copyAndName(const CopyCommand& c, int index, DocRecord* self);

    DocOptionsOps* ops_;
    DlgControls* controls_;
    DocOptionsView* view_;
    bool pagesView_ = true;
    int toolSelection_ = 0;
    int lastSelection_ = -1;
    bool renaming_ = false;
    bool pendingName_ = false;           // the edit holds a typed page title not applied yet
    std::vector<CopyCommand> commands_;  // by id - 2
};
