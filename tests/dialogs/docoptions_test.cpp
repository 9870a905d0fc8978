// The document options dialog's rules over fake page and tool operations, a recording control
// fake and a fake list: enabling by view and count, the tools view without tools, drops, copied
// page titles, the broken-links group with the dialog's height, names applied to the item they
// were typed for, and the view switch.
#include "dialogs/docoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogs/dlg_fake.h"

namespace {

struct FakePage {
    std::u16string title;  // empty: none of its own
    int links = 0;         // broken page-link buttons
};

struct FakeDoc {
    std::u16string name;
    std::vector<FakePage> pages;
};

DocRecord* tokenOf(FakeDoc* doc) {
    return reinterpret_cast<DocRecord*>(doc);
}

class FakeOps : public DocOptionsOps {
  public:
    int PageCount() override { return int(self.pages.size()); }
    int FrontIndex() override { return front; }
    void SetFront(int index) override { front = index; }
    bool PageTitle(int index, std::u16string* out) override { return titleOf(self, index, out); }
    void SetPageTitle(int index, const std::u16string& text) override {
        log.push_back("title " + std::to_string(index));
        const std::string number = std::to_string(index + 1);
        self.pages.at(size_t(index)).title =
            text == std::u16string(number.begin(), number.end()) ? std::u16string() : text;
    }
    void MovePage(int from, int to) override {
        log.push_back("move " + std::to_string(from) + " " + std::to_string(to));
        const FakePage p = self.pages.at(size_t(from));
        self.pages.erase(self.pages.begin() + from);
        self.pages.insert(self.pages.begin() + to, p);
    }
    void DeletePage(int index) override {
        log.push_back("delete " + std::to_string(index));
        self.pages.erase(self.pages.begin() + index);
        front = std::min(front, int(self.pages.size()) - 1);
    }
    int BrokenLinks(bool select) override {
        if (select) log.push_back("select links");
        return front >= 0 ? self.pages.at(size_t(front)).links : 0;
    }
    bool PageTabs() override { return tabs; }
    void SetPageTabs(bool on) override { tabs = on; }
    void AddEmptyPage() override { self.pages.push_back({}); }
    DocOptionsSource ThisDocument() override { return sourceOf(&self); }
    std::vector<DocOptionsSource> OtherDocuments() override {
        std::vector<DocOptionsSource> out;
        for (FakeDoc& d : others) out.push_back(sourceOf(&d));
        return out;
    }
    int CopyPage(DocRecord* doc, int index) override {
        log.push_back("copy " + std::to_string(index));
        if (failCopy) return 100;
        // A copy keeps the source page's own title, as the page's record is copied whole.
        self.pages.push_back(reinterpret_cast<FakeDoc*>(doc)->pages.at(size_t(index)));
        return 0;
    }
    int ToolCount() override { return int(tools.size()); }
    std::u16string ToolName(int index) override { return tools.at(size_t(index)); }
    void SetToolName(int index, const std::u16string& name) override {
        log.push_back("tool name " + std::to_string(index));
        tools.at(size_t(index)) = name;
    }
    void MoveTool(int from, int to) override {
        const std::u16string t = tools.at(size_t(from));
        tools.erase(tools.begin() + from);
        tools.insert(tools.begin() + to, t);
    }
    void RemoveTool(int index) override { tools.erase(tools.begin() + index); }
    bool LibraryHasTools() override { return library; }
    bool ScriptVisible() override { return script; }
    void ShowScript(bool show) override { script = show; }

    std::vector<std::u16string> Titles() {
        std::vector<std::u16string> out;
        for (int i = 0; i < PageCount(); ++i) {
            std::u16string t;
            PageTitle(i, &t);
            out.push_back(t);
        }
        return out;
    }

    FakeDoc self{u"Ova.dvn", {}};
    std::vector<FakeDoc> others;
    std::vector<std::u16string> tools;
    int front = 0;
    bool tabs = true, library = false, script = false, failCopy = false;
    std::vector<std::string> log;

