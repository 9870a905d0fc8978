// The menu button and the drawn pop-up menus (the formula pop-up, the symbol menu) on screen,
// driven with synthetic input: presses and mnemonics opening the menu, the chosen command reaching
// the owner, and the kernel's timed work going on while a menu is open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/docview.h"
#include "app/menubuild.h"
#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "dialogs/dlgfield.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/richtext.h"
#include "text/textsvc.h"

// Colours print as their components in failure messages.
void PrintTo(const wxColour& c, std::ostream* os) {
    *os << "(" << int(c.Red()) << ", " << int(c.Green()) << ", " << int(c.Blue()) << ")";
}

namespace {

// A window of the test's own holding the controls, recording the menu commands they send. (Its
// first paint reaches the screen; later states are probed on controls made in them.)
class Host {
  public:
    // Commands sent by a child control propagate up to its parent, so one handler on the panel
    // records those of the controls made in it, while GetEventObject still names the control that
    // sent them.
    Host() {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Proba", wxPoint(80, 80), wxSize(420, 300));
        panel_ = new wxPanel(frame_);
        panel_->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            commands.push_back(e.GetId());
            sources.push_back(e.GetEventObject());
        });
        frame_->Show();
        frame_->Raise();
    }
    // Destroy on a top-level window defers the deletion to idle time, and the panel with its
    // controls goes with the frame. The fixtures therefore run the loop for a moment after
    // dropping the Host.
    ~Host() {
        frame_->Hide();
        frame_->Destroy();
    }
    wxPanel* Panel() const { return panel_; }
    // Filled together by the handler: sources[i] is the sender of commands[i]. A test that clears
    // only commands can no longer pair the two by index.
    std::vector<int> commands;
    std::vector<wxObject*> sources;

  private:
    // Plain pointers, because wxWidgets owns both: the frame is deleted through Destroy and the
    // panel as its child.
    wxFrame* frame_;
    wxPanel* panel_;
};

// Fixture for one menu button in a Host. A test that opens the menu calls AnswerMenu first and
// ClickButton second, since the answer has to be scheduled before the menu starts its own loop.
class MenuButtonUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be
        // looked up here before any window is made.
        if (HasFatalFailure()) return;
        host_ = std::make_unique<Host>();
        button_ = new CMenuButton(host_->Panel(), 1250, "&Cilj", wxPoint(20, 20), wxSize(201, 28));
        // Synthetic clicks go to screen positions, so the button must really be on screen before a
        // test starts.
        ASSERT_TRUE(ShellRunUntil([&] { return button_->IsShownOnScreen(); }, 3000));
        Settle(200);
    }
    void TearDown() override {
        // The frame goes first and the loop runs briefly, so that its deferred deletion is done
        // before the base fixture tears down.
        host_.reset();
        Settle(100);
        ShellFixture::TearDown();
    }
    // Only queues the input and returns at once. The caller has to run the event loop, usually
    // with ShellRunUntil, before it can see a result.
    void ClickButton(wxPoint at = wxPoint(40, 14)) {
        wxUIActionSimulator sim;
        sim.MouseMove(button_->ClientToScreen(at));
        sim.MouseClick();
    }
    // While the next menu of the button is open: its title row's text and state, then the item
    // with text `choose` activated (none: the menu is closed without a choice).
    void AnswerMenu(const wxString& choose) {
        // Cleared on each call, so a test waiting for answered_ cannot be satisfied by an earlier
        // menu.
        answered_ = false;
        // Timers are made once the application object exists.
        timer_ = std::make_unique<wxTimer>();
        // The text is captured by value because the handler runs long after AnswerMenu has
        // returned.
        timer_->Bind(wxEVT_TIMER, [this, choose](wxTimerEvent&) {
            wxMenu* menu = button_->ShownMenu();
            // The menu may open later than the first shot, so the timer looks again every 50 ms
            // until there is one.
            if (!menu) {
                timer_->StartOnce(50);
                return;
            }
            // Position 0 is the title row. It is read here because the button reports its menu
            // only while that menu is shown.
            titleText_ = menu->FindItemByPosition(0)->GetItemLabelText();
            titleEnabled_ = menu->FindItemByPosition(0)->IsEnabled();
            answered_ = true;
            // The GTK widget behind the wxMenu. Activating or deactivating it directly ends the
            // menu without depending on where the pointer is.
            GtkWidget* shell = menu->m_menu;
            // An unknown text gives wxNOT_FOUND just as an empty one does. The menu is then
            // closed, so a wrong label ends in a failed expectation and not in a menu that stays
            // open.
            const int id = choose.empty() ? wxNOT_FOUND : menu->FindItem(choose);
            if (id != wxNOT_FOUND)
                gtk_menu_shell_activate_item(GTK_MENU_SHELL(shell),
                                             menu->FindItem(id)->GetMenuItem(), TRUE);
            else
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
        });
        // The delay also keeps the menu open long enough for the tick count taken by the first
        // test.
        timer_->StartOnce(600);
    }

    std::unique_ptr<Host> host_;
    CMenuButton* button_ = nullptr;
    std::unique_ptr<wxTimer> timer_;
    bool answered_ = false;
    wxString titleText_;
    bool titleEnabled_ = true;
};

