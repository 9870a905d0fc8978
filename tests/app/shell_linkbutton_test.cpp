// Link buttons in the real program, pressed with the mouse: a local document's button with a
// file: link opens the linked document; the same button in a downloaded copy of that document is
// refused with an alert and opens nothing.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/linksvc.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/loopback_http.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tools/button.h"

namespace {

class LinkButtonUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        dir_ = plattest::TestOutputDir() + "/link-button";
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        for (CDVNAppDoc* d : OpenDocuments()) MarkDocumentSaved(d);
        ShellSketchFixture::TearDown();
    }
    // The first button of a document's front page, or null.
    static GObj* ButtonOf(CDVNAppDoc* doc) {
        SketchRecord* page = doc->Front();
        for (GObj* o = page ? page->firstObject : nullptr; o; o = o->listNext)
            if (o->objClass == kClassButton) return o;
        return nullptr;
    }
    // A click in the middle of the button's face, in the document's view.
    void ClickButton(CDVNAppDoc* doc, GObj* button) {
        CDVNView* view = doc->Views().front();
        const Rect16 w = doc->Front()->window;
        const wxPoint at((button->bounds.left + button->bounds.right) / 2 - w.left,
                         (button->bounds.top + button->bounds.bottom) / 2 - w.top);
        sim_.MouseMove(view->canvas->ClientToScreen(at));
        DialogPump(150);
        sim_.MouseClick();
        DialogPump(300);
    }

    std::string dir_;
    wxUIActionSimulator sim_;
};

TEST_F(LinkButtonUi, ALocalDocumentsFileLinkOpensAndADownloadedCopysIsRefused) {
    // The front document gets a button linking to cilj.dvn beside it, and is saved as
    // dokument.dvn; cilj.dvn is a copy of it, and the server hands out another.
    const std::string target = dir_ + "/cilj.dvn";
    InFront([&] {
        GObj* button = BtnCreate(kBtnWebLink, nullptr, 0);
        ASSERT_NE(button, nullptr);
        const std::u16string url = WxToWide(wxString::FromUTF8("file://" + target));
        const size_t bytes = (url.size() + 1) * sizeof(char16_t);
        BtnOf(button)->url = static_cast<char16_t*>(KernelAlloc(bytes, 0));
        std::memcpy(BtnOf(button)->url, url.c_str(), bytes);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    const std::string saved = dir_ + "/dokument.dvn";
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(saved)));
    MarkDocumentSaved();
    std::filesystem::copy_file(saved, target);
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LoopbackHttp server;
    server.Route("/dokument.dvn", LoopbackRoute::Body(200, bytes));
    Settle(300);
    CDVNAppDoc* local = Doc();
    EXPECT_EQ(local->core.kdoc->remote, 0);
    GObj* button = ButtonOf(local);
    ASSERT_NE(button, nullptr);

    // Local: pressed, the link opens cilj.dvn as a further document.
    BoxAnswerer boxes;
    const size_t before = OpenDocuments().size();
    ClickButton(local, button);
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before + 1; }, 4000))
        << (boxes.texts.empty() ? "" : boxes.texts[0]);
    EXPECT_EQ(OpenDocuments().back()->GetFilename().utf8_string(), target);
    EXPECT_TRUE(boxes.texts.empty());

    // Downloaded: the copy is marked remote and its button's file: link is refused.
    ASSERT_EQ(LinkDispatch(nullptr, server.Url(u"/dokument.dvn").c_str(), kLinkOriginLocal), 0);
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == before + 2; }, 4000));
    CDVNAppDoc* remote = OpenDocuments().back();
    EXPECT_EQ(remote->core.kdoc->remote, 1);
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            return FrontDoc == remote->core.kdoc &&
                   remote->Views().front()->canvas->IsShownOnScreen();
        },
        3000));
    Settle(300);
    GObj* copy = ButtonOf(remote);
    ASSERT_NE(copy, nullptr);
    ClickButton(remote, copy);
    ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000)) << "no alert";
    DialogPump(300);
    EXPECT_EQ(OpenDocuments().size(), before + 2);
}

}  // namespace
