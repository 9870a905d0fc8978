// The document options dialog from the real menu on a real document: dragging a page reorders the
// tabs (the drag band drawn at the target), a title typed and left renames the tab, "Prazna
// stranica" adds a tab that Cancel takes away again, a page of a second open document is copied
// in under its document's name, a double click ends with that page in front, and a deleted linked
// page shows the broken-links group and asks the alerts 411 and 410 in real message boxes, where
// Cancel at either keeps the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/dlgbuild.h"
#include "app/docoptdlg.h"
#include "app/docview.h"
#include "app/pagetabs.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "dialogs/docoptions.h"
#include "docfile/doclists.h"
#include "kernel/doc.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/shell_fixture.h"
#include "tools/button.h"
#include "tools/menu.h"
#include "tools/toollist.h"

namespace {

class DocOptionsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        SketchRecord* second = nullptr;
        ASSERT_EQ(DocAddNewSketch(kDocPages, kdoc(), &second, nullptr, 1), 0);
        DocPageSetTitle(kdoc(), 0, u"Prva");
        DocPageSetTitle(kdoc(), 1, u"Druga");
        AppDocRebuildPageTabs(Doc());
        Settle(200);
    }
    DocRecord* kdoc() const { return Doc()->core.kdoc; }
    std::vector<wxString> Tabs() const { return View()->Frame()->Tabs()->Labels(); }
    // The kernel menu item of "Opcije datoteke..." (execute handler 42), as the menu bar has it.
    int OptionsItem() const {
        for (int item = 0; item < 4096; ++item) {
            char16_t text[256] = {};
            if (MenuItemAt(item) && MenuItemText(item, text, 256) > 0 &&
                std::u16string(text) == u"Opcije datoteke...")
                return item;
        }
        return -1;
    }
    // Opens the dialog from the menu and runs steps inside it; the caption it showed.
    std::string Run(std::function<void(CDocOptions*)> steps) {
        std::string caption;
        WhileDialogOpen([&] {
            auto* d = dynamic_cast<CDocOptions*>(OpenFrameworkDialog());
            if (!d) {
                ADD_FAILURE() << "the dialog did not open";
                return;
            }
            caption = d->GetTitle().utf8_string();
            steps(d);
        });
        const int item = OptionsItem();
        EXPECT_GE(item, 0);
        RunKernelItem(item, 400);
        return caption;
    }
    // The centre of a list row in screen coordinates.
    wxPoint RowPoint(CDocOptions* d, int row) {
        const wxRect r = d->List()->GetItemRect(size_t(row));
        return d->List()->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    // Chooses the item of this text in the open add-page menu (searched through its submenus).
    void ChooseInMenu(CDocOptions* d, const wxString& text) {
        auto* timer = new wxTimer;
        timer->Bind(wxEVT_TIMER, [timer, d, text](wxTimerEvent&) {
            wxMenu* menu = d->ShownMenu();
            if (!menu) {
                timer->StartOnce(50);
                return;
            }
            wxMenu* owner = nullptr;
            wxMenuItem* item = menu->FindItem(menu->FindItem(text), &owner);
            EXPECT_NE(item, nullptr) << text;
            if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu->m_menu));
            wxTheApp->CallAfter([timer] { delete timer; });
        });
        timer->StartOnce(400);
        DialogClick(sim_, DlgControl(d, kDocOptAdd));
        DialogPump(300);
    }

    wxUIActionSimulator sim_;
};