TEST_F(MenuButtonUi, APressOpensTheTextsAndTheChosenOneReachesTheOwner) {
    // Command ids are the base plus the position in this list, separator included: Prvi 3200, the
    // separator 3201, Drugi 3202, Treći 3203.
    button_->SetItems({u"Prvi", u"-", u"Drugi", u"Treći"}, 3200);
    KernelTicker ticker;
    AnswerMenu("Drugi");
    ClickButton(wxPoint(120, 14));
    ASSERT_TRUE(ShellRunUntil([&] { return !host_->commands.empty(); }, 4000));
    EXPECT_TRUE(answered_);
    EXPECT_EQ(titleText_, "Cilj");
    EXPECT_FALSE(titleEnabled_);
    // The third text, the separator counted.
    EXPECT_EQ(host_->commands, std::vector<int>{3202});
    // The event must name the button itself as its source, so an owner with several such buttons
    // can tell them apart.
    EXPECT_EQ(host_->sources[0], button_);
    // The timed task kept firing while the menu was open for 600 ms.
    EXPECT_GE(ticker.Ticks(), 8);
    // Back to zero once the menu has closed; a value left over would still mark a menu as open.
    EXPECT_EQ(MenuButtonActive, 0);
}

TEST_F(MenuButtonUi, ClosingTheMenuSendsNothing) {
    button_->SetItems({u"Prvi"}, 3200);
    AnswerMenu("");
    ClickButton();
    ASSERT_TRUE(ShellRunUntil([&] { return answered_; }, 4000));
    // A command that is not sent cannot be waited for, so the loop runs on after the menu closes
    // to give a stray one time to arrive.
    Settle(300);
    EXPECT_TRUE(host_->commands.empty());
}

TEST_F(MenuButtonUi, TheMnemonicsKeyUpOpensIt) {
    button_->SetItems({u"Prvi", u"Drugi"}, 3200);
    // The key goes to whatever holds the keyboard focus, so the button takes it first and the loop
    // settles before the key is sent.
    button_->SetFocus();
    Settle(200);
    AnswerMenu("Prvi");
    wxUIActionSimulator sim;
    // The letter comes from the label "&Cilj". Char sends both the press and the release, and the
    // release is what opens the menu.
    sim.Char('c');
    ASSERT_TRUE(ShellRunUntil([&] { return !host_->commands.empty(); }, 4000));
    EXPECT_EQ(host_->commands, std::vector<int>{3200});
}

TEST_F(MenuButtonUi, WithoutTextsAPressAnywhereSendsItsIdPlus2000) {
    // One point in the label and one near the right edge, where the arrow is drawn (x 190 of 201).
    // Both give 1250 + 2000 = 3250.
    for (const wxPoint at : {wxPoint(30, 14), wxPoint(190, 14)}) {
        SCOPED_TRACE(at.x);
        // Emptied on each round; otherwise the second wait would end at once on the first round's
        // command.
        host_->commands.clear();
        ClickButton(at);
        ASSERT_TRUE(ShellRunUntil([&] { return !host_->commands.empty(); }, 3000));
        EXPECT_EQ(host_->commands, std::vector<int>{3250});
        Settle(300);  // past a double click
    }
}

TEST_F(MenuButtonUi, TheArrowIsBlackAndGreyWhenDisabled) {
    auto* disabled =
        new CMenuButton(host_->Panel(), 1251, "&Boja", wxPoint(20, 80), wxSize(201, 28));
    disabled->Enable(false);
    ASSERT_TRUE(ShellRunUntil([&] { return disabled->IsShownOnScreen(); }, 3000));
    Settle(300);
    // Reads a single pixel off the screen, at x = 201 - 11 = 190 and y = 9. Both buttons are 201
    // wide, so the same spot serves for each.
    auto arrowPixel = [&](wxWindow* w) {
        // The arrow's middle: (r - 11, top + 9).
        const wxImage i = ShellWindowCapture(w, wxPoint(201 - 11, 9), wxSize(1, 1));
        return wxColour(i.GetRed(0, 0), i.GetGreen(0, 0), i.GetBlue(0, 0));
    };
    EXPECT_EQ(arrowPixel(button_), *wxBLACK);
    EXPECT_EQ(arrowPixel(disabled), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    // A press on the disabled button sends nothing.
    wxUIActionSimulator sim;
    sim.MouseMove(disabled->ClientToScreen(wxPoint(60, 14)));
    sim.MouseClick();
    // Nothing is expected to arrive, so there is no condition to wait on, only a fixed time in
    // which a command would have shown up.
    Settle(400);
    EXPECT_TRUE(host_->commands.empty());
}

}  // namespace

namespace {

// Runs each step after its delay, one after the other, inside whatever loop is running.
class Steps {
  public:
    // Each delay counts from the end of the step before it: {500, a}, {200, b} runs a 500 ms after
    // this call and b 200 ms after a returns. A new call replaces the earlier list.
    void Run(std::vector<std::pair<int, std::function<void()>>> steps) {
        steps_ = std::move(steps);
        next_ = 0;
        // Made once the application object exists.
        timer_ = std::make_unique<wxTimer>();
        timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (next_ >= steps_.size()) return;
            // The index moves on before the step is called, so it already points at the next step
            // while this one runs.
            steps_[next_++].second();
            // The one-shot timer is started again only after the step has returned, so two steps
            // never overlap however long one takes.
            if (next_ < steps_.size()) timer_->StartOnce(steps_[next_].first);
        });
        if (!steps_.empty()) timer_->StartOnce(steps_[0].first);
    }
    bool Done() const { return next_ >= steps_.size(); }

  private:
    std::vector<std::pair<int, std::function<void()>>> steps_;
    size_t next_ = 0;
    std::unique_ptr<wxTimer> timer_;
};

