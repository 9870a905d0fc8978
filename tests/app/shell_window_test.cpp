// The document window on screen: a new document's view showing objects built through the engine,
// resizing, page tabs, and the two close boxes.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/kerneldlg.h"
#include "app/keyroute.h"
#include "app/pagetabs.h"
#include "app/shellapp.h"
#include "app/wxtext.h"
#include "docfile/docsvc.h"
#include "draw/viewpaint.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/engine.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/call_log.h"
#include "plat/gdi.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/file_fault.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/command.h"
#include "tools/track.h"

namespace {

constexpr COLORREF kBackground = 0xFFFFFF;
constexpr COLORREF kPointColour = 0x2020E0;
constexpr COLORREF kSegmentColour = 0xA04010;
constexpr COLORREF kCircleColour = 0x208020;

// Pixels of the window's client area as the screen shows them.
wxImage capture(wxWindow* w) {
    return ShellWindowCapture(w);
}

COLORREF screenAt(const wxImage& image, int x, int y) {
    return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool near(COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= 24 &&
           std::abs(GetGValue(a) - GetGValue(b)) <= 24 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 24;
}

// Whether a pixel within 1 of (x, y) is near the colour.
bool colourAround(const plat::PixelView& v, int x, int y, COLORREF colour) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (near(plattest::RgbAt(v, x + dx, y + dy), colour)) return true;
        }
    }
    return false;
}

// A pixel of the view that must show a colour, in the back buffer and alike on screen.
struct Probe {
    int x, y;
    COLORREF colour;
};

void expectProbes(const plat::PixelView& back, const wxImage& screen,
                  std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_TRUE(colourAround(back, p.x, p.y, p.colour));
        EXPECT_EQ(screenAt(screen, p.x, p.y), plattest::RgbAt(back, p.x, p.y));
    }
}

class ShellWindowUi : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(WaitForView());
    }
    void TearDown() override {
        // Nothing to save: the quit road must not stop at the save question.
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    // Two points, the segment between them and a circle, in the front page, painted.
    void BuildScene() {
        SketchRecord* front = Doc()->Front();
        SketchRecord* previous = nullptr;
        SketchSetCurrent(front, &previous);
        uint32_t* colours = front->settings.colours;
        colours[kColourBackground] = kBackground;
        colours[kColourPoints] = kPointColour;
        colours[kColourStraights] = kSegmentColour;
        colours[kColourCurves] = kCircleColour;
        a_ = ScenePoint(40, 40);
        b_ = ScenePoint(240, 60);
        ASSERT_NE(SceneMake(kRowSegment, {a_, b_}), nullptr);
        GObj* centre = ScenePoint(140, 150);
        GObj* on = ScenePoint(140, 100);
        ASSERT_NE(SceneMake(kRowCircle, {centre, on}), nullptr);
        DrawPortSetSketchColors(front, &View()->core.port);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
        SketchSetCurrent(previous, nullptr);
        Settle(300);
    }
    GObj* a_ = nullptr;
    GObj* b_ = nullptr;
};

TEST_F(ShellWindowUi, TheNewDocumentsObjectsAreOnScreenAsInTheBackBuffer) {
    ASSERT_NO_FATAL_FAILURE(BuildScene());
    CDVNView* view = View();
    const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
    const wxImage screen = capture(view->canvas);
    expectProbes(back, screen,
                 {
                     {40, 40, kPointColour},     // a point
                     {240, 60, kPointColour},    // the other point
                     {190, 150, kCircleColour},  // the circle's right edge
                     {90, 150, kCircleColour},   // its left edge
                     {140, 150, kPointColour},   // its centre
                     {90, 90, kBackground},      // between them
                     {300, 250, kBackground},
                 });
    // The segment from (40, 40) to (240, 60) may be dashed: some of its pixels between the points
    // carry its colour, on screen as in the back buffer.
    int segmentPixels = 0;
    for (int x = 60; x <= 220; ++x) {
        const int y = 40 + (x - 40) / 10;
        if (colourAround(back, x, y, kSegmentColour)) ++segmentPixels;
        EXPECT_EQ(screenAt(screen, x, y), plattest::RgbAt(back, x, y)) << x;
    }
    EXPECT_GT(segmentPixels, 40);
}