TEST_F(DocOptionsUi, DraggingThePageBelowTheLastReordersTheTabsWithTheBandAtTheTarget) {
    ASSERT_EQ(Tabs(), (std::vector<wxString>{"Prva", "Druga"}));
    int bandBefore = -1, bandDuring = -1;
    const std::string caption = Run([&](CDocOptions* d) {
        CDocOptListBox* list = d->List();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Rows(), (std::vector<std::u16string>{u"Prva", u"Druga"}));
        const int edge = list->MarkEdge(2);  // the last row's bottom: the end
        const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
        // Pixels in the text colour on the band's rows, at the left where no row text is.
        auto band = [&] {
            const wxImage shot = ScreenCapture(list);
            int n = 0;
            for (int y = DragListBandTop(edge); y < DragListBandTop(edge) + kDragListBandHeight;
                 ++y)
                for (int x = 0; x < shot.GetWidth(); ++x)
                    if (shot.GetRed(x, y) == text.Red() && shot.GetGreen(x, y) == text.Green() &&
                        shot.GetBlue(x, y) == text.Blue())
                        ++n;
            return n;
        };
        bandBefore = band();
        const wxPoint from = RowPoint(d, 0);
        const wxPoint to = list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, edge + 3));
        sim_.MouseMove(from);
        DialogPump(100);
        sim_.MouseDown();
        DialogPump(100);
        for (int i = 1; i <= 6; ++i) {
            sim_.MouseMove(from + (to - from) * i / 6);
            DialogPump(50);
        }
        DialogPump(200);
        bandDuring = band();
        sim_.MouseUp();
        DialogPump(300);
        EXPECT_EQ(list->Rows(), (std::vector<std::u16string>{u"Druga", u"Prva"}));
        EXPECT_EQ(list->GetSelection(), 1);  // the moved page, in front
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    EXPECT_EQ(caption, "Svojstva datoteke");
    EXPECT_EQ(bandBefore, 0);
    // Every other pixel of the band's four rows, across the list.
    EXPECT_GT(bandDuring, 60);
    EXPECT_EQ(Tabs(), (std::vector<wxString>{"Druga", "Prva"}));
    MarkDocumentSaved();
}

TEST_F(DocOptionsUi, ATitleTypedAndLeftRenamesTheTab) {
    Run([&](CDocOptions* d) {
        sim_.MouseMove(RowPoint(d, 1));
        DialogPump(80);
        sim_.MouseClick();
        DialogPump(200);
        EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 1));
        DialogRetype(sim_, DlgControl(d, kDocOptName), "Zadnja");
        EXPECT_EQ(Tabs()[1], "Druga");  // not before the field is left
        // Leaving the field for the list applies the title to the page it was typed for.
        sim_.MouseMove(RowPoint(d, 0));
        DialogPump(80);
        sim_.MouseClick();
        DialogPump(300);
        EXPECT_EQ(Tabs()[1], "Zadnja");
        EXPECT_EQ(d->List()->Rows()[1], u"Zadnja");
        EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 0));
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    EXPECT_EQ(Tabs(), (std::vector<wxString>{"Prva", "Zadnja"}));
    MarkDocumentSaved();
}

// Tab from the name field walks the controls in the template's order, the list and the add
// button (made in code over the template's places) among them, not after the dialog's buttons.
TEST_F(DocOptionsUi, TabWalksTheControlsInTheTemplatesOrder) {
    const DialogTemplate* t = ResFindDialog(kDocOptTemplate);
    ASSERT_NE(t, nullptr);
    const auto place = [t](int id) {
        for (int i = 0; i < t->controlCount; ++i)
            if (t->controls[i].id == id) return i;
        return -1;
    };
    std::vector<int> visited;  // template places of the controls Tab reached
    Run([&](CDocOptions* d) {
        wxWindow* name = DlgControl(d, kDocOptName);
        ASSERT_NE(name, nullptr);
        name->SetFocus();
        DialogPump(100);
        // The dialog's control that holds the focus.
        const auto focused = [d] {
            wxWindow* focus = wxWindow::FindFocus();
            while (focus && focus->GetParent() != d) focus = focus->GetParent();
            return focus;
        };
        for (int i = 0; i < 14; ++i) {
            wxWindow* before = focused();
            sim_.Char(WXK_TAB);
            // The key arrives in its own time on a loaded machine: wait for the focus to move.
            for (int waited = 0; waited < 3000 && focused() == before; waited += 20) DialogPump(20);
            wxWindow* focus = focused();
            visited.push_back(focus ? place(DlgTemplateId(focus)) : -1);
        }
        DialogClick(sim_, DlgControl(d, 2), false);
    });
    std::string walk;
    for (int v : visited) {
        walk += std::to_string(v) + " ";
        EXPECT_GE(v, 0) << "Tab left the dialog's controls";
    }
    // One round visits each control once and goes forward through the template, starting again
    // once: read as a ring, it descends exactly once.
    std::vector<int> round(visited.begin(), visited.end());
    std::sort(round.begin(), round.end());
    round.erase(std::unique(round.begin(), round.end()), round.end());
    const size_t cycle = round.size();
    ASSERT_LT(cycle, visited.size()) << walk;
    EXPECT_NE(std::find(round.begin(), round.end(), place(kDocOptList)), round.end()) << walk;
    int descents = 0;
    for (size_t i = 0; i < cycle; ++i) descents += visited[(i + 1) % cycle] < visited[i];
    EXPECT_EQ(descents, 1) << walk;
    for (size_t i = cycle; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], visited[i - cycle]) << "each round the same: " << walk;
}