// The caller owns the tree. The check is an EXPECT because a function that returns a value cannot
// use ASSERT; after a failure the caller may therefore get null.
MfsNode* parse(const char16_t* markup) {
    MfsNode* tree = nullptr;
    EXPECT_LT(MfsParseTemplateZ(nullptr, &tree, markup), 2);
    return tree;
}

wxImage grab(const wxRect& r) {
    return ShellScreenCapture(r);
}

// Pixels of rect r (screen) far from the background colour: ink drawn there.
int countInk(const wxRect& r, const wxColour& background) {
    // A pixel counts when its three channel differences add up to more than 120. On white, a grey
    // of 225 adds up to 90 and is skipped, while a grey of 200 gives 165 and counts.
    const wxImage i = grab(r);
    int n = 0;
    for (int y = 0; y < i.GetHeight(); ++y)
        for (int x = 0; x < i.GetWidth(); ++x)
            n += std::abs(i.GetRed(x, y) - background.Red()) +
                     std::abs(i.GetGreen(x, y) - background.Green()) +
                     std::abs(i.GetBlue(x, y) - background.Blue()) >
                 120;
    return n;
}

// The key goes to the window with the keyboard focus, so it reaches the pop-up only while that is
// open and focused.
void keyTap(int key) {
    wxUIActionSimulator sim;
    sim.Char(key);
}

// Fixture for the drawn pop-ups. Opening one blocks until it closes, so each test gives its steps
// to steps_ first and they run inside the menu's own loop. At least one step has to end the menu.
class DrawnPopupUi : public ShellSketchFixture {
  protected:
    void TearDown() override {
        // Menus only borrow these trees. Each one has returned by the time a test ends, so nothing
        // still draws from them here.
        for (MfsNode* t : trees_) MfsFreeTree(t);
        ShellSketchFixture::TearDown();
    }
    // Three caption rows and the sketch point the menu opens at.
    void MakeRows() {
        trees_ = {parse(u"<T'prvi'>"), parse(u"<T'drugi'>"), parse(u"<T'treći'>")};
        // The point is given in sketch coordinates, so the window's own left and top are added to
        // reach a place 120 across and 150 down in the view.
        InFront([&] {
            const Rect16& w = Doc()->Front()->window;
            point_ = Point16{int16_t(w.left + 120), int16_t(w.top + 150)};
        });
        // The same point taken from sketch to client to screen coordinates, to be compared with
        // the row rectangles, which are in screen coordinates.
        const POINT client = ViewSketchToPoint(View()->core.geom, point_);
        screenPoint_ = View()->canvas->ClientToScreen(wxPoint(client.x, client.y));
    }
    int RunFormulaMenu(int preselect) {
        // The start value -2 is neither a row (0 to 2) nor the -1 of a menu left without a choice,
        // so a call that never ran would show.
        int chosen = -2;
        InFront([&] { chosen = UiFormulaPopupMenu(trees_.data(), 3, preselect, point_); });
        return chosen;
    }
    std::vector<MfsNode*> trees_;
    Point16 point_{};
    wxPoint screenPoint_;
    Steps steps_;
};

TEST_F(DrawnPopupUi, TheLastShownRowLiesUnderThePointCheckedAndKeysChoose) {
    MakeRows();
    wxRect row;
    int checkInk = 0, otherInk = 0;
    const wxColour menu = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    const wxColour hot = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    steps_.Run({{500,
                 [&] {
                     CMfsMenu* m = CMfsMenu::Shown();
                     ASSERT_NE(m, nullptr);
                     // ItemScreenRect counts rows from zero, so this is the preselected "drugi".
                     // HotItem below reports the same row as 2, which is one more than its index.
                     row = m->ItemScreenRect(1);
                     // The checked row starts hot; its check mark's column has more ink than
                     // the other row's.
                     EXPECT_EQ(m->HotItem(), 2);
                     const wxRect r0 = m->ItemScreenRect(0);
                     // Each strip is measured against its own row's background, the highlight for
                     // the hot row and the menu colour for the other. Otherwise the whole
                     // highlight would count as ink.
                     checkInk = countInk(wxRect(row.x, row.y, 13, row.height), hot);
                     otherInk = countInk(wxRect(r0.x, r0.y, 13, r0.height), menu);
                     keyTap(WXK_DOWN);
                 }},
                {200, [] { keyTap(WXK_RETURN); }}});
    const int chosen = RunFormulaMenu(1);
    // Row 1 was preselected and Down moved one further, so Return chooses row 2, counted from
    // zero.
    EXPECT_EQ(chosen, 2);
    // The menu is placed so that the preselected row starts at the point's x and is centred on its
    // y; the tolerance of 1 takes up the rounding of the halved height.
    EXPECT_EQ(row.x, screenPoint_.x);
    EXPECT_NEAR(row.y + row.height / 2, screenPoint_.y, 1);
    EXPECT_GT(checkInk, 4);
    EXPECT_GT(checkInk, otherInk);
}