TEST_F(ShellWindowUi, AResizeRemakesTheBackBufferAndRepaintsTheWholeClient) {
    ASSERT_NO_FATAL_FAILURE(BuildScene());
    CDVNView* view = View();
    wxFrame* main = app_->MainFrame();
    const wxSize before = view->canvas->GetClientSize();
    main->SetSize(main->GetSize() + wxSize(120, 80));
    ASSERT_TRUE(ShellRunUntil([&] { return view->canvas->GetClientSize().x > before.x; }, 3000));
    Settle(300);
    const wxSize after = view->canvas->GetClientSize();
    const RECT& b = view->core.port.bufferRect;
    EXPECT_EQ(b.right - b.left, after.x);
    EXPECT_EQ(b.bottom - b.top, after.y);
    const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
    const wxImage screen = capture(view->canvas);
    // The new strip at the right edge is background, the objects are still painted.
    EXPECT_EQ(screenAt(screen, after.x - 3, after.y - 3), kBackground);
    EXPECT_TRUE(colourAround(back, 40, 40, kPointColour));
    EXPECT_EQ(screenAt(screen, 40, 40), plattest::RgbAt(back, 40, 40));
}

TEST_F(ShellWindowUi, AScrollBarStepRedrawsOnlyTheStrip) {
    ASSERT_NO_FATAL_FAILURE(BuildScene());
    CDVNView* view = View();
    const wxSize client = view->canvas->GetClientSize();
    // Marks no sketch object draws, on screen too: scrolled pixels keep them, redrawn ones would
    // not; the one at the right edge leaves pixels the screen must give up.
    {
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
        const RECT marks[] = {{200, 200, 204, 204}, {client.x - 6, 100, client.x - 2, 104}};
        for (const RECT& mark : marks) FillRect(view->core.port.backDC, &mark, brush);
        DeleteObject(brush);
        view->canvas->Refresh();
        Settle(300);
    }
    const int g = ViewUpdateMargin(ToolTrack.hitTolerance);
    // Each step fills the uncovered strip (x, y, width, height in sketch units) with the
    // background, then redraws it grown by the update margin and cut to the client, once.
    struct Step {
        wxScrollBar* bar;
        int orientation;
        int scrollX, scrollY;  // the view's position after it
        std::vector<std::vector<double>> fills;
    } steps[] = {
        {view->hbar,
         wxHORIZONTAL,
         8,
         0,
         {{double(client.x), 0, 8, double(client.y)},
          {double(client.x - g), 0, double(8 + g), double(client.y)}}},
        {view->vbar,
         wxVERTICAL,
         8,
         8,
         {{8, double(client.y), double(client.x), 8},
          {8, double(client.y - g), double(client.x), double(8 + g)}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.orientation);
        plat::CallLog log;
        wxScrollEvent line(wxEVT_SCROLL_LINEDOWN, s.bar->GetId(), 0, s.orientation);
        line.SetEventObject(s.bar);
        s.bar->GetEventHandler()->ProcessEvent(line);
        EXPECT_EQ(view->core.geom.scrollX, s.scrollX);
        EXPECT_EQ(view->core.geom.scrollY, s.scrollY);
        std::vector<std::vector<double>> fills;
        for (const plat::CallRecord& r : log.Records()) {
            if (r.name == "PatBlt") fills.push_back({r.args[0], r.args[1], r.args[2], r.args[3]});
        }
        EXPECT_EQ(fills, s.fills);
    }
    EXPECT_EQ(view->Doc()->Front()->window.left, 8);
    EXPECT_EQ(view->Doc()->Front()->window.top, 8);
    Settle(300);
    // Back buffer and screen show the picture moved up and left by 8, the mark with it.
    const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
    const wxImage screen = capture(view->canvas);
    expectProbes(back, screen,
                 {
                     {32, 32, kPointColour},     // the point at (40, 40)
                     {182, 142, kCircleColour},  // the circle's right edge (190, 150)
                     {193, 193, RGB(255, 0, 255)},
                     {client.x - 4, 102, kBackground},  // where the edge mark was
                     {client.x - 3, client.y - 3, kBackground},
                 });
    // A click lands on the sketch point under it, the scroll position added.
    const Point16 at = ViewPointToSketch(view->core.geom, 32, 32);
    EXPECT_EQ(at.x, 40);
    EXPECT_EQ(at.y, 40);
}

// One wheel notch scrolls by 8 pixels per line: down for a vertical wheel turned towards the
// user, right for a horizontal one.
TEST_F(ShellWindowUi, TheWheelScrollsTheView) {
    CDVNView* view = View();
    struct Notch {
        wxMouseWheelAxis axis;
        int rotation, lines;
        int scrollX, scrollY;
    } notches[] = {
        {wxMOUSE_WHEEL_VERTICAL, -120, 3, 0, 24},
        {wxMOUSE_WHEEL_VERTICAL, 120, 1, 0, 16},
        {wxMOUSE_WHEEL_HORIZONTAL, 240, 3, 48, 16},
    };
    for (const Notch& n : notches) {
        SCOPED_TRACE(n.rotation);
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelAxis = n.axis;
        wheel.m_wheelRotation = n.rotation;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = n.lines;
        wheel.SetEventObject(view->canvas);
        view->canvas->GetEventHandler()->ProcessEvent(wheel);
        EXPECT_EQ(view->core.geom.scrollX, n.scrollX);
        EXPECT_EQ(view->core.geom.scrollY, n.scrollY);
        EXPECT_EQ(view->Doc()->Front()->window.left, n.scrollX);
        EXPECT_EQ(view->Doc()->Front()->window.top, n.scrollY);
    }
}

TEST_F(ShellWindowUi, ANewDocumentIsNamedByTheUntitledRule) {
    CDVNAppDoc* doc = Doc();
    const wxString title = doc->GetTitle();
    EXPECT_TRUE(title.StartsWith("Bez imena ")) << title;
    EXPECT_EQ(View()->Frame()->GetTitle(), title);
    // The next document takes the next free name.
    wxDocument* next = app_->DocManager()->CreateDocument(wxString(), wxDOC_NEW);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->GetTitle().StartsWith("Bez imena ")) << next->GetTitle();
    EXPECT_NE(next->GetTitle(), title);
    next->Modify(false);
    next->Close();
    next->DeleteAllViews();
}