  private:
    static bool titleOf(const FakeDoc& d, int index, std::u16string* out) {
        const FakePage& p = d.pages.at(size_t(index));
        if (!p.title.empty()) {
            *out = p.title;
            return true;
        }
        const std::string number = std::to_string(index + 1);
        *out = std::u16string(number.begin(), number.end());
        return false;
    }
    static DocOptionsSource sourceOf(FakeDoc* d) {
        DocOptionsSource s{tokenOf(d), d->name, {}};
        for (int i = 0; i < int(d->pages.size()); ++i) {
            std::u16string t;
            titleOf(*d, i, &t);
            s.titles.push_back(t);
        }
        return s;
    }
};

class FakeView : public DocOptionsView {
  public:
    void ListSetRows(const std::vector<std::u16string>& r) override { rows = r, selection = -1; }
    void ListSetRow(int row, const std::u16string& t) override { rows.at(size_t(row)) = t; }
    int ListCount() override { return int(rows.size()); }
    int ListSelection() override { return selection; }
    void ListSelect(int row) override { selection = row; }
    void ControlEdges(int id, int* top, int* bottom) override {
        EXPECT_EQ(id, kDocOptLinksGroup);
        *top = 300;
        *bottom = 372;
    }
    void SetClientHeight(int h) override { height = h; }

    std::vector<std::u16string> rows;
    int selection = -1;
    int height = 0;
};

class DocOptionsList : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int id : {kDocOptPages, kDocOptTools, kDocOptCheck})
            controls.Add(id, DlgClass::kCheck);
        for (int id : {kDocOptNameLabel, kDocOptNoTools, kDocOptLinksGroup, kDocOptLinksText,
                       kDocOptLinksButton, kDocOptAdd, kDocOptDelete, kDocOptList})
            controls.Add(id, DlgClass::kStatic);
        controls.Add(kDocOptName, DlgClass::kEdit);
    }
    void Pages(int n) { ops.self.pages.assign(size_t(n), FakePage{}); }
    bool Enabled(int id) { return controls.At(id).enabled; }
    bool Shown(int id) { return controls.At(id).shown; }
    // The user types text into the name edit (the edit's change notice follows).
    void Type(const std::u16string& text) {
        controls.At(kDocOptName).text = text;
        model.OnNameChanged();
    }
    // A press on row from, a move over target and the release there.
    void Drag(int from, int target) {
        model.Press(from);
        model.Move(target);
        model.Release(target);
    }

    FakeOps ops;
    FakeControls controls;
    FakeView view;
    DocOptionsModel model{&ops, &controls, &view};
};

TEST_F(DocOptionsList, OnePageDisablesDeleteAndThePageTabsBox) {
    struct Case {
        int pages;
        bool enabled;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{5, true}}) {
        SCOPED_TRACE(c.pages);
        Pages(c.pages);
        ops.front = c.pages - 1;
        model.Init(true);
        EXPECT_EQ(Enabled(kDocOptDelete), c.enabled);
        EXPECT_EQ(Enabled(kDocOptCheck), c.enabled);
        EXPECT_TRUE(Enabled(kDocOptAdd));
        // The front page is the selection, and its title is in the edit.
        EXPECT_EQ(view.selection, c.pages - 1);
        EXPECT_EQ(controls.At(kDocOptName).text, view.rows.back());
        EXPECT_EQ(controls.At(kDocOptCheck).check, 1);
    }
    // The view's texts.
    EXPECT_EQ(controls.At(kDocOptAdd).text, u"Dodavanje stranice");
    EXPECT_EQ(controls.At(kDocOptNameLabel).text, u"Naziv stranice:");
    EXPECT_EQ(controls.At(kDocOptPages).check, 1);
    EXPECT_EQ(controls.At(kDocOptTools).check, 0);
}