TEST_F(DrawnPopupUi, EscapeAndAClickOutsideChooseNothing) {
    MakeRows();
    const struct {
        const char* what;
        std::function<void()> leave;
    } cases[] = {{"escape", [] { keyTap(WXK_ESCAPE); }},
                 {"click outside", [] {
                      // Looked up when the step runs: no menu exists yet while this table is being
                      // built.
                      CMfsMenu* m = CMfsMenu::Shown();
                      const wxRect r = m->Window()->GetScreenRect();
                      wxUIActionSimulator sim;
                      // Beyond the bottom right corner by 60 and 40 pixels, so the click cannot
                      // fall on the menu's edge.
                      sim.MouseMove(r.GetRight() + 60, r.GetBottom() + 40);
                      sim.MouseClick();
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first step proves that the menu did open. Without it, a menu that failed to open and
        // returned -1 would pass as one that was left.
        steps_.Run({{500, [&] { ASSERT_NE(CMfsMenu::Shown(), nullptr); }}, {100, c.leave}});
        EXPECT_EQ(RunFormulaMenu(0), -1);
        EXPECT_EQ(CMfsMenu::Shown(), nullptr);
        Settle(200);
    }
}

TEST_F(DrawnPopupUi, TheHotItemFollowsThePointerAndTheTickRuns) {
    // Each item is an id, a text and an optional greyed flag. The entry with id 0 and no text
    // still takes a position, so index 2 is id 12 and index 3 is id 13.
    CMfsMenu menu({{11, u"Jedan"}, {0, u""}, {12, u"Dva"}, {13, u"Tri", true}});
    std::vector<int> hot;
    menu.onHot = [&](int id) { hot.push_back(id); };
    // Returns a closure so that the item's rectangle is asked for when the step runs, with the
    // menu on screen.
    auto moveTo = [](size_t i) {
        return [i] {
            const wxRect r = CMfsMenu::Shown()->ItemScreenRect(i);
            wxUIActionSimulator().MouseMove(r.x + r.width / 2, r.y + r.height / 2);
        };
    };
    KernelTicker ticker;
    steps_.Run(
        {{400, moveTo(0)}, {200, moveTo(2)}, {200, moveTo(3)}, {200, [] { keyTap(WXK_ESCAPE); }}});
    // Track blocks until the menu closes and returns the chosen id. No choice is 0 here, unlike
    // the -1 of UiFormulaPopupMenu.
    const int chosen = menu.Track(View()->canvas, wxPoint(50, 50));
    EXPECT_EQ(chosen, 0);
    // The greyed item is hot too but cannot be chosen; leaving reports no hot item. (The pointer
    // may already rest on an item when the menu opens.)
    ASSERT_GE(hot.size(), 4u);
    // Only the last four reports are compared, since a pointer already resting on the menu may add
    // others before them. The closing 0 means that no item is hot.
    EXPECT_EQ(std::vector<int>(hot.end() - 4, hot.end()), (std::vector<int>{11, 12, 13, 0}));
    // The four steps keep the menu open for about a second (400 + 200 + 200 + 200 ms), during
    // which the timed task has to go on.
    EXPECT_GE(ticker.Ticks(), 10);
}

TEST_F(DrawnPopupUi, AReleaseOnAnItemChoosesItAndGreyedItemsAreNotChosen) {
    CMfsMenu menu({{11, u"Jedan"}, {12, u"Dva", true}});
    auto clickOn = [](size_t i) {
        return [i] {
            const wxRect r = CMfsMenu::Shown()->ItemScreenRect(i);
            wxUIActionSimulator sim;
            sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
            sim.MouseClick();
        };
    };
    // The click on the greyed item comes first and must leave the menu open, because the second
    // step needs it still shown to click the item with id 11.
    steps_.Run({{400, clickOn(1)}, {300, clickOn(0)}});
    EXPECT_EQ(menu.Track(View()->canvas, wxPoint(50, 50)), 11);
}

TEST_F(DrawnPopupUi, AnOwnerDrawnItemOfThePopUpShowsItsFormula) {
    auto* menus = MenuBarBackend();
    HMENU popup = menus->NewPopup();
    // Both are passed by address, and the lookup below compares with id as the append left it, not
    // with the value set here.
    int id = 0, cursor = 100;
    ASSERT_TRUE(MenuAppendItem(&id, &cursor, popup, 3, u"", 0, 1));
    MfsNode* fraction = parse(u"</<T'1'><T'2'>>");
    // Put with the fixture's trees so that TearDown frees it; the menu item holds the very same
    // pointer, as checked below.
    trees_.push_back(fraction);
    std::vector<MfsMenuItem> items;
    MfsMenuItemsFromPopup(
        popup, [&](int c) -> const MfsNode* { return c == id ? fraction : nullptr; }, &items);
    // The popup is gone before the menu is shown, so the collected items have to stand on their
    // own.
    menus->DestroyPopup(popup);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tree, fraction);
    CMfsMenu menu(items);
    int ink = 0, rows = 0;
    steps_.Run({{500, [&] {
                     const wxRect r = CMfsMenu::Shown()->ItemScreenRect(0);
                     // A fraction is taller than one line, and its bar is a dark row.
                     rows = r.height;
                     const wxImage i = grab(r);
                     for (int y = 0; y < i.GetHeight(); ++y) {
                         // Despite its name this counts the dark pixels of the whole row, adjacent
                         // or not. The largest count of any row is kept in ink.
                         int run = 0;
                         for (int x = 0; x < i.GetWidth(); ++x)
                             run += i.GetRed(x, y) < 90 && i.GetGreen(x, y) < 90 &&
                                    i.GetBlue(x, y) < 90;
                         ink = std::max(ink, run);
                     }
                     // Ends the menu; without it Track would not return.
                     keyTap(WXK_ESCAPE);
                 }}});
    menu.Track(View()->canvas, wxPoint(40, 40));
    EXPECT_GT(rows, 26);
    EXPECT_GE(ink, 5);
}

TEST_F(DrawnPopupUi, TheSymbolMenuHas32ItemsInFourColumnsAndAClickSendsTheCode) {
    // α is code 0x61, the 25th item: the first of the fourth column.
    size_t alpha = 0;
    while (kSymbolMenuCodes[alpha] != 0x61) ++alpha;
    // With eight items to a column, index 24 is 3 * 8 + 0, the top of the fourth column.
    ASSERT_EQ(alpha, 24u);
    size_t count = 0;
    wxRect cells[4];
    steps_.Run({{500, [&] {
                     CMfsMenu* m = CMfsMenu::Shown();
                     count = m->Count();
                     // Items run down the columns, so items 0, 8, 16 and 24 are the heads of the
                     // four columns.
                     for (int c = 0; c < 4; ++c) cells[c] = m->ItemScreenRect(size_t(c) * 8);
                     const wxRect r = m->ItemScreenRect(alpha);
                     wxUIActionSimulator sim;
                     sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
                     sim.MouseClick();
                 }}});
    // The result is the character code of the clicked symbol, not its position in the table.
    const int code = SymbolMenuRun(View()->canvas, wxPoint(30, 30));
    EXPECT_EQ(code, 0x61);
    EXPECT_EQ(count, 32u);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(cells[c].y, cells[0].y) << c;
        // Columns stand 20 pixels apart, and their heads share one y.
        EXPECT_EQ(cells[c].x, cells[c - 1].x + 20) << c;
    }
}

}  // namespace