TEST_F(ShellWindowUi, ASecondPageShowsTwoTabsAndTheSecondTabBecomesTheFrontPage) {
    CDVNAppDoc* doc = Doc();
    CChildFrame* frame = View()->Frame();
    EXPECT_EQ(frame->tabWidth, 0);  // one page: no strip
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc->core.kdoc, &second, nullptr, 1), 0);
    AppDocRebuildPageTabs(doc);
    EXPECT_EQ(frame->Tabs()->Labels(), (std::vector<wxString>{"1", "2"}));
    EXPECT_GT(frame->tabWidth, 7);
    EXPECT_TRUE(frame->Tabs()->IsShown());
    frame->ChooseTab(1);
    EXPECT_EQ(doc->Front(), second);
    EXPECT_EQ(FrontSketch, second);
    EXPECT_EQ(frame->Tabs()->Selected(), 1);
    EXPECT_TRUE(frame->GetTitle().EndsWith(" - 2")) << frame->GetTitle();
}

TEST_F(ShellWindowUi, ASavedDocumentOpensInAWindowOfItsOwnWithItsObjects) {
    // Paths cross between the toolkit and the kernel whole, whatever their length.
    for (const std::u16string& text :
         {std::u16string(), std::u16string(u"a"), std::u16string(u"ab\u010d"),
          std::u16string(u"\u010dab\u010d"), std::u16string(u"x\U0001F600y")})
        EXPECT_EQ(WxToWide(WxFromWide(text)), text);
    ASSERT_NO_FATAL_FAILURE(BuildScene());
    CDVNAppDoc* doc = Doc();
    const std::string path = plattest::TestOutputDir() + "/prozor.dvn";
    std::remove(path.c_str());
    DocSetModified(doc->core.kdoc, 1);
    ASSERT_TRUE(doc->IsModified());
    ASSERT_TRUE(doc->OnSaveDocument(wxString::FromUTF8(path)));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->core.boundToFile);
    int objects = 0;
    for (GObj* o = doc->Front()->firstObject; o; o = o->listNext) ++objects;
    wxDocument* opened = app_->DocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
    auto* second = dynamic_cast<CDVNAppDoc*>(opened);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, doc);
    EXPECT_FALSE(second->IsModified());
    EXPECT_TRUE(second->core.boundToFile);
    ASSERT_NE(second->Front(), nullptr);
    int read = 0;
    for (GObj* o = second->Front()->firstObject; o; o = o->listNext) ++read;
    EXPECT_EQ(read, objects);
    ASSERT_FALSE(second->Views().empty());
    CDVNView* view = second->Views().front();
    ASSERT_TRUE(ShellRunUntil([&] { return view->core.initialised; }, 3000));
    Settle(300);
    // The page's own colours and objects are in the new window's back buffer.
    const plat::PixelView back = plattest::ViewOf(view->core.port.backDC);
    EXPECT_TRUE(colourAround(back, 40, 40, kPointColour));
    EXPECT_TRUE(colourAround(back, 190, 150, kCircleColour));
    EXPECT_TRUE(colourAround(back, 300, 250, kBackground));
    second->Close();
    second->DeleteAllViews();
}

