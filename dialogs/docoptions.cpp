// The document options dialog's rules; see docoptions.h.
#include "dialogs/docoptions.h"

#include <algorithm>
#include <string>

#include "app/shellsvc.h"
#include "dialogs/dlgfield.h"
#include "docfile/doclists.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/pagedarray.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "tools/toollib.h"

namespace {

// The view texts' string ids: {pages, tools} for the label, the add button, the delete button and
// the check box.
struct ViewText {
    int id;
    int pages;
    int tools;
};
constexpr ViewText kViewTexts[] = {{kDocOptNameLabel, 36892, 36893},
                                   {kDocOptAdd, 36894, 36895},
                                   {kDocOptDelete, 36896, 36897},
                                   {kDocOptCheck, 36902, 36903}};

// Group 3 items of the add-page menu.
constexpr int kItemOtherDocs = 23;
// Text of the command stored with page index -1, which RunPageCommand expands to all pages.
constexpr int kItemAllPages = 24;
constexpr int kItemEmptyPage = 25;
constexpr int kItemCopy = 26;
// Greyed heading above this document's own pages.
constexpr int kItemThisDoc = 27;
constexpr int kBusyCopyTitle = 3;  // "Kopiranje..."
constexpr int kTextRoomDocOpt = 260;

std::u16string loadString(int id) {
    // Zeroed first, so a load that writes nothing yields an empty string.
    char16_t text[256] = {};
    ResLoadString(uint32_t(id), text, 256);
    return text;
}

// A menu text: every "&" doubled, so none marks a mnemonic.
std::u16string menuText(const std::u16string& text) {
    // "A&B" becomes "A&&B", which a menu shows with a single "&".
    std::u16string out;
    for (char16_t c : text) {
        out += c;
        if (c == u'&') out += u'&';
    }
    return out;
}

}  // namespace

std::u16string DocOptionsCopiedTitle(const std::u16string& docName, int index, int pageCount) {
    // Only the last dot counts: "a.b.dvn" with index 1 of 3 pages gives "a.b:2".
    const size_t dot = docName.rfind(u'.');
    std::u16string title = dot == std::u16string::npos ? docName : docName.substr(0, dot);
    if (pageCount > 1) {
        // The digits are plain ASCII, so they can be widened to char16_t one by one.
        const std::string number = std::to_string(index + 1);
        title += u':';
        title.append(number.begin(), number.end());
    }
    // The limit includes the number: a 78-character name with ":12" makes 81 and yields no title,
    // rather than a cut one.
    return title.size() > size_t(kDocOptTitleMax) ? std::u16string() : title;
}

// Asks the document side, not the list control, whose rows may be out of date until FillList runs.
int DocOptionsModel::count() {
    return pagesView_ ? ops_->PageCount() : ops_->ToolCount();
}

std::u16string DocOptionsModel::itemText(int index) {
    if (!pagesView_) return ops_->ToolName(index);
    // The result is ignored, because a row shows the page's number just as well as a title of its
    // own.
    std::u16string title;
    ops_->PageTitle(index, &title);
    return title;
}

void DocOptionsModel::Init(bool pagesView) {
    // Set first, because SetViewTexts and FillList both choose their source by it.
    pagesView_ = pagesView;
    controls_->SetCheckState(kDocOptPages, pagesView ? 1 : 0);
    controls_->SetCheckState(kDocOptTools, pagesView ? 0 : 1);
    SetViewTexts();
    // A missing front page (-1) becomes 0 here, since FillList takes a negative value as "keep the
    // list's selection".
    FillList(pagesView ? std::max(ops_->FrontIndex(), 0) : toolSelection_);
}

void DocOptionsModel::SetViewTexts() {
    for (const ViewText& t : kViewTexts)
        controls_->SetText(t.id, loadString(pagesView_ ? t.pages : t.tools));
}

void DocOptionsModel::FillList(int selection) {
    const int n = count();
    // Read before the rows are replaced, while the list still holds its old selection.
    if (selection < 0) selection = std::max(view_->ListSelection(), 0);
    // After deleting the last of 4 items, selection 3 with n = 3 becomes 2. An empty list gives
    // -1, which also clears the name edit.
    if (selection >= n) selection = n - 1;
    std::vector<std::u16string> rows;
    rows.reserve(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) rows.push_back(itemText(i));
    view_->ListSetRows(rows);
    view_->ListSelect(selection);
    controls_->SetText(kDocOptName, selection >= 0 ? rows[size_t(selection)] : std::u16string());
    // The edit shows a stored name again. A title still waiting at this point is dropped, so
    // callers that must keep it call ApplyPendingName first.
    pendingName_ = false;
    lastSelection_ = selection;
    // Must come before UpdateControls, which counts the broken links of the front page.
    if (pagesView_ && selection >= 0) ops_->SetFront(selection);
    UpdateControls();
}