namespace {

// Fixture with an empty Host; each test makes its own controls in the panel and the Host takes
// them down with it.
class FormulaControlsUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        if (HasFatalFailure()) return;
        host_ = std::make_unique<Host>();
    }
    void TearDown() override {
        host_.reset();
        Settle(100);
        ShellFixture::TearDown();
    }
    std::unique_ptr<Host> host_;
};

// The control as its paint draws it with or without the focus.
wxImage rendered(CMfsButton* b, bool focused) {
    // Painting into a bitmap lets a test choose the focused look by argument, whatever window
    // really has the focus and whatever covers the control on screen.
    wxBitmap bitmap(b->GetClientSize(), 24);
    {
        // The inner block ends the DC before the bitmap is converted, since a bitmap must not be
        // read while it is still selected into a DC.
        wxMemoryDC memory(bitmap);
        b->Render(memory, focused);
    }
    return bitmap.ConvertToImage();
}

wxColour at(const wxImage& i, wxPoint p) {
    return wxColour(i.GetRed(p.x, p.y), i.GetGreen(p.x, p.y), i.GetBlue(p.x, p.y));
}

TEST_F(FormulaControlsUi, AFramedFractionShowsItsBarAndFocusedThePinkInsideAndTheHighlight) {
    auto* display = new CMFSGObjWnd(host_->Panel(), 1300, wxPoint(20, 20), wxSize(160, 60));
    auto* other = new CMenuButton(host_->Panel(), 1301, "Drugi", wxPoint(20, 200), wxSize(100, 28));
    MfsNode* fraction = parse(u"</<T'123'><T'45'>>");
    display->SetContent(fraction);
    MfsFreeTree(fraction);  // the display keeps a copy
    ASSERT_TRUE(ShellRunUntil([&] { return display->IsShownOnScreen(); }, 3000));
    // The focus is parked on the other control, so that moving it to the display later is a real
    // change that must cause a repaint.
    other->SetFocus();
    Settle(400);
    const wxRect f = display->LastFormulaRect();
    ASSERT_FALSE(f.IsEmpty());
    // Zero steps means the formula fitted at its full size, so the bar length expected below
    // holds.
    EXPECT_EQ(display->LastFitSteps(), 0);
    EXPECT_GT(display->PaintCount(), 0);
    // The bar: a row inside the formula, between numerator and denominator, with a dark run
    // longer than any glyph's.
    const wxImage shot = rendered(display, false).GetSubImage(f);
    int barRow = -1;
    for (int y = 2; y < shot.GetHeight() - 2 && barRow < 0; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < shot.GetWidth(); ++x) {
            // A light pixel resets the run, so only adjacent dark pixels add up. A row of separate
            // digit strokes stays short, while the fraction bar reaches 18 or more.
            run = shot.GetRed(x, y) < 90 && shot.GetGreen(x, y) < 90 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 18) barRow = y;
    }
    // The bar must lie clear of the top and bottom edges, with room for the numerator above it and
    // the denominator below.
    EXPECT_GT(barRow, 4);
    EXPECT_LT(barRow, shot.GetHeight() - 4);

    // The focus repaints it.
    const int paintsBefore = display->PaintCount();
    display->SetFocus();
    ASSERT_TRUE(ShellRunUntil([&] { return display->HasFocus(); }, 2000));
    Settle(300);
    EXPECT_GT(display->PaintCount(), paintsBefore);

    const wxColour pink(255, 208, 208);
    const wxColour highlight(127, 187, 235);  // the port's blended highlight
    // Read again after the repaint, because the paint is what records the rectangle.
    const wxRect g = display->LastFormulaRect();
    // One pixel left of the formula at half its height: outside the formula itself but inside the
    // highlight drawn around it.
    const wxPoint beside(g.x - 1, g.y + g.height / 2);
    const struct {
        const char* what;
        bool content, focused;
        wxColour corner, besideFormula;
    } cases[] = {
        {"unfocused", true, false, *wxWHITE, *wxWHITE},
        {"focused: pink inside, highlight around the formula", true, true, pink, highlight},
        {"focused without content: no highlight", false, true, pink, pink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The content is not put back, so the case without content has to stay last in the table.
        if (!c.content) display->SetContent(static_cast<const MfsNode*>(nullptr));
        const wxImage i = rendered(display, c.focused);
        EXPECT_EQ(at(i, wxPoint(2, 2)), c.corner);
        EXPECT_EQ(at(i, beside), c.besideFormula);
        // The frame in the button-shadow colour.
        EXPECT_EQ(at(i, wxPoint(0, 30)), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    }
}

TEST_F(FormulaControlsUi, ATooWideFormulaIsDrawnSmallerAndTheIdealSizeFollowsIt) {
    auto* button = new CMfsButton(host_->Panel(), 1302, wxPoint(20, 20), wxSize(70, 40));
    // With wrapping off the text has to stay on one line, so shrinking is the only way to fit it
    // into 70 pixels.
    button->SetWrap(false);
    button->SetContent(parse(u"<T'abcdefghijklmno'>"));
    ASSERT_TRUE(ShellRunUntil([&] { return button->IsShownOnScreen(); }, 3000));
    Settle(300);
    EXPECT_EQ(button->LastFitSteps(), 3);
    // The ideal width is larger than the control although the formula was drawn smaller to fit it.
    EXPECT_GT(button->IdealSize().x, 70);
    button->SetContent(nullptr);
    EXPECT_EQ(button->IdealSize(), wxSize(8, 8));
}

}  // namespace