TEST_F(DocOptionsUi, PraznaStranicaAddsATabAndCancelTakesItAway) {
    DocSetModified(kdoc(), 0);
    View()->Frame()->SyncModifiedMark();  // the title drops its mark now, not at the next idle pass
    const wxString title = View()->Frame()->GetTitle();
    Run([&](CDocOptions* d) {
        ChooseInMenu(d, "Prazna stranica");
        EXPECT_EQ(Tabs().size(), 3u);
        EXPECT_EQ(d->List()->Rows().size(), 3u);
        EXPECT_EQ(d->List()->GetSelection(), 2);
        EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 2));
        DialogClick(sim_, DlgControl(d, 2), false);
    });
    EXPECT_EQ(Tabs(), (std::vector<wxString>{"Prva", "Druga"}));
    EXPECT_EQ(kdoc()->lists[kDocPages].count, 2);
    EXPECT_EQ(kdoc()->modified, 0);
    EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 0));
    // The window's title names the front page again, not the one shown last in the dialog.
    EXPECT_EQ(View()->Frame()->GetTitle(), title);
}

TEST_F(DocOptionsUi, APageOfASecondDocumentIsCopiedUnderItsName) {
    // The first document's pages lose their titles: a copy of a titled page keeps its own.
    DocPageSetTitle(kdoc(), 0, u"");
    DocPageSetTitle(kdoc(), 1, u"");
    CDVNAppDoc* first = Doc();
    const std::u16string name = WxToWide(first->GetUserReadableName());
    ASSERT_EQ(name.find(u'.'), std::u16string::npos) << "an untitled document's name";
    wxDocManager* manager = app_->DocManager();
    auto* second = dynamic_cast<CDVNAppDoc*>(manager->CreateDocument(wxEmptyString, wxDOC_NEW));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(ShellRunUntil([&] { return FrontDoc == second->core.kdoc; }, 3000));
    Settle(300);
    Run([&](CDocOptions* d) {
        EXPECT_EQ(d->List()->Rows().size(), 1u);
        ChooseInMenu(d, "2");  // the first document's second page
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"1", name + u":2"}));
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    ASSERT_EQ(second->core.kdoc->lists[kDocPages].count, 2);
    EXPECT_EQ(std::u16string(DocSketchAt(second->core.kdoc, 1)->title), name + u":2");
    MarkDocumentSaved(second);
    second->Close();
    second->DeleteAllViews();
    Settle(300);
    MarkDocumentSaved(first);
}

TEST_F(DocOptionsUi, ADoubleClickEndsWithThatPageInFront) {
    ASSERT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 0));
    Run([&](CDocOptions* d) {
        sim_.MouseMove(RowPoint(d, 1));
        DialogPump(80);
        // The double click ends the dialog: no loop may run inside its own after it.
        sim_.MouseDblClick();
    });
    EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 1));
    EXPECT_EQ(View()->Frame()->Tabs()->Selected(), 1);
}

// Deleting page 2 takes its tab away while the dialog shows; Cancel brings the same page back
// with its tab and title, in its place, and leaves the document unmodified and nothing asked.
TEST_F(DocOptionsUi, CancelAfterDeletingAPageBringsItsTabBack) {
    DocSetModified(kdoc(), 0);
    SketchRecord* second = DocSketchAt(kdoc(), 1);
    BoxAnswerer boxes;
    Run([&](CDocOptions* d) {
        sim_.MouseMove(RowPoint(d, 1));
        DialogPump(80);
        sim_.MouseClick();
        DialogPump(200);
        DialogClick(sim_, DlgControl(d, kDocOptDelete));
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"Prva"}));
        EXPECT_EQ(Tabs(), (std::vector<wxString>{"Prva"}));
        DialogClick(sim_, DlgControl(d, 2), false);
    });
    Settle(200);
    EXPECT_EQ(Tabs(), (std::vector<wxString>{"Prva", "Druga"}));
    ASSERT_EQ(kdoc()->lists[kDocPages].count, 2);
    EXPECT_EQ(DocSketchAt(kdoc(), 1), second);
    EXPECT_EQ(kdoc()->modified, 0);
    EXPECT_TRUE(boxes.texts.empty());
}