bool DocOptionsModel::CanCopy() {
    return !ops_->OtherDocuments().empty() || ops_->LibraryHasTools();
}

// Derives each control's state anew from the list and the document, so it can run after any
// change. The rows themselves must already be up to date.
void DocOptionsModel::UpdateControls() {
    const int selection = view_->ListSelection();
    const int n = view_->ListCount();
    // An empty page can be added at any time, while a tool can only be copied if some source
    // exists.
    controls_->Enable(kDocOptAdd, pagesView_ || CanCopy());
    const bool noTools = !pagesView_ && n == 0;
    controls_->Show(kDocOptNoTools, noTools);
    for (int id : {kDocOptList, kDocOptName, kDocOptNameLabel}) controls_->Show(id, !noTools);
    // The last page stays: a document keeps at least one.
    controls_->Enable(kDocOptDelete, pagesView_ ? n > 1 && selection >= 0 : n >= 1);
    if (pagesView_) {
        controls_->Enable(kDocOptCheck, n >= 2);
        controls_->SetCheckState(kDocOptCheck, ops_->PageTabs() ? 1 : 0);
    } else {
        controls_->Enable(kDocOptCheck, true);
        controls_->SetCheckState(kDocOptCheck, ops_->ScriptVisible() ? 1 : 0);
    }
    // A typed title that is still waiting must not be overwritten by the stored one.
    if (!pendingName_)
        controls_->SetText(kDocOptName, selection >= 0 ? itemText(selection) : std::u16string());
    // Passing false only counts the links, without selecting them; the tools view skips the count.
    const bool links = pagesView_ && ops_->BrokenLinks(false) > 0;
    for (int id : {kDocOptLinksGroup, kDocOptLinksText, kDocOptLinksButton}) {
        controls_->Show(id, links);
        controls_->Enable(id, links);
    }
    int top = 0, bottom = 0;
    view_->ControlEdges(kDocOptLinksGroup, &top, &bottom);
    // With group edges 200 and 260 the height is 272 while the links show and 200 when they are
    // hidden, which cuts the group off.
    view_->SetClientHeight(DocOptionsHeight(top, bottom, links));
    // From here on a typed name belongs to this row, so a name for the previous row must have been
    // applied before.
    lastSelection_ = selection;
}

void DocOptionsModel::ApplyName(int index, bool inPlace) {
    // Also covers lastSelection_ being -1 when nothing was selected.
    if (index < 0 || index >= count()) return;
    const std::u16string text = controls_->Text(kDocOptName);
    const bool wasRenaming = renaming_;
    // While set, OnNameChanged ignores edit changes that the renaming itself may cause. The
    // earlier value is restored afterwards, so nested calls keep the guard up.
    renaming_ = true;
    if (pagesView_)
        ops_->SetPageTitle(index, text);
    else
        ops_->SetToolName(index, text);
    pendingName_ = false;
    renaming_ = wasRenaming;
    // renaming_ is still true here only inside an outer guarded step; then the list is not
    // refilled either. The row text is read back from the document, so an untitled page shows its
    // number.
    if (inPlace || renaming_)
        view_->ListSetRow(index, itemText(index));
    else
        FillList(index);
}

void DocOptionsModel::ApplyPendingName() {
    // Uses lastSelection_, because the list's own selection may already have moved to another row.
    if (pendingName_ && !renaming_) ApplyName(lastSelection_, true);
}

void DocOptionsModel::OnNameChanged() {
    if (renaming_) return;
    if (pagesView_)
        pendingName_ = true;
    else
        ApplyName(lastSelection_, true);
}

void DocOptionsModel::OnSelChange() {
    // A title typed for the item left behind goes to that item, not to the one now selected.
    ApplyPendingName();
    const int selection = view_->ListSelection();
    // The front page changes before UpdateControls, which then loads the new item's name into the
    // edit and moves lastSelection_ on.
    if (pagesView_ && selection >= 0) ops_->SetFront(selection);
    UpdateControls();
}