namespace {

// A list of formulas from markup, measured by their layout.
class FormulaList : public CMFSListBox {
  public:
    // The list borrows the trees and does not free them, so they must outlive it.
    FormulaList(wxWindow* parent, std::vector<MfsNode*> trees)
        : CMFSListBox(parent, 1310, wxPoint(20, 20), wxSize(200, 220)), trees_(std::move(trees)) {}
    // One entry for each measuring call, which lets the test see both the sizes and whether
    // anything was measured again.
    std::vector<wxSize> measured;
    int drawn = 0;

  protected:
    void MeasureItemContent(MfsRenderContext* rc, int item, wxSize* size) const override {
        // The layout writes width, ascent and descent into the node, so it has to run before they
        // are read.
        MfsLayout(rc, trees_[size_t(item)]);
        const MfsNode* t = trees_[size_t(item)];
        *size = wxSize(t->width, t->ascent + t->descent);
        // The override is const, so the test's own records are written through a cast.
        const_cast<FormulaList*>(this)->measured.push_back(*size);
    }
    void DrawItemContent(MfsRenderContext* rc, int item, const wxRect& rect) const override {
        MfsNode* t = trees_[size_t(item)];
        // Laid out for the context being drawn to before the ascent is used. The baseline is the
        // row's top plus the ascent: a top of 40 and an ascent of 12 give 52.
        MfsLayout(rc, t);
        rc->x = int16_t(rect.x);
        rc->baseline = int16_t(rect.y + t->ascent);
        MfsDraw(rc, t, nullptr);
        ++const_cast<FormulaList*>(this)->drawn;
    }

  private:
    std::vector<MfsNode*> trees_;
};

TEST_F(FormulaControlsUi, AFormulaListHasItsMeasuredHeightsAndADragMovesNothing) {
    std::vector<MfsNode*> trees = {parse(u"</<T'1'><T'2'>>"), parse(u"<T'abc'>"),
                                   parse(u"</<T'123'></<T'4'><T'5'>>>")};
    auto* list = new FormulaList(host_->Panel(), trees);
    list->SetItemCount(3);
    // Setting the count measures all items at once, before the list has been painted.
    ASSERT_EQ(list->measured.size(), 3u);
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(list->GetSelection(), 0);
    ASSERT_TRUE(ShellRunUntil([&] { return list->IsShownOnScreen(); }, 3000));
    Settle(300);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list->GetItemRect(i).height, list->measured[i].y + 2) << i;
    EXPECT_LT(list->measured[1].y, list->measured[2].y) << "a nested fraction is taller";
    EXPECT_GT(list->drawn, 0);

    // A drag from the first item to below the last changes neither count nor order (the rows
    // are marked so that a move would show).
    for (int i = 0; i < 3; ++i) list->SetRowText(i, std::u16string(1, char16_t(u'a' + i)));
    // The order before the drag, kept as a copy to compare with afterwards.
    const std::vector<std::u16string> rows = list->Rows();
    wxUIActionSimulator sim;
    const wxRect first = list->GetItemRect(0), last = list->GetItemRect(2);
    sim.MouseMove(list->ClientToScreen(first.GetPosition() + wxPoint(20, first.height / 2)));
    // The pauses let each event be handled by itself, so that the press, the move and the release
    // arrive as a drag.
    Settle(80);
    sim.MouseDown();
    Settle(80);
    sim.MouseMove(list->ClientToScreen(last.GetPosition() + wxPoint(20, last.height - 1)));
    Settle(150);
    sim.MouseUp();
    Settle(200);
    EXPECT_EQ(list->GetItemCount(), 3u);
    EXPECT_EQ(list->Rows(), rows);
    EXPECT_EQ(list->measured.size(), 3u) << "nothing measured again";

    list->SetItemCount(0);
    EXPECT_EQ(list->GetItemCount(), 0u);
    // The list goes first because it still points at the trees freed on the next line.
    list->Destroy();
    for (MfsNode* t : trees) MfsFreeTree(t);
}

}  // namespace