TEST_F(DocOptionsList, WithoutToolsOnlyTheNoToolsTextShowsAndCopyNeedsASource) {
    Pages(2);
    struct Case {
        bool otherDocument, library, copy;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true},
                         Case{false, true, true}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.otherDocument) + " " + std::to_string(c.library));
        ops.others.clear();
        if (c.otherDocument) ops.others.push_back({u"Druga.dvn", {FakePage{}}});
        ops.library = c.library;
        model.Init(false);
        EXPECT_TRUE(Shown(kDocOptNoTools));
        for (int id : {kDocOptList, kDocOptName, kDocOptNameLabel}) EXPECT_FALSE(Shown(id)) << id;
        EXPECT_EQ(Enabled(kDocOptAdd), c.copy);
        EXPECT_FALSE(Enabled(kDocOptDelete));
        EXPECT_EQ(controls.At(kDocOptAdd).text, u"Kopiranja alata");
    }
    // A tool: the list is back, the text goes; the check box is the script view's.
    ops.tools = {u"Simetrala"};
    ops.script = true;
    model.Init(false);
    EXPECT_FALSE(Shown(kDocOptNoTools));
    EXPECT_TRUE(Shown(kDocOptList));
    EXPECT_TRUE(Enabled(kDocOptDelete));
    EXPECT_TRUE(Enabled(kDocOptCheck));
    EXPECT_EQ(controls.At(kDocOptCheck).check, 1);
    EXPECT_EQ(controls.At(kDocOptCheck).text, u"Pokažite skriptu");
    model.OnCheck(false);
    EXPECT_FALSE(ops.script);
}

TEST_F(DocOptionsList, DropsMoveByTheDropRule) {
    struct Case {
        int from, target;
        std::vector<std::u16string> order;  // titles afterwards
        bool moved;
    };
    const Case cases[] = {
        {0, 1, {u"A", u"B", u"C"}, false},   // onto the next item: nothing
        {1, 1, {u"A", u"B", u"C"}, false},   // onto itself
        {0, 3, {u"B", u"C", u"A"}, true},    // below the last: the end
        {0, 2, {u"B", u"A", u"C"}, true},    // above the third: target - 1
        {2, 0, {u"C", u"A", u"B"}, true},    // upwards: the target itself
        {1, -1, {u"A", u"B", u"C"}, false},  // no target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.target));
        ops.self.pages = {{u"A"}, {u"B"}, {u"C"}};
        ops.log.clear();
        model.Init(true);
        Drag(c.from, c.target);
        EXPECT_EQ(ops.Titles(), c.order);
        EXPECT_EQ(view.rows, c.order);
        if (c.moved) {
            // The moved page is selected at its new place and is the front page.
            EXPECT_EQ(view.rows.at(size_t(view.selection)), u"ABC"[c.from] + std::u16string());
            EXPECT_EQ(ops.front, view.selection);
        } else {
            EXPECT_TRUE(ops.log.empty()) << ops.log.front();
        }
    }
}