void DocOptionsModel::OnDelete() {
    // Done before the deletion, which shifts the indices that the waiting title depends on.
    ApplyPendingName();
    const int selection = view_->ListSelection();
    if (selection < 0) return;
    if (pagesView_)
        ops_->DeletePage(selection);
    else
        ops_->RemoveTool(selection);
    // The same index now selects the item that followed. Deleting row 2 of 5 selects the former
    // row 3; deleting row 4 selects the new last row, 3.
    FillList(selection);
}

void DocOptionsModel::OnCheck(bool checked) {
    // One check box serves both views, so the current view decides which setting it changes.
    if (pagesView_)
        ops_->SetPageTabs(checked);
    else
        ops_->ShowScript(checked);
}

void DocOptionsModel::OnSelectLinks() {
    ops_->BrokenLinks(true);
    // -1 keeps the row that is selected in the list.
    FillList(-1);
}

void DocOptionsModel::SwitchView(bool pages) {
    if (pages == pagesView_) return;
    // Must run while pagesView_ still names the view in which the text was typed.
    ApplyPendingName();
    // Remembered so that returning to the tools finds the same row. The pages view needs no such
    // memory, since its row is the front page.
    if (!pagesView_) toolSelection_ = std::max(view_->ListSelection(), 0);
    pagesView_ = pages;
    SetViewTexts();
    FillList(pages ? std::max(ops_->FrontIndex(), 0) : toolSelection_);
}

void DocOptionsModel::MoveItem(int from, int to) {
    // Applied before the move, because afterwards lastSelection_ could point at a different item.
    ApplyPendingName();
    if (pagesView_)
        ops_->MovePage(from, to);
    else
        ops_->MoveTool(from, to);
    FillList(to);
}

void DocOptionsModel::Dropped(int source, int target) {
    const int to = DragListDropIndex(source, target);
    // A negative drop index means no move. Both ends are checked against the document's current
    // count.
    if (to >= 0 && source < count() && to < count()) MoveItem(source, to);
}

// Builds a flat row list in which submenu and end rows nest, and fills commands_ alongside it.
// Greyed rows, separators and submenu headers carry id 0 and have no command.
std::vector<DocOptionsMenuRow> DocOptionsModel::PageMenu(const std::u16string& buttonText) {
    ApplyPendingName();
    commands_.clear();
    std::vector<DocOptionsMenuRow> rows;
    // Adds a command and its row together. The id is the table position plus 2, as 0 means none
    // and 1 the empty page: two own pages get 2 and 3, and another document's three pages get 4 to
    // 6, with 7 for all of them. Pass raw text, since "&" is doubled here.
    auto item = [&](const std::u16string& text, const CopyCommand& c) {
        commands_.push_back(c);
        rows.push_back(
            {DocOptionsMenuRow::kItem, int(commands_.size()) + 1, menuText(text), false});
    };
    rows.push_back({DocOptionsMenuRow::kItem, 0, menuText(buttonText), true});
    rows.push_back({DocOptionsMenuRow::kSeparator, 0, {}, false});
    rows.push_back({DocOptionsMenuRow::kItem, 1,
                    menuText(StrGroupText(kStrGroupKernelTexts, kItemEmptyPage)), false});
    // This submenu stays open over all the copy sources below and is closed by the last row.
    rows.push_back({DocOptionsMenuRow::kSubmenu, 0,
                    menuText(StrGroupText(kStrGroupKernelTexts, kItemCopy)), false});
    rows.push_back({DocOptionsMenuRow::kItem, 0,
                    menuText(StrGroupText(kStrGroupKernelTexts, kItemThisDoc)), true});
    const DocOptionsSource self = ops_->ThisDocument();
    const int selfPages = int(self.titles.size());
    for (int i = 0; i < selfPages; ++i)
        item(self.titles[size_t(i)], {self.doc, i, selfPages, self.name});
    const std::vector<DocOptionsSource> others = ops_->OtherDocuments();
    for (size_t d = 0; d < others.size(); ++d) {
        const DocOptionsSource& o = others[d];
        const int pages = int(o.titles.size());
        // The heading appears once, and only if another document is open.
        if (d == 0) {
            rows.push_back({DocOptionsMenuRow::kSeparator, 0, {}, false});
            rows.push_back({DocOptionsMenuRow::kItem, 0,
                            menuText(StrGroupText(kStrGroupKernelTexts, kItemOtherDocs)), true});
        }
        // A document with one page needs no submenu: its name is itself the copy command.
        if (pages == 1) {
            item(o.name, {o.doc, 0, 1, o.name});
            continue;
        }
        if (pages < 1) continue;
        rows.push_back({DocOptionsMenuRow::kSubmenu, 0, menuText(o.name), false});
        for (int i = 0; i < pages; ++i) item(o.titles[size_t(i)], {o.doc, i, pages, o.name});
        rows.push_back({DocOptionsMenuRow::kSeparator, 0, {}, false});
        // Index -1 stands for every page; the stored page count tells RunPageCommand how many to
        // copy.
        item(StrGroupText(kStrGroupKernelTexts, kItemAllPages), {o.doc, -1, pages, o.name});
        rows.push_back({DocOptionsMenuRow::kEndSubmenu, 0, {}, false});
    }
    rows.push_back({DocOptionsMenuRow::kEndSubmenu, 0, {}, false});
    return rows;
}