namespace {

// "alfa i beta" in a row whose two words are links: a real press on a link and a release on it
// open that link once; a release off it (between the words, or on the other link) opens nothing.
TEST_F(FormulaControlsUi, APressAndReleaseOnOneLinkOpensItOnceAndAReleaseOffItNothing) {
    auto* button = new CMfsButton(host_->Panel(), 1304, wxPoint(20, 20), wxSize(260, 40));
    button->SetWrap(false);
    MfsNode* tree = parse(u"<H<T'alfa'><T' i '><T'beta'>>");
    ASSERT_NE(tree, nullptr);
    std::vector<MfsNode*> words;
    // The children are collected before any link is made, since making one puts another node in
    // the word's place and changes the chain being walked.
    for (MfsNode* c = tree->firstChild; c; c = c->next) words.push_back(c);
    ASSERT_EQ(words.size(), 3u) << "the row's three texts are its children";
    RichTextLink* links = nullptr;
    // w is a copy of the pointer and is updated by the call to the node now standing in the row;
    // the words vector keeps the old pointers.
    for (MfsNode* w : {words[0], words[2]}) {
        ASSERT_EQ(w->parent, tree);
        ASSERT_EQ(RichTextMakeLink(&links, &w, 0, kLinkDescribe, nullptr), 1);
        EXPECT_EQ(w->parent, tree) << "the link stands in the word's place";
    }
    button->SetLinkedContent(links, tree);
    EXPECT_TRUE(button->IsEnabled());
    std::vector<RichTextLink*> opened;
    button->SetLinkHandler([&](RichTextLink* link) { opened.push_back(link); });
    ASSERT_TRUE(ShellRunUntil([&] { return button->IsShownOnScreen(); }, 3000));
    Settle(300);
    // The rectangle is recorded by painting, hence the wait before it is read.
    const wxRect f = button->LastFormulaRect();
    ASSERT_FALSE(f.IsEmpty());

    // A point well inside each link along the formula's middle row, and one between them.
    const int y = f.y + f.height / 2;
    RichTextLink* linkOf[2] = {};
    int first[2] = {-1, -1}, last[2] = {-1, -1};
    int between = -1;
    for (int x = f.x; x < f.GetRight(); ++x) {
        RichTextLink* l = button->LinkAt(wxPoint(x, y));
        if (!l) {
            // Taken from the first x without a link after the first link, moved 2 pixels on to be
            // clear of the word's edge. It is set once, and only while the second link has not
            // been met.
            if (linkOf[0] && !linkOf[1] && between < 0) between = x + 2;
            continue;
        }
        // The scan runs left to right: the first link found takes slot 0, and any link different
        // from it goes to slot 1.
        const int k = linkOf[0] && linkOf[0] != l ? 1 : 0;
        linkOf[k] = l;
        // first is set once and last at every hit, so together they span the link and their mean
        // is a point well inside it.
        if (first[k] < 0) first[k] = x;
        last[k] = x;
    }
    ASSERT_NE(linkOf[0], nullptr);
    ASSERT_NE(linkOf[1], nullptr);
    ASSERT_GT(between, 0);
    ASSERT_EQ(button->LinkAt(wxPoint(between, y)), nullptr) << "the word between";
    const wxPoint over[2] = {wxPoint((first[0] + last[0]) / 2, y),
                             wxPoint((first[1] + last[1]) / 2, y)};

    wxUIActionSimulator sim;
    auto to = [&](wxPoint p) {
        sim.MouseMove(button->ClientToScreen(p));
        Settle(80);
    };
    auto press = [&](wxPoint from, wxPoint release) {
        to(from);
        sim.MouseDown();
        Settle(80);
        // A stop halfway makes the pointer really travel with the button down. When both points
        // are the same it changes nothing.
        to(wxPoint((from.x + release.x) / 2, y));
        to(release);
        sim.MouseUp();
        Settle(150);
    };
    struct Step {
        const char* name;
        wxPoint from, release;
        std::vector<RichTextLink*> opened;  // all so far
    };
    // The expected lists are cumulative because opened is never cleared: the three releases in the
    // middle leave the single first entry as it was.
    const Step steps[] = {
        {"press and release on the first link", over[0], over[0], {linkOf[0]}},
        {"released between the words", over[0], wxPoint(between, y), {linkOf[0]}},
        {"released on the other link", over[0], over[1], {linkOf[0]}},
        {"released off the formula", over[1], wxPoint(f.GetRight() + 6, y), {linkOf[0]}},
        {"press and release on the second link", over[1], over[1], {linkOf[0], linkOf[1]}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        press(st.from, st.release);
        EXPECT_EQ(opened, st.opened);
        // The mouse must be given back after every release, even one off the link; a capture left
        // behind would take the next step's input.
        EXPECT_FALSE(button->HasCapture());
    }

    // Plain content drops the links: the button no longer answers the pointer.
    button->SetContent(parse(u"<T'x'>"));
    EXPECT_EQ(button->Links(), nullptr);
    // The same gesture on the same spot as the first step, which opened a link then; the count has
    // to stay at 2.
    press(over[0], over[0]);
    EXPECT_EQ(opened.size(), 2u);
    button->Destroy();
}

TEST_F(FormulaControlsUi, AnObjectsDescriptionComesWithLinksToItsParents) {
    // Makes the document's front page current for the call and then puts back the page that was
    // current before, so calls leave no trace.
    auto inPage = [&](const std::function<void()>& f) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Doc()->Front(), &previous);
        f();
        SketchSetCurrent(previous, nullptr);
    };
    GObj* segment = nullptr;
    inPage([&] { segment = SceneMake(kRowSegment, {ScenePoint(40, 40), ScenePoint(140, 40)}); });
    ASSERT_NE(segment, nullptr);
    auto* display = new CMFSGObjWnd(host_->Panel(), 1305, wxPoint(20, 20), wxSize(300, 60));
    FieldDescriptor item = {};
    // The display is given the object through the descriptor's pointer; SetValue then turns it
    // into a formula with links.
    item.value.p = segment;
    display->SetSource(&item, 1);
    inPage([&] { display->SetValue(); });
    ASSERT_NE(display->Content(), nullptr);
    EXPECT_NE(display->Links(), nullptr);
    EXPECT_TRUE(display->IsEnabled());
    // Dropping the content must take the links with it, since they belong to the formula that is
    // going.
    inPage([&] { display->DropContent(); });
    EXPECT_EQ(display->Links(), nullptr);
}