// A link button on the first page goes to the second; deleting the second shows the broken-links
// group, and OK asks 411 (the page goes) and 410 (the link breaks) in message boxes; both
// confirmed, the page is gone.
TEST_F(DocOptionsUi, DeletingALinkedPageAsksBothAlertsAndOkRemovesIt) {
    SketchRecord* target = DocSketchAt(kdoc(), 1);
    InFront([&] {
        GObj* link = BtnCreate(kBtnPageLink, nullptr, 0);
        ASSERT_NE(link, nullptr);
        BtnOf(link)->pageId = target->sketchId;
    });
    BoxAnswerer boxes;
    bool groupBefore = true, groupAfter = false;
    int heightBefore = 0, heightAfter = 0;
    Run([&](CDocOptions* d) {
        groupBefore = DlgControl(d, kDocOptLinksGroup)->IsShown();
        heightBefore = d->GetClientSize().y;
        sim_.MouseMove(RowPoint(d, 1));
        DialogPump(80);
        sim_.MouseClick();
        DialogPump(200);
        DialogClick(sim_, DlgControl(d, kDocOptDelete));
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"Prva"}));
        EXPECT_EQ(Tabs().size(), 1u);
        groupAfter = DlgControl(d, kDocOptLinksGroup)->IsShown();
        heightAfter = d->GetClientSize().y;
        const wxRect group = DlgControl(d, kDocOptLinksGroup)->GetRect();
        EXPECT_EQ(heightAfter, group.GetBottom() + 1 + kDocOptLinksMargin);
        EXPECT_EQ(heightBefore, group.GetTop());
        EXPECT_FALSE(DlgControl(d, kDocOptDelete)->IsEnabled());  // the last page stays
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    ShellRunUntil([&] { return boxes.texts.size() >= 2; }, 3000);
    EXPECT_FALSE(groupBefore);
    EXPECT_TRUE(groupAfter);
    ASSERT_EQ(boxes.texts.size(), 2u);
    // 411's text, then 410's.
    EXPECT_NE(boxes.texts[0].find("trajno ukloniti"), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[1].find("tipki poveznica"), std::string::npos) << boxes.texts[1];
    EXPECT_EQ(kdoc()->lists[kDocPages].count, 1);
    EXPECT_EQ(Tabs().size(), 1u);
    MarkDocumentSaved();
}

