// The collection browser in the real program: a collection index opened through the link
// dispatcher shows "Daljinski pretraživač dokumenata" with its description and entries; Open
// waits for a selection; an entry the dispatcher refuses shows its alert and the browser stays;
// double-clicking a document opens it as a new tab and closes the browser; the kernel's timed
// task keeps ticking meanwhile.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/linksvc.h"
#include "app/rdbdlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"

namespace {

class CollectionBrowserUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        dir_ = plattest::TestOutputDir() + "/collection-browser";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ticker_ = std::make_unique<KernelTicker>();
    }
    void TearDown() override {
        ticker_.reset();
        for (CDVNAppDoc* d : OpenDocuments()) MarkDocumentSaved(d);
        ShellSketchFixture::TearDown();
    }
    // An index beside a saved document: the document, an entry above the root that the
    // dispatcher refuses, and a collection.
    std::u16string WriteIndex() {
        // The first document saved elsewhere, so that the entry's document is not open yet.
        const std::string saved = dir_ + "/uzorak.dvn";
        EXPECT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(saved)));
        MarkDocumentSaved();
        std::filesystem::copy_file(saved, dir_ + "/prvi.dvn");
        std::ofstream(dir_ + "/popis.rdb")
            << "[CollectionInfo]\nDescription=Primjeri iz geometrije\n"
               "[Document]\nURL=prvi.dvn\nPrimaryDescription=Prvi primjer\n"
               "[Document]\nURL=file:///../nema.dvn\nPrimaryDescription=Nedostupan\n"
               "[Document]\nURL=druga.rdb\nPrimaryDescription=Druga zbirka\n";
        return WxToWide(wxString::FromUTF8("file://" + dir_ + "/popis.rdb"));
    }
    wxPoint RowCentre(wxVListBox* list, int row) const {
        const wxRect r = list->GetItemRect(size_t(row));
        return list->ClientToScreen(wxPoint(r.x + r.width / 3, r.y + r.height / 2));
    }

    std::string dir_;
    std::unique_ptr<KernelTicker> ticker_;
    wxUIActionSimulator sim;
};

TEST_F(CollectionBrowserUi, ShowsTheIndexRefusedEntriesAlertAndADoubleClickedDocumentOpens) {
    const std::u16string index = WriteIndex();
    const size_t documents = OpenDocuments().size();
    BoxAnswerer boxes;
    struct Seen {
        bool shown = false;
        std::string title, description;
        size_t rows = 0;
        bool openBefore = true, openAfter = false;
        bool stayed = false;
        int ticks = 0;
    } seen;
    WhileDialogOpen([&] {
        CRDBDialog* d = CRDBDialog::Current();
        if (!d) return;
        seen.shown = d->IsShown();
        seen.title = d->GetTitle().utf8_string();
        if (auto* t = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1706)))
            seen.description = t->GetValue().utf8_string();
        wxVListBox* list = d->List();
        seen.rows = list->GetItemCount();
        wxWindow* open = DlgControl(d, 1);
        seen.openBefore = open->IsEnabled();
        // The refused entry: selected, opened; its alert shows and the browser stays.
        sim.MouseMove(RowCentre(list, 1));
        DialogPump(100);
        sim.MouseClick();
        DialogPump(200);
        seen.openAfter = open->IsEnabled();
        const int before = ticker_->Ticks();
        DialogClick(sim, open);
        DialogPump(800);
        seen.ticks = ticker_->Ticks() - before;
        seen.stayed = CRDBDialog::Current() == d && d->IsShown();
        // The document, double-clicked: it opens and the browser closes.
        sim.MouseMove(RowCentre(list, 0));
        DialogPump(100);
        sim.MouseDblClick();
    });
    const int code = LinkDispatch(nullptr, index.c_str(), kLinkOriginLocal);
    DialogPump(500);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Daljinski pretraživač dokumenata");
    EXPECT_EQ(seen.description, "Primjeri iz geometrije");
    EXPECT_EQ(seen.rows, 3u);
    EXPECT_FALSE(seen.openBefore);
    EXPECT_TRUE(seen.openAfter);
    EXPECT_TRUE(seen.stayed);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_GE(seen.ticks, 10);
    // Opened: the link answers 0, the browser is gone and the document is a new tab.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CRDBDialog::Current(), nullptr);
    ASSERT_EQ(OpenDocuments().size(), documents + 1);
    EXPECT_EQ(OpenDocuments().back()->GetFilename().utf8_string(), dir_ + "/prvi.dvn");
}

TEST_F(CollectionBrowserUi, CancelAnswers105AndASecondIndexReplacesTheShownOne) {
    const std::u16string index = WriteIndex();
    std::ofstream(dir_ + "/druga.rdb") << "[CollectionInfo]\nDescription=Druga\n"
                                          "[Document]\nURL=prvi.dvn\n";
    const std::u16string second = WxToWide(wxString::FromUTF8("file://" + dir_ + "/druga.rdb"));
    int inner = -1;
    size_t rowsAfter = 0;
    std::string description;
    WhileDialogOpen([&] {
        CRDBDialog* d = CRDBDialog::Current();
        if (!d) return;
        // A link to another index while the browser is up: the same dialog shows it.
        inner = LinkDispatch(nullptr, second.c_str(), kLinkOriginLocal);
        DialogPump(200);
        if (auto* t = dynamic_cast<wxTextCtrl*>(DlgControl(d, 1706)))
            description = t->GetValue().utf8_string();
        rowsAfter = d->List()->GetItemCount();
        DialogClick(sim, DlgControl(d, 2), false);
    });
    EXPECT_EQ(LinkDispatch(nullptr, index.c_str(), kLinkOriginLocal), 105);
    EXPECT_EQ(inner, 105);
    EXPECT_EQ(description, "Druga");
    EXPECT_EQ(rowsAfter, 1u);
    EXPECT_EQ(CRDBDialog::Current(), nullptr);
}

}  // namespace