TEST_F(FormulaControlsUi, AFieldOnAMeasurementShowsItsFormulaAndTypingShowsTheEdit) {
    // The field's kernel work runs with the document's page current, as in a dialog.
    auto inPage = [&](const std::function<void()>& f) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Doc()->Front(), &previous);
        f();
        SketchSetCurrent(previous, nullptr);
    };
    GObj* distance = nullptr;
    inPage([&] { distance = SceneMake(44, {ScenePoint(40, 40), ScenePoint(140, 40)}); });
    ASSERT_NE(distance, nullptr);
    auto* edit = new wxTextCtrl(host_->Panel(), 1320, "", wxPoint(20, 20), wxSize(160, 28));
    auto* other = new wxTextCtrl(host_->Panel(), 1321, "", wxPoint(20, 120), wxSize(160, 28));
    // A pair: item[0] holds the number and item[1] the object. With an object set the field shows
    // its formula, and with null it shows the edit holding the number.
    FieldDescriptor item[2] = {};
    item[0].value.d = 2.5;
    item[1].value.p = distance;
    MfsField field;
    MfsFieldCreate(&field, edit, nullptr, item);
    EXPECT_EQ(field.rect, edit->GetRect());
    // Chooses between the edit and the display from the descriptor's present state, so it has to
    // be called again after each change of item[1].
    inPage([&] { MfsFieldUpdateFocus(&field); });
    ASSERT_TRUE(ShellRunUntil([&] { return field.display->IsShownOnScreen(); }, 3000));
    EXPECT_FALSE(edit->IsShown());
    // The hidden edit is disabled as well, not just out of sight.
    EXPECT_FALSE(edit->IsEnabled());
    ASSERT_NE(field.display->Content(), nullptr) << "the measurement's formula";
    EXPECT_FALSE(MfsTreePlainText(field.display->Content()).empty());
    EXPECT_EQ(field.display->GetRect(), field.rect);
    // The ideal size may exceed the field's rectangle but never falls below it here.
    wxSize ideal = MfsFieldGetRect(&field);
    EXPECT_GE(ideal.x, field.rect.width);
    EXPECT_GE(ideal.y, field.rect.height);

    // The focus inside the field follows the switch both ways.
    field.display->SetFocus();
    Settle(150);
    // Setting text clears item[1], so the field switches from the display to the edit, and the
    // focus inside it moves along.
    inPage([&] { MfsFieldSetText(&field, "3*2"); });
    Settle(150);
    EXPECT_EQ(item[1].value.p, nullptr) << "typing drops the object";
    EXPECT_TRUE(edit->IsShown());
    EXPECT_FALSE(field.display->IsShown());
    EXPECT_EQ(field.display->Content(), nullptr);
    EXPECT_EQ(edit->GetValue(), "3*2");
    EXPECT_EQ(edit->GetInsertionPoint(), 1) << "the caret after the first character";
    EXPECT_EQ(wxWindow::FindFocus(), edit);
    // The focused edit takes the display's pink.
    EXPECT_EQ(edit->GetBackgroundColour(), wxColour(255, 208, 208));

    // The object is put back by hand; the field takes notice only at the following call.
    item[1].value.p = distance;
    inPage([&] { MfsFieldUpdateFocus(&field); });
    Settle(150);
    EXPECT_TRUE(field.display->IsShown());
    EXPECT_EQ(wxWindow::FindFocus(), field.display);
    EXPECT_TRUE(edit->GetValue().empty());

    // A focus elsewhere stays where it is.
    other->SetFocus();
    Settle(150);
    // Without an object the edit shows the number in item[0]. It is still 2.5, because the text
    // "3*2" set earlier did not change it.
    item[1].value.p = nullptr;
    inPage([&] { MfsFieldUpdateFocus(&field); });
    Settle(150);
    EXPECT_EQ(wxWindow::FindFocus(), other);
    EXPECT_EQ(edit->GetValue(), "2.5");
    // The edit is shown but has no focus, so it keeps the plain background and not the pink.
    EXPECT_EQ(edit->GetBackgroundColour(), *wxWHITE);

    MfsFieldClear(&field);
    EXPECT_TRUE(edit->GetValue().empty());
    // Destroying the field also sets its display pointer to null, so field itself keeps no stale
    // pointer.
    MfsFieldDestroy(&field);
    EXPECT_EQ(field.display, nullptr);
}

}  // namespace
