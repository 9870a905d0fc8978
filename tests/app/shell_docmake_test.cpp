// A document whose toolkit object or window cannot be made: a downloaded document (the link road),
// a local file and a second copy of an open file each show message 61700 in a real message box,
// report the failure, and leave no document, window or stream behind; a modified copy asks
// nothing on the way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/app/dialog_steps.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"

namespace {

DocMakePart refused = DocMakePart::View;
bool refusePart(DocMakePart part) {
    return part != refused;
}

int questions = 0;
int countQuestion(const SaveQuestion&, wxWindow*) {
    ++questions;
    return wxNO;
}

// The document windows under w.
int childFrames(wxWindow* w) {
    int n = dynamic_cast<CChildFrame*>(w) ? 1 : 0;
    for (wxWindow* c : w->GetChildren()) n += childFrames(c);
    return n;
}

class DocMakeUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
        dir_ = plattest::TestOutputDir() + "/docmake";
        std::filesystem::create_directories(dir_);
        saved_ = dir_ + "/krug.dvn";
        std::filesystem::remove(saved_);
        DocSetModified(Doc()->core.kdoc, 1);
        ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(saved_)));
        MarkDocumentSaved();
        previousQuestion_ = SaveQuestionInstall(countQuestion);
        questions = 0;
    }
    void TearDown() override {
        DocMakeGateInstall(nullptr);
        SaveQuestionInstall(previousQuestion_);
        for (CDVNAppDoc* d : OpenDocuments())
            if (d->core.kdoc) DocSetModified(d->core.kdoc, 0);
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    std::string Bytes() const {
        std::ifstream in(saved_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_, saved_;
    SaveQuestionShow previousQuestion_ = nullptr;
};

TEST_F(DocMakeUi, AFailedCreationShows61700AndLeavesNothingOpen) {
    LoopbackHttp server;
    server.Route("/d/krug.dvn", LoopbackRoute::Body(200, Bytes()));
    const std::u16string url = server.Url(u"/d/krug.dvn");
    enum Road { Download, LocalFile, SecondCopy };
    const struct {
        const char* what;
        Road road;
        DocMakePart part;
    } cases[] = {
        {"downloaded, no document object", Download, DocMakePart::Document},
        {"downloaded, no window", Download, DocMakePart::View},
        {"local file, no document object", LocalFile, DocMakePart::Document},
        {"local file, no window", LocalFile, DocMakePart::View},
        {"an open file again (a modified copy), no window", SecondCopy, DocMakePart::View},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file open already, so that the road makes a modified copy of it.
        if (c.road == SecondCopy) {
            ASSERT_NE(app_->OpenDocumentFile(saved_), nullptr);
        }
        const size_t documents = OpenDocuments().size();
        const int frames = childFrames(app_->MainFrame());
        const int streams = OpenStreams();
        questions = 0;
        BoxAnswerer boxes;
        refused = c.part;
        DocMakeGateInstall(refusePart);
        bool reported = false;
        switch (c.road) {
            case Download:
                reported = UiOpenUrl(u"Krug.dvn", url.c_str(), kLinkOriginLocal) != 0;
                break;
            case LocalFile:
            case SecondCopy:
                reported = app_->OpenDocumentFile(saved_) == nullptr;
                break;
        }
        DocMakeGateInstall(nullptr);
        ShellRunUntil([&] { return !boxes.texts.empty(); }, 3000);
        Settle(300);
        Settle(200);
        EXPECT_TRUE(reported);
        // A copy's warning (the file is open already) comes first.
        ASSERT_EQ(boxes.texts.size(), c.road == SecondCopy ? 2u : 1u);
        EXPECT_EQ(boxes.texts.back(), "Prekinuto kreiranje prazne datoteke.");
        EXPECT_EQ(OpenDocuments().size(), documents);
        EXPECT_EQ(childFrames(app_->MainFrame()), frames);
        EXPECT_EQ(OpenStreams(), streams);
        EXPECT_EQ(questions, 0);
    }
    // The road itself still opens documents.
    const size_t before = OpenDocuments().size();
    ASSERT_EQ(UiOpenUrl(u"Krug.dvn", url.c_str(), kLinkOriginLocal), 0);
    EXPECT_EQ(OpenDocuments().size(), before + 1);
    EXPECT_FALSE(OpenDocuments().back()->Views().empty());
}

int cancelQuestion(const SaveQuestion&, wxWindow*) {
    ++questions;
    return wxCANCEL;
}

// A view deleted without being closed first (as the toolkit deletes one whose creation failed
// late) lets go of what named it: the document that stays (its save question cancelled) and its
// pages keep no link to the freed view.
TEST_F(DocMakeUi, AViewDeletedWithoutClosingLeavesNoLinkToIt) {
    CDVNAppDoc* doc = Doc();
    CDVNView* view = View();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(doc->primary, view);
    DocSetModified(doc->core.kdoc, 1);
    SaveQuestionInstall(cancelQuestion);
    questions = 0;
    delete view;
    Settle(300);
    ASSERT_EQ(OpenDocuments().size(), 1u) << "the cancelled question keeps the document";
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(doc->primary, nullptr);
    for (int i = 0; i < doc->core.kdoc->lists[kDocPages].count; ++i)
        EXPECT_EQ(DocSketchAt(doc->core.kdoc, i)->view, nullptr) << "page " << i;
    EXPECT_EQ(childFrames(app_->MainFrame()), 0);
}

}  // namespace
