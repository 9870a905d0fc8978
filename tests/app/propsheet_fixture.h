// Fixtures for window tests of the object property sheet: a shell with a segment AB and its
// midpoint M, labelled, the sheet opened through the menu bar's Properties item, clicks and menu
// keys as a user gives them, and (for the pages after the object page) the kernel's ticks counted
// while a sheet is open.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <source_location>
#include <utility>

#include "app/docview.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/propsheet.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/propmodel.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/propsheet_steps.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

class PropSheetUi : public ShellFixture {
  protected:
    void SetUp() override {
        StartShell();
        if (HasFatalFailure()) return;
        InFront([&] {
            a = ScenePoint(100, 150);
            b = ScenePoint(300, 150);
            s = SceneMake(kRowSegment, {a, b});
            m = SceneMake(kRowMidpoint, {s});
            LabelBuild(m, kLabelTyped, u"M", 1, 0);
            LabelBuild(a, kLabelTyped, u"A", 1, 0);
            LabelBuild(b, kLabelTyped, u"B", 1, 0);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        ASSERT_TRUE(a && b && s && m);
        DialogPump(200);
    }
    // The shell started with its first view focused, the sheet's remembered place and state
    // forgotten and no beep counted yet.
    void StartShell() {
        ShellFixture::SetUp();
        ASSERT_TRUE(FocusFirstView());
        PropSheetLastPositionForget();
        PropModelReset();
        plat::ResetBeepCount();
    }
    void TearDown() override {
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    template <typename F>
    void InFront(F f) {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(Doc()->Front(), &previous);
        f();
        SketchSetCurrent(previous, nullptr);
    }
    // The Properties item of the menu bar, chosen as a user does.
    void chooseProperties(GObj* selected) {
        InFront([&] {
            SelClearSelection();
            SelAddObject(selected);
        });
        MenuFlushUpdates();
        DialogPump(100);
        int item = -1;
        ASSERT_TRUE(MenuFirstItemOfRow(kPropertiesRow, &item));
        wxMenu* menu = nullptr;
        wxMenuItem* entry = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->IsEnabled());
        gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
        DialogPump(50);
    }
    void click(wxWindow* w, wxPoint at = wxPoint(-1, -1)) {
        if (at.x < 0) at = wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
        sim.MouseMove(w->ClientToScreen(at));
        DialogPump(100);
        sim.MouseClick();
        DialogPump(250);
    }
    // Opens the parents menu of the sheet's object page, moves to its first object with the
    // keyboard, notes whether obj is highlighted in the view then, and chooses it.
    void chooseFirstItem(CPropDlg* d, bool* highlighted, GObj* obj) {
        clickMenu(DlgControl(d->Page(0), 1015), [this, highlighted, obj] {
            sim.Char(WXK_DOWN);
            DialogPump(250);
            *highlighted = (obj->flags & kGObjFlagHighlighted) != 0;
            sim.Char(WXK_RETURN);
        });
    }
    // Clicks a button that opens a pop-up menu and runs keys while the menu is open.
    void clickMenu(wxWindow* button, std::function<void()> keys,
                   std::source_location where = std::source_location::current()) {
        // Once the pop-up shows, it still takes the keyboard's grab before keys reach it.
        WhileDialogOpen(
            [this, keys = std::move(keys)] {
                DialogPump(200);
                keys();
            },
            StepsDeadline(), where);
        click(button);
        DialogPump(300);
    }
    wxCheckBox* hiddenBox(CPropDlg* d) {
        return dynamic_cast<wxCheckBox*>(DlgControl(d->Page(0), 1066));
    }
    static constexpr int kPropertiesRow = 80;
    GObj* a = nullptr;
    GObj* b = nullptr;
    GObj* s = nullptr;
    GObj* m = nullptr;
    wxUIActionSimulator sim;
};

class PropPagesUi : public PropSheetUi {
  protected:
    void SetUp() override {
        PropSheetUi::SetUp();
        ticker_ = std::make_unique<KernelTicker>();
    }
    void TearDown() override {
        ticker_.reset();
        // The 33 ms kernel task kept ticking while the sheets and their menus were open.
        if (openMs_ > 0) {
            EXPECT_GE(openTicks_, std::max(2, openMs_ / 200)) << openMs_ << " ms";
        }
        PropSheetUi::TearDown();
    }
    // Runs steps inside the loop of the sheet that opens next, counting the kernel's ticks.
    void whileOpen(std::function<void()> steps) {
        WhileDialogOpen([this, steps = std::move(steps)] {
            const int before = ticker_->Ticks();
            const wxLongLong start = wxGetLocalTimeMillis();
            steps();
            openTicks_ += ticker_->Ticks() - before;
            openMs_ += int((wxGetLocalTimeMillis() - start).GetValue());
        });
    }

    // Opens obj's sheet through the menu, shows the page on templateId and runs steps on it, then
    // closes the sheet with button closeId (1 OK, 2 Cancel). True once the steps ran and the sheet
    // is gone within limitMs.
    bool onPage(GObj* obj, int templateId, int closeId,
                const std::function<void(CPropDlg*, DVNPropPage*)>& steps, int limitMs = 8000) {
        bool done = false;
        whileOpen([&] {
            CPropDlg* d = ShownPropSheet();
            ASSERT_NE(d, nullptr);
            DVNPropPage* page = PropSheetShowPage(d, templateId);
            ASSERT_NE(page, nullptr);
            steps(d, page);
            click(DlgControl(d, closeId));
            done = true;
        });
        chooseProperties(obj);
        return ShellRunUntil([&] { return done && !ShownPropSheet(); }, limitMs);
    }

    // A second page of the document, the first one in front again; the new page or null.
    SketchRecord* addSecondPage() {
        SketchRecord* second = nullptr;
        if (DocAddNewSketch(kDocPages, Doc()->core.kdoc, &second, nullptr, 1) != 0) return nullptr;
        AppDocRebuildPageTabs(Doc());
        DocSetFrontSketch(Doc()->core.kdoc, 0);
        return second;
    }
    // A new page-link button on the front page, drawn.
    GObj* makeLink() {
        GObj* link = nullptr;
        InFront([&] {
            link = BtnCreate(kBtnPageLink, nullptr, 0);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        return link;
    }

  private:
    std::unique_ptr<KernelTicker> ticker_;
    int openTicks_ = 0;
    int openMs_ = 0;
};