// A change of the system's look reaches the document window: the tab labels take the GUI font
// as it is now and the strip's width follows them; the whole view is drawn again.
TEST_F(ShellWindowUi, ASettingsChangeRemeasuresTheTabsAndRedrawsTheView) {
    CDVNAppDoc* doc = Doc();
    CChildFrame* frame = View()->Frame();
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc->core.kdoc, &second, nullptr, 1), 0);
    ASSERT_EQ(SketchSetTitle(u"Jedna prilično duga stranica", second), 0);
    AppDocRebuildPageTabs(doc);
    Settle();
    PageTabStrip* tabs = frame->Tabs();
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const int measured = tabs->TabRight(1);
    // A stale font, as the strip would keep it from before the change.
    tabs->SetFont(system.Scaled(2.0f));
    tabs->SetTabs(tabs->Labels(), 1);
    frame->tabWidth = 300;
    ASSERT_GT(tabs->TabRight(1), measured);
    // A mark in the back buffer that only a redraw of the whole view takes away.
    const DrawPort& port = View()->core.port;
    ASSERT_NE(port.backDC, nullptr);
    const COLORREF mark = RGB(250, 0, 250);
    HBRUSH brush = CreateSolidBrush(mark);
    const RECT spot{View()->core.geom.scrollX + 200, View()->core.geom.scrollY + 200,
                    View()->core.geom.scrollX + 210, View()->core.geom.scrollY + 210};
    FillRect(port.backDC, &spot, brush);
    DeleteObject(brush);
    Settle(100);
    ASSERT_EQ(plattest::RgbAt(plattest::ViewOf(port.backDC), 205, 205), mark);

    wxSysColourChangedEvent event;
    event.SetEventObject(app_->MainFrame());
    app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(tabs->GetFont(), system);
    EXPECT_EQ(tabs->TabRight(1), measured);
    EXPECT_EQ(frame->tabWidth, std::min(measured + 8, frame->GetClientSize().x - 18));
    EXPECT_TRUE(ShellRunUntil(
        [&] { return plattest::RgbAt(plattest::ViewOf(port.backDC), 205, 205) != mark; }, 3000));
}

// The save question of a modified document bound to a file, and what each answer does.
std::vector<SaveQuestion> asked;
int answer = 0;
int answerQuestion(const SaveQuestion& q, wxWindow*) {
    asked.push_back(q);
    return answer;
}