TEST_F(DocOptionsList, CopiedPagesAreNamedAfterTheirDocument) {
    struct Case {
        std::u16string name;
        int index, pages;
        std::u16string title;
    };
    const Case cases[] = {
        {u"Skica.dvn", 1, 3, u"Skica:2"},
        {u"Skica.dvn", 0, 1, u"Skica"},
        {u"a.b.dvn", 0, 2, u"a.b:1"},  // cut at the last "."
        {u"Bez imena 2", 0, 1, u"Bez imena 2"},
        {std::u16string(80, u'x'), 0, 1, std::u16string(80, u'x')},
        {std::u16string(81, u'x'), 0, 1, u""},  // over 80: none
        {std::u16string(78, u'x') + u".dvn", 1, 2, std::u16string(78, u'x') + u":2"},
        {std::u16string(79, u'x') + u".dvn", 1, 2, u""},  // the number takes it over 80
    };
    for (const Case& c : cases) EXPECT_EQ(DocOptionsCopiedTitle(c.name, c.index, c.pages), c.title);

    // Through the menu: one page of a three-page document, the one page of another, a page that
    // has a title of its own (kept), and a page of this document (no title).
    Pages(1);
    ops.others = {{u"Skica.dvn", {{}, {}, {u"Vlastiti"}}}, {u"Jedna.dvn", {{}}}};
    model.Init(true);
    // Builds the menu afresh and chooses the nth item of that text.
    auto choose = [&](const std::u16string& text, int nth = 0) {
        int id = 0;
        for (const DocOptionsMenuRow& r : model.PageMenu(u"Dodavanje stranice")) {
            if (r.kind == DocOptionsMenuRow::kItem && r.text == text && nth-- == 0) {
                id = r.id;
                break;
            }
        }
        model.RunPageCommand(id);
        return id;
    };
    // This document's page "1" comes first, then Skica's "1", "2", "Vlastiti".
    EXPECT_EQ(choose(u"2"), 4);
    EXPECT_EQ(ops.Titles().back(), u"Skica:2");
    EXPECT_EQ(view.selection, 1);  // the new last page is selected and in front
    EXPECT_EQ(ops.front, 1);
    choose(u"Jedna.dvn");
    EXPECT_EQ(ops.Titles().back(), u"Jedna");
    choose(u"Vlastiti");
    EXPECT_EQ(ops.Titles().back(), u"Vlastiti");
    ops.log.clear();
    choose(u"1");  // this document's own page
    EXPECT_EQ(ops.log, (std::vector<std::string>{"copy 0"}));
    EXPECT_EQ(ops.Titles().back(), u"5");
    // A failed copy adds nothing and names nothing.
    ops.failCopy = true;
    ops.log.clear();
    choose(u"2");
    EXPECT_EQ(ops.log, (std::vector<std::string>{"copy 1"}));
    EXPECT_EQ(ops.PageCount(), 5);
}

TEST_F(DocOptionsList, ThePageMenuOffersEveryPageAndEveryOtherDocument) {
    Pages(2);
    ops.self.pages[1].title = u"A&B";
    ops.others = {{u"Jedna.dvn", {{}}}, {u"Dvije.dvn", {{}, {}}}};
    model.Init(true);
    std::vector<std::string> shape;
    for (const DocOptionsMenuRow& r : model.PageMenu(u"Dodavanje stranice")) {
        std::string text(r.text.begin(), r.text.end());  // ASCII here but for the ellipsis
        switch (r.kind) {
            case DocOptionsMenuRow::kItem:
                shape.push_back((r.greyed ? "(" : "") + std::to_string(r.id) + " " + text);
                break;
            case DocOptionsMenuRow::kSeparator:
                shape.push_back("-");
                break;
            case DocOptionsMenuRow::kSubmenu:
                shape.push_back("[ " + text);
                break;
            case DocOptionsMenuRow::kEndSubmenu:
                shape.push_back("]");
                break;
        }
    }
    const std::vector<std::string> expected = {"(0 Dodavanje stranice",
                                               "-",
                                               "1 Prazna stranica",
                                               "[ Kopiranje",
                                               "(0 -- Iz ove datoteke --",
                                               "2 1",
                                               "3 A&&B",
                                               "-",
                                               "(0 -- Ostale otvorene datoteke --",
                                               "4 Jedna.dvn",
                                               "[ Dvije.dvn",
                                               "5 1",
                                               "6 2",
                                               "-",
                                               "7 Sve stranice",
                                               "]",
                                               "]"};
    EXPECT_EQ(shape, expected);
    // "Sve stranice" copies every page, each named after its number.
    model.RunPageCommand(7);
    EXPECT_EQ(ops.Titles(), (std::vector<std::u16string>{u"1", u"A&B", u"Dvije:1", u"Dvije:2"}));
    // "Prazna stranica" adds an empty page at the end and selects it.
    model.PageMenu(u"Dodavanje stranice");
    model.RunPageCommand(1);
    EXPECT_EQ(ops.PageCount(), 5);
    EXPECT_EQ(view.selection, 4);
    // No choice changes nothing.
    model.PageMenu(u"Dodavanje stranice");
    model.RunPageCommand(0);
    EXPECT_EQ(ops.PageCount(), 5);
}