// Copies one page and, if it came from another document and has no title of its own, names it
// after its source.
void DocOptionsModel::copyAndName(const CopyCommand& c, int index, DocRecord* self) {
    // The copy is made in either case. A failed copy has nothing to name, and a copy within the
    // same document keeps what it has.
    if (ops_->CopyPage(c.doc, index) >= 20 || c.doc == self) return;
    // CopyPage appends, so the new page is the last one.
    const int last = ops_->PageCount() - 1;
    std::u16string own;
    // True means that the copy brought its own title, which is kept.
    if (last < 0 || ops_->PageTitle(last, &own)) return;
    const std::u16string title = DocOptionsCopiedTitle(c.name, index, c.pages);
    if (!title.empty()) ops_->SetPageTitle(last, title);
}

void DocOptionsModel::RunPageCommand(int id) {
    // The table is taken out before anything runs, so each menu's commands can be used once only.
    const std::vector<CopyCommand> commands = std::move(commands_);
    commands_.clear();
    if (id == 1) {
        ops_->AddEmptyPage();
    } else if (id >= 2 && size_t(id - 2) < commands.size()) {
        const CopyCommand& c = commands[size_t(id - 2)];
        // Fetched before copying, to tell copies within this document from those of other
        // documents.
        DocRecord* self = ops_->ThisDocument().doc;
        if (c.index >= 0) {
            copyAndName(c, c.index, self);
        } else {
            // Uses the page count from when the menu was built. A page that fails to copy does not
            // stop the rest.
            for (int i = 0; i < c.pages; ++i) copyAndName(c, i, self);
        }
    } else {
        // Id 0, or one outside the table, leaves the list and its selection untouched.
        return;
    }
    // New pages go to the end, so selecting the last row also makes the newest page the front
    // page.
    FillList(ops_->PageCount() - 1);
}

void DocOptionsModel::AfterToolCopy(bool appended) {
    if (!appended) return;
    const bool wasRenaming = renaming_;
    // The tools view applies edit changes at once to lastSelection_. Without the guard, a change
    // raised by filling the edit could rename the tool selected before.
    renaming_ = true;
    FillList(count() - 1);
    renaming_ = wasRenaming;
}

// ---- the front document

namespace {

// Takes a snapshot of the name and titles, so the menu text does not depend on later changes. doc
// must not be null.
DocOptionsSource sourceOf(DocRecord* doc) {
    DocOptionsSource s{doc, {}, {}};
    char16_t text[kTextRoomDocOpt] = {};
    if (UiDocumentTitle(doc, text, kTextRoomDocOpt)) s.name = text;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) {
        // Cleared for each page, so no title carries over from the page before.
        char16_t title[kDocPageTitleUnits] = {};
        DocPageGetTitle(title, i, doc);
        s.titles.push_back(title);
    }
    return s;
}

}  // namespace

int DocOptionsFrontOps::PageCount() {
    // Without a front document the count is 0, and FillList then selects nothing.
    return FrontDoc ? FrontDoc->lists[kDocPages].count : 0;
}

int DocOptionsFrontOps::FrontIndex() {
    return FrontDoc ? DocFrontSketchIndex(FrontDoc) : -1;
}

void DocOptionsFrontOps::SetFront(int index) {
    if (FrontDoc) DocSetFrontSketch(FrontDoc, index);
}

bool DocOptionsFrontOps::PageTitle(int index, std::u16string* out) {
    char16_t title[kDocPageTitleUnits] = {};
    // Without a front document the title is empty and the result false.
    const int own = FrontDoc ? DocPageGetTitle(title, index, FrontDoc) : 0;
    *out = title;
    return own != 0;
}