TEST_F(ShellWindowUi, TheSaveQuestionsAnswers) {
    CDVNAppDoc* doc = Doc();
    const std::string path = plattest::TestOutputDir() + "/pitanje.dvn";
    std::remove(path.c_str());
    ASSERT_TRUE(doc->OnSaveDocument(wxString::FromUTF8(path)));
    doc->SetFilename(wxString::FromUTF8(path));
    doc->SetDocumentSaved(true);
    std::remove(path.c_str());
    const SaveQuestionShow previous = SaveQuestionInstall(answerQuestion);
    struct Restore {
        SaveQuestionShow show;
        ~Restore() { SaveQuestionInstall(show); }
    } restore{previous};
    asked.clear();
    EXPECT_TRUE(doc->OnSaveModified());  // nothing changed: no question
    EXPECT_TRUE(asked.empty());
    struct Case {
        int answer;
        bool result, modifiedAfter, written;
    } cases[] = {
        {wxCANCEL, false, true, false},
        {wxNO, true, true, false},
        {wxYES, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        DocSetModified(doc->core.kdoc, 1);
        asked.clear();
        answer = c.answer;
        EXPECT_EQ(doc->OnSaveModified(), c.result);
        // No lets the document close unsaved: the close's further steps ask nothing more.
        EXPECT_EQ(doc->closing, c.answer == wxNO);
        EXPECT_TRUE(doc->OnSaveModified() || c.answer == wxCANCEL);
        doc->closing = false;
        ASSERT_EQ(asked.size(), c.answer == wxCANCEL ? 2u : 1u);
        EXPECT_EQ(WxFromWide(asked[0].text),
                  wxString::FromUTF8("Spremanje izmjena u " + path + "?"));
        EXPECT_TRUE(asked[0].offersCancel);
        EXPECT_EQ(doc->IsModified(), c.modifiedAfter);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
    }
}

// The Save As dialog as the document asks it, and the path it is to answer with.
struct SaveAsk {
    wxString title, proposed;
};
std::vector<SaveAsk> saveAsks;
wxString saveAnswer;
wxString answerSaveAs(const wxString& title, const wxString& proposed, wxWindow*) {
    saveAsks.push_back({title, proposed});
    return saveAnswer;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShellWindowUi, SaveAsProposesTheNameAndOnlyASuccessfulNormalSaveRebinds) {
    const SaveFileAsk previous = SaveFileAskInstall(answerSaveAs);
    struct Restore {
        SaveFileAsk ask;
        ~Restore() { SaveFileAskInstall(ask); }
    } restore{previous};
    CDVNAppDoc* doc = Doc();
    const wxString untitled = doc->GetTitle();
    const std::string dir = plattest::TestOutputDir() + "/spremi";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/crtez.dvn", copy = dir + "/kopija.dvn",
                      old = dir + "/stari.dvn";
    for (const std::string& p : {path, copy, old}) std::remove(p.c_str());

    // Cancelled: nothing written, nothing bound.
    saveAsks.clear();
    saveAnswer.clear();
    DocSetModified(doc->core.kdoc, 1);
    EXPECT_FALSE(doc->Save());
    ASSERT_EQ(saveAsks.size(), 1u);
    EXPECT_EQ(saveAsks[0].title, "Spremite kao");
    EXPECT_EQ(saveAsks[0].proposed, untitled + ".dvn");
    EXPECT_FALSE(doc->core.boundToFile);
    EXPECT_FALSE(doc->GetDocumentSaved());
    EXPECT_TRUE(doc->IsModified());

    // Chosen: written, bound, named after the file.
    saveAsks.clear();
    saveAnswer = wxString::FromUTF8(path);
    EXPECT_TRUE(doc->SaveAs());
    EXPECT_EQ(saveAsks.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(doc->core.boundToFile);
    EXPECT_EQ(doc->GetFilename(), wxString::FromUTF8(path));
    EXPECT_EQ(doc->GetTitle(), "crtez.dvn");
    EXPECT_TRUE(View()->Frame()->GetTitle().StartsWith("crtez.dvn"));
    EXPECT_FALSE(doc->IsModified());

    // Bound: saving asks nothing and writes the same file.
    saveAsks.clear();
    std::filesystem::remove(path);
    DocSetModified(doc->core.kdoc, 1);
    EXPECT_TRUE(doc->Save());
    EXPECT_TRUE(saveAsks.empty());
    EXPECT_TRUE(std::filesystem::exists(path));

    // A copy, and a save in another form (the older one, chosen by the name's extension):
    // written, the document stays with its file.
    const std::string older = dir + "/kopija.dv4";
    struct Row {
        bool replace;
        int saveType;
        const std::string* target;
    } rows[] = {{false, kSaveTypeNormal, &copy}, {true, kSaveTypeNormal, &older}};
    for (const Row& r : rows) {
        SCOPED_TRACE(*r.target);
        // The older form's save asks before it leaves things out.
        BoxAnswerer boxes;
        std::filesystem::remove(*r.target);
        saveAsks.clear();
        saveAnswer = wxString::FromUTF8(*r.target);
        doc->core.saveType = r.saveType;
        EXPECT_TRUE(doc->DoSave(wxString(), r.replace));
        ASSERT_EQ(saveAsks.size(), 1u);
        EXPECT_EQ(saveAsks[0].title, r.replace ? "Spremite kao" : "Spremite kopiju kao");
        EXPECT_EQ(saveAsks[0].proposed, wxString::FromUTF8(path));
        EXPECT_TRUE(std::filesystem::exists(*r.target));
        EXPECT_EQ(doc->GetFilename(), wxString::FromUTF8(path));
        EXPECT_TRUE(doc->core.boundToFile);
        EXPECT_EQ(doc->core.saveType, kSaveTypeNormal);
    }

    // A failed save over an existing file keeps that file as it was and binds nothing.
    { std::ofstream(old, std::ios::binary) << "stari sadrzaj"; }
    saveAnswer = wxString::FromUTF8(old);
    ShellCancelModalAfter(300);
    {
        FileFaultGuard fault(plat::FileOp::Rename, 1, EXDEV);
        EXPECT_FALSE(doc->SaveAs());
    }
    EXPECT_EQ(fileText(old), "stari sadrzaj");
    EXPECT_EQ(doc->GetFilename(), wxString::FromUTF8(path));
}

TEST_F(ShellWindowUi, TheChildCloseBoxClosesTheDocument) {
    // The close box of a document that is not the active one closes that document.
    CDVNAppDoc* first = Doc();
    wxDocument* second = app_->DocManager()->CreateDocument(wxString(), wxDOC_NEW);
    ASSERT_NE(second, nullptr);
    Settle(200);
    ASSERT_EQ(app_->DocManager()->GetCurrentDocument(), second);
    first->Views().front()->Frame()->Close();
    ASSERT_TRUE(
        ShellRunUntil([&] { return app_->DocManager()->GetDocuments().GetCount() == 1; }, 3000));
    EXPECT_EQ(Doc(), second);
    static_cast<CDVNAppDoc*>(second)->Views().front()->Frame()->Close();
    ASSERT_TRUE(ShellRunUntil([this] { return Doc() == nullptr; }, 3000));
    EXPECT_NE(app_->MainFrame(), nullptr);
}

TEST_F(ShellWindowUi, TheMainCloseBoxEndsTheProgramThroughThePendingAction) {
    app_->MainFrame()->Close();
    // The quit row ran: its request becomes the pending exit in the next idle pass.
    EXPECT_TRUE(EngineGetPending(nullptr, nullptr) || CommandQuitRequests[0]);
    EXPECT_TRUE(app_->MainFrame()->IsShown());
    EXPECT_TRUE(ShellRunUntil([] { return wxTopLevelWindows.IsEmpty(); }, 5000));
}

// The context menu leaves its chosen command queued for the main window; a close box clicked
// before that command runs asks for the exit, and the command's box (printing an empty page says
// there is nothing to print) is owned by the main window. The exit waits for the box: the window
// and its document stay while the box is up, and the program ends after Return answers it.
TEST_F(ShellWindowUi, TheMainCloseBoxWaitsForTheBoxOfAQueuedCommand) {
    wxFrame* frame = app_->MainFrame();
    ASSERT_EQ(Doc()->Front()->firstObject, nullptr);
    MarkDocumentSaved();  // the exit asks nothing
    Settle(200);
    wxCommandEvent print(wxEVT_MENU, CommandIdToToolkit(int(kCommandPrint)));
    frame->GetEventHandler()->AddPendingEvent(print);
    frame->Close();
    bool boxSeen = false, answered = false, frameKeptUnderBox = true;
    int ticksWithBox = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* box = UiModalDialogRunning();
        if (!box || answered) return;
        boxSeen = true;
        frameKeptUnderBox = frameKeptUnderBox && app_->MainFrame() == frame &&
                            !wxTheApp->IsScheduledForDestruction(frame) && Doc() != nullptr;
        // Several idle passes of the box's loop go by before it is answered.
        if (++ticksWithBox < 8) return;
        answered = true;
        wxUIActionSimulator sim;
        sim.Char(WXK_RETURN);
    });
    watch.Start(50);
    EXPECT_TRUE(ShellRunUntil([] { return wxTopLevelWindows.IsEmpty(); }, 8000));
    watch.Stop();
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(frameKeptUnderBox) << "the main window went while its box was up";
}

}  // namespace