// The same deletion answered Cancel at 411, or OK at 411 and Cancel at 410 (the link would
// break), in the real message boxes: the page, its tab, the link's target and the modified flag
// are as before.
TEST_F(DocOptionsUi, CancelAtEitherAlertKeepsTheLinkedPage) {
    SketchRecord* target = DocSketchAt(kdoc(), 1);
    GObj* link = nullptr;
    InFront([&] {
        link = BtnCreate(kBtnPageLink, nullptr, 0);
        ASSERT_NE(link, nullptr);
        BtnOf(link)->pageId = target->sketchId;
    });
    const struct {
        std::vector<int> responses;
        size_t asked;
    } cases[] = {{{GTK_RESPONSE_CANCEL}, 1}, {{GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        DocSetModified(kdoc(), 0);
        BoxAnswerer boxes(c.responses);
        Run([&](CDocOptions* d) {
            sim_.MouseMove(RowPoint(d, 1));
            DialogPump(80);
            sim_.MouseClick();
            DialogPump(200);
            DialogClick(sim_, DlgControl(d, kDocOptDelete));
            EXPECT_EQ(Tabs().size(), 1u);
            DialogClick(sim_, DlgControl(d, 1), false);
        });
        ShellRunUntil([&] { return boxes.texts.size() >= c.asked; }, 3000);
        DialogPump(300);
        ASSERT_EQ(boxes.texts.size(), c.asked);
        EXPECT_NE(boxes.texts[0].find("trajno ukloniti"), std::string::npos) << boxes.texts[0];
        if (c.asked == 2) {
            EXPECT_NE(boxes.texts[1].find("tipki poveznica"), std::string::npos) << boxes.texts[1];
        }
        EXPECT_EQ(Tabs(), (std::vector<wxString>{"Prva", "Druga"}));
        ASSERT_EQ(kdoc()->lists[kDocPages].count, 2);
        EXPECT_EQ(DocSketchAt(kdoc(), 1), target);
        int index = -1;
        EXPECT_EQ(DocFindSketchById(kdoc(), BtnOf(link)->pageId, &index), target);
        EXPECT_EQ(DocPageBrokenLinks(DocSketchAt(kdoc(), 0), 0, kdoc()), 0);
        EXPECT_EQ(kdoc()->modified, 0);
        EXPECT_EQ(Doc()->Front(), DocSketchAt(kdoc(), 0));
    }
    MarkDocumentSaved();
}

// The tools view of a new document: only the no-tools text; a tool copied from the sample tools
// document joins the list, each keystroke in the name edit renames it, and OK keeps the name.
TEST_F(DocOptionsUi, AToolCopiedInIsRenamedWithEachKeystrokeAndKeptOnOk) {
    wxDocManager* manager = app_->DocManager();
    auto* sample = dynamic_cast<CDVNAppDoc*>(
        manager->CreateDocument(wxString::FromUTF8(DV_SAMPLE_TOOLS_PATH), wxDOC_SILENT));
    ASSERT_NE(sample, nullptr);
    auto* fresh = dynamic_cast<CDVNAppDoc*>(manager->CreateDocument(wxEmptyString, wxDOC_NEW));
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(ShellRunUntil([&] { return FrontDoc == fresh->core.kdoc; }, 3000));
    Settle(300);
    Run([&](CDocOptions* d) {
        DialogClick(sim_, DlgControl(d, kDocOptTools));
        EXPECT_TRUE(DlgControl(d, kDocOptNoTools)->IsShown());
        EXPECT_FALSE(d->List()->IsShown());
        EXPECT_TRUE(DlgControl(d, kDocOptAdd)->IsEnabled());
        ChooseInMenu(d, wxString::FromUTF8("Simetrala dužine"));
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"Simetrala dužine"}));
        EXPECT_TRUE(d->List()->IsShown());
        DialogRetype(sim_, DlgControl(d, kDocOptName), "Os");
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"Os"}));
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    auto* list = static_cast<ToolDocList*>(fresh->core.kdoc->lists[kDocToolDocs].items);
    ASSERT_EQ(ToolDocsDeref(list), 1);
    char16_t name[kDocToolNameUnits] = {};
    ToolDocsGetName(list, 0, name, kDocToolNameUnits);
    EXPECT_EQ(std::u16string(name), u"Os");
    // The tool added is an unsaved change of the document: marked saved, closing asks nothing.
    ToolDocListEntries(list)[0].flags = 0;
    for (CDVNAppDoc* doc : {fresh, sample}) {
        MarkDocumentSaved(doc);
        doc->Close();
        doc->DeleteAllViews();
        Settle(300);
    }
}

// Deleting the front page of two numbered pages leaves one page: the window's title follows at
// once (it named page 2 before).
TEST_F(DocOptionsUi, TheWindowTitleFollowsADeletedFrontPage) {
    DocPageSetTitle(kdoc(), 0, u"");
    DocPageSetTitle(kdoc(), 1, u"");
    // The document's name, marked "*" while it has unsaved changes (deleting a page is one).
    auto titleNow = [&] {
        std::u16string name = WxToWide(Doc()->GetUserReadableName());
        if (Doc()->IsModified()) name += u'*';
        return WxFromWide(ChildFrameBuildTitle(name, 0, kdoc()));
    };
    BoxAnswerer boxes;
    wxString during, expected;
    Run([&](CDocOptions* d) {
        DialogClick(sim_, DlgControl(d, kDocOptDelete));
        EXPECT_EQ(d->List()->Rows(), (std::vector<std::u16string>{u"1"}));
        during = View()->Frame()->GetTitle();
        expected = titleNow();
        DialogClick(sim_, DlgControl(d, 1), false);
    });
    EXPECT_EQ(during, expected);
    ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
    EXPECT_EQ(kdoc()->lists[kDocPages].count, 1);
    EXPECT_EQ(View()->Frame()->GetTitle(), titleNow());
}

}  // namespace