TEST_F(DocOptionsList, BrokenLinksShowTheGroupAndSetTheHeight) {
    ops.self.pages = {{u"", 0}, {u"", 2}};
    model.Init(true);
    for (int id : {kDocOptLinksGroup, kDocOptLinksText, kDocOptLinksButton})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(view.height, 300);  // the group's top
    view.selection = 1;
    model.OnSelChange();
    EXPECT_EQ(ops.front, 1);
    for (int id : {kDocOptLinksGroup, kDocOptLinksText, kDocOptLinksButton}) {
        EXPECT_TRUE(Shown(id)) << id;
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_EQ(view.height, 372 + kDocOptLinksMargin);
    model.OnSelectLinks();
    EXPECT_EQ(ops.log, (std::vector<std::string>{"select links"}));
    // The tools view hides the group.
    model.SwitchView(false);
    EXPECT_FALSE(Shown(kDocOptLinksGroup));
    EXPECT_EQ(view.height, 300);
}

TEST_F(DocOptionsList, ATypedTitleGoesToThePageItWasTypedFor) {
    Pages(3);
    model.Init(true);
    Type(u"Uvod");
    EXPECT_TRUE(ops.log.empty());  // the pages view waits for the focus to leave
    // The selection moved before the edit heard of its focus loss.
    view.selection = 2;
    model.OnSelChange();
    model.ApplyPendingName();
    EXPECT_EQ(ops.Titles(), (std::vector<std::u16string>{u"Uvod", u"2", u"3"}));
    EXPECT_EQ(view.rows[0], u"Uvod");
    EXPECT_EQ(controls.At(kDocOptName).text, u"3");
    EXPECT_EQ(ops.log, (std::vector<std::string>{"title 0"}));
    // The page's number as its title removes the title.
    Type(u"3");
    model.ApplyPendingName();
    EXPECT_EQ(ops.Titles()[2], u"3");
    // Deleting applies what is waiting first.
    Type(u"Kraj");
    model.OnDelete();
    EXPECT_EQ(ops.Titles(), (std::vector<std::u16string>{u"Uvod", u"2"}));
    EXPECT_EQ(view.selection, 1);
}

TEST_F(DocOptionsList, ToolsAreRenamedWithEveryKeystroke) {
    Pages(1);
    ops.tools = {u"Prvi", u"Drugi"};
    model.Init(false);
    view.selection = 1;
    model.OnSelChange();
    Type(u"D");
    Type(u"Dr");
    EXPECT_EQ(ops.tools[1], u"Dr");
    EXPECT_EQ(view.rows[1], u"Dr");
    EXPECT_EQ(ops.log, (std::vector<std::string>{"tool name 1", "tool name 1"}));
    model.OnDelete();
    EXPECT_EQ(ops.tools, (std::vector<std::u16string>{u"Prvi"}));
    EXPECT_EQ(view.selection, 0);
}

TEST_F(DocOptionsList, TheViewSwitchKeepsTheToolSelection) {
    Pages(3);
    ops.front = 1;
    ops.tools = {u"a", u"b", u"c"};
    model.Init(true);
    model.SwitchView(false);
    EXPECT_EQ(view.selection, 0);
    view.selection = 2;
    model.OnSelChange();
    model.SwitchView(true);
    EXPECT_EQ(view.selection, 1);  // the front page
    EXPECT_EQ(controls.At(kDocOptNameLabel).text, u"Naziv stranice:");
    model.SwitchView(false);
    EXPECT_EQ(view.selection, 2);
    EXPECT_EQ(view.rows, (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(controls.At(kDocOptNameLabel).text, u"Naziv alata:");
    EXPECT_EQ(controls.At(kDocOptDelete).text, u"Uklanjanje alata");
    // A double click ends the dialog only on a page.
    EXPECT_FALSE(model.DoubleClickEnds(1));
    model.SwitchView(true);
    EXPECT_TRUE(model.DoubleClickEnds(1));
    EXPECT_FALSE(model.DoubleClickEnds(-1));
}

TEST_F(DocOptionsList, TheTabsBoxSetsThePageTabs) {
    Pages(2);
    model.Init(true);
    model.OnCheck(false);
    EXPECT_FALSE(ops.tabs);
    model.OnCheck(true);
    EXPECT_TRUE(ops.tabs);
}

}  // namespace