// Results of 20 and above are failures, and each is reported as out of memory.
void DocOptionsFrontOps::SetPageTitle(int index, const std::u16string& text) {
    if (FrontDoc && DocPageSetTitle(FrontDoc, index, text.c_str()) >= 20)
        AlertShowError(kResultNoMemory, 0);
}

void DocOptionsFrontOps::MovePage(int from, int to) {
    DocPageMove(from, to);
}

void DocOptionsFrontOps::DeletePage(int index) {
    DocPageDelete(index);
}

int DocOptionsFrontOps::BrokenLinks(bool select) {
    // Looks at the front page only, so the count fits the selected row only after SetFront.
    return FrontDoc ? DocPageBrokenLinks(FrontDoc->frontPage, select ? 1 : 0, FrontDoc) : 0;
}

bool DocOptionsFrontOps::PageTabs() {
    return FrontDoc && FrontDoc->pageTabs;
}

void DocOptionsFrontOps::SetPageTabs(bool on) {
    if (!FrontDoc) return;
    FrontDoc->pageTabs = on ? 1 : 0;
    // Rebuilt after the flag is stored, so that the tabs follow the new value.
    DocRebuildPageTabs(FrontDoc);
}

void DocOptionsFrontOps::AddEmptyPage() {
    if (!FrontDoc) return;
    SketchRecord* page = nullptr;
    const int rc = DocAddNewSketch(kDocPages, FrontDoc, &page, nullptr, 1);
    // The failure is shown here because the method returns nothing to its caller.
    if (rc >= 20) AlertShowError(rc, 0);
    DocRebuildPageTabs(FrontDoc);
}

DocOptionsSource DocOptionsFrontOps::ThisDocument() {
    // The empty source has no titles, so PageMenu adds no own pages for it.
    return FrontDoc ? sourceOf(FrontDoc) : DocOptionsSource{nullptr, {}, {}};
}

std::vector<DocOptionsSource> DocOptionsFrontOps::OtherDocuments() {
    std::vector<DocOptionsSource> others;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // vector through user.
    UiForEachDocument(
        [](DocRecord* doc, SketchRecord*, void* user) -> int {
            if (doc != FrontDoc && doc->lists[kDocPages].count > 0)
                static_cast<std::vector<DocOptionsSource>*>(user)->push_back(sourceOf(doc));
            return 1;
        },
        &others);
    return others;
}

int DocOptionsFrontOps::CopyPage(DocRecord* doc, int index) {
    SketchRecord* page = doc ? DocSketchAt(doc, index) : nullptr;
    // With no such page or no front document, this returns 0 before any busy feedback starts.
    if (!page || !FrontDoc) return 0;
    BusyRecord* busy = nullptr;
    BusyBegin(kBusyCopyTitle, 0, 0, &busy);
    const int rc = DocPageDuplicate(page, busy);
    // Ended before a possible alert, so the busy feedback is not left running behind it. The tabs
    // are rebuilt whether or not the copy succeeded.
    BusyEnd(busy);
    DocRebuildPageTabs(FrontDoc);
    if (rc >= 20) AlertShowError(rc, 0);
    return rc;
}

int DocOptionsFrontOps::ToolCount() {
    // The highest index counts from 0, so a highest of 4 means five tools. Without a snapshot
    // there are none.
    return DocToolListSnap ? PagedArrayHighest(DocToolListSnap) + 1 : 0;
}

std::u16string DocOptionsFrontOps::ToolName(int index) {
    // Zeroed, so an index for which no name is written gives an empty text.
    char16_t name[kDocToolNameUnits] = {};
    DocToolGetName(index, name, kDocToolNameUnits);
    return name;
}

void DocOptionsFrontOps::SetToolName(int index, const std::u16string& name) {
    DocToolSetName(name.c_str(), index);
}

void DocOptionsFrontOps::MoveTool(int from, int to) {
    DocToolReorder(from, to);
}

void DocOptionsFrontOps::RemoveTool(int index) {
    DocToolRemove(index);
}

bool DocOptionsFrontOps::LibraryHasTools() {
    // Both output arguments are null because only the count matters here.
    return ToolLibraryCount(nullptr, nullptr) != 0;
}

bool DocOptionsFrontOps::ScriptVisible() {
    return ScriptViewIsVisible() != 0;
}

void DocOptionsFrontOps::ShowScript(bool show) {
    // Does not touch the check box; UpdateControls reads the visibility back on its next run.
    ScriptViewShow(show ? 1 : 0);
}
