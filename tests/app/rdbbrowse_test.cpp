// The collection browser's rules without a window: the entries' extents with and without icons,
// where an entry's text is drawn, the Open button's rule, and the one open browser: its result,
// a second collection replacing the shown one, and a replacement that arrives while the entries
// are being opened (kept pending until the walk is done; the sanitizers catch a use after free).
#include "app/rdbbrowse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/picicons.h"
#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/plainport.h"
#include "draw/textout.h"
#include "plat/gdi.h"
#include "plat/resources.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_text_port.h"
#include "text/textsvc.h"

namespace {

// An index of two documents and one collection.
constexpr const char* kIndex =
    "[CollectionInfo]\nDescription=Primjeri\n"
    "[Document]\nURL=prvi.dvn\nPrimaryDescription=Prvi primjer\n"
    "[Document]\nURL=drugi.dvn\nPrimaryDescription=Drugi\n"
    "[Document]\nURL=zbirka.rdb\nPrimaryDescription=Zbirka\n";

Collection Read(const std::string& text, const char16_t* location = u"/zbirke/popis.rdb") {
    Collection c{};
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemoryCopy(uint32_t(text.size()), &h, text.data()), 0);
    EXPECT_EQ(RdbReadCollection(&c, h, location), 0);
    StreamRelease(h);
    return c;
}

std::u16string Description(const Collection& c) {
    return c.description ? c.description : u"";
}

// A port on a memory context at row size 12 over the fixed-metrics text port.
struct MeasurePort {
    MeasurePort() {
        const MfsStyle style{1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        DrawPortInitTextContext(&port, &style, &rc, dc, 0);
    }
    ~MeasurePort() {
        DrawPortFree(&port);
        DeleteDC(dc);
    }
    FakeTextPort metrics;
    HDC dc = CreateCompatibleDC(nullptr);
    DrawPort port{};
    MfsRenderContext rc{};
};

class CollectionBrowser : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        opened.clear();
    }
    ShellServicesGuard shell{*ShellServicesDefault()};

  public:
    static std::vector<std::u16string> opened;  // the links UiOpenUrl was given
};
std::vector<std::u16string> CollectionBrowser::opened;

TEST_F(CollectionBrowser, TheIconColumnIsEightWideWithoutIconsAndTheTextFollowsIt) {
    Collection c = Read(kIndex);
    {
        MeasurePort m;
        // No icon loads: the column is the gap alone; "Prvi primjer" is 12 units of 6 pixels,
        // 9 above and 3 below the baseline.
        EXPECT_EQ(RdbMeasureEntries(&c).width, 8);
        EXPECT_EQ(RdbMeasureEntries(&c).height, 0);
        const RdbExtent e = RdbMeasureEntry(&m.rc, &c, 0);
        EXPECT_EQ(e.width, 8 + 72);
        EXPECT_EQ(e.height, 12);
        // Drawn after the column, its baseline at (top + bottom + ascent - descent) / 2.
        RdbDrawEntry(&m.rc, 0, &c, 10, 20, 300, 40);
        ASSERT_EQ(m.metrics.draws.size(), 1u);
        EXPECT_EQ(m.metrics.draws[0].text, u"Prvi primjer");
        EXPECT_EQ(m.metrics.draws[0].x, 10 + 8);
        EXPECT_EQ(m.metrics.draws[0].baseline, (20 + 40 + 9 - 3) / 2);
        // A row outside the collection is empty.
        EXPECT_EQ(RdbMeasureEntry(&m.rc, &c, 3).width, 8);
    }
    // With the built-in icons (32 x 32): the column is the widest icon and 8; a text wider than
    // the column adds its whole width, the height is the taller of icon and text.
    ASSERT_TRUE(GfxStartup());
    ASSERT_EQ(ImageStoreCreate(), 1);
    PicIconRegisterResources();
    {
        MeasurePort m;
        EXPECT_EQ(RdbMeasureEntries(&c).width, 32 + 8);
        EXPECT_EQ(RdbMeasureEntries(&c).height, 32);
        const RdbExtent e = RdbMeasureEntry(&m.rc, &c, 0);
        EXPECT_EQ(e.width, 40 + 72);
        EXPECT_EQ(e.height, 32);
        RdbDrawEntry(&m.rc, 1, &c, 0, 0, 300, 40);
        ASSERT_EQ(m.metrics.draws.size(), 1u);
        EXPECT_EQ(m.metrics.draws[0].x, 40);
    }
    PicFreeImageCache();
    ImageStoreDestroy();
    plat::RegisterResources(nullptr, 0);
    GfxShutdown();
    RdbFreeCollection(&c);
}

TEST_F(CollectionBrowser, OpenIsEnabledByTheSelection) {
    RdbBrowser browser{};
    // Read from an address: its collections' entries are collection links.
    browser.shown = Read(kIndex + std::string("[Document]\nURL=druga.rdb\n"),
                         u"http://primjer.hr/zbirke/popis.rdb");
    ASSERT_EQ(RdbEntryImageKind(&browser.shown, 2), 2);
    ASSERT_EQ(RdbEntryImageKind(&browser.shown, 3), 2);
    ASSERT_NE(RdbEntryImageKind(&browser.shown, 0), 2);
    struct Case {
        std::vector<int> rows;
        bool enabled;
    } cases[] = {
        {{}, false},      // nothing selected
        {{2, 3}, false},  // two collections
        {{2}, true},      // one collection alone
        {{0, 2}, true},   // a document and a collection
        {{1}, true},      // one document
    };
    for (const Case& c : cases)
        EXPECT_EQ(RdbBrowserCanOpen(&browser, c.rows.data(), int(c.rows.size())), c.enabled)
            << c.rows.size();
    RdbFreeCollection(&browser.shown);
}

// A window whose modal run is a script of steps over the browser; its refreshes are counted.
struct ScriptedWindow {
    std::function<int(RdbBrowser*)> run;
    int refreshes = 0;
    std::vector<std::u16string> shownAtRefresh;
    RdbBrowserWindow window{
        [](RdbBrowser* b, void* user) { return static_cast<ScriptedWindow*>(user)->run(b); },
        [](RdbBrowser* b, void* user) {
            auto* w = static_cast<ScriptedWindow*>(user);
            ++w->refreshes;
            w->shownAtRefresh.push_back(Description(b->shown));
        },
        this};
};

TEST_F(CollectionBrowser, TheRunAnswersZeroForOpenAnd105OtherwiseAndTakesTheRecordOver) {
    for (int ok : {1, 0}) {
        ScriptedWindow w;
        std::u16string seen;
        w.run = [&](RdbBrowser* b) {
            EXPECT_EQ(RdbBrowserCurrent(), b);
            seen = Description(b->shown);
            return ok;
        };
        Collection c = Read(kIndex);
        EXPECT_EQ(RdbBrowserRun(&c, w.window), ok ? 0 : 105);
        EXPECT_EQ(seen, u"Primjeri");
        EXPECT_EQ(c.entries, nullptr);  // taken over; the browser freed it (the sanitizer checks)
        EXPECT_EQ(RdbBrowserCurrent(), nullptr);
    }
}

TEST_F(CollectionBrowser, ASecondCollectionWhileOpenReplacesTheShownOneAndGets105) {
    ScriptedWindow w;
    int inner = -1;
    std::u16string after;
    w.run = [&](RdbBrowser* b) {
        Collection second = Read("[CollectionInfo]\nDescription=Druga\n[Document]\nURL=x.dvn\n");
        inner = RdbBrowserRun(&second, w.window);
        EXPECT_EQ(second.entries, nullptr);
        after = Description(b->shown);
        EXPECT_EQ(b->shown.count, 1u);
        return 1;
    };
    Collection c = Read(kIndex);
    EXPECT_EQ(RdbBrowserRun(&c, w.window), 0);
    EXPECT_EQ(inner, 105);
    EXPECT_EQ(after, u"Druga");
    EXPECT_EQ(w.refreshes, 1);
}

// The dispatcher's answer to a collection entry: the browser is up, so the new index replaces it.
ScriptedWindow* dispatchWindow = nullptr;
const Collection* walked = nullptr;
int reentrantOpen(const char16_t*, const char16_t* link, int) {
    CollectionBrowser::opened.push_back(link);
    if (std::u16string(link).find(u".rdb") == std::u16string::npos) return 0;
    // The record being walked is still whole here.
    EXPECT_EQ(Description(*walked), u"Primjeri");
    Collection next = Read("[CollectionInfo]\nDescription=Nova\n[Document]\nURL=n.dvn\n");
    const int code = RdbBrowserRun(&next, dispatchWindow->window);
    EXPECT_EQ(Description(*walked), u"Primjeri");
    return code;
}

TEST_F(CollectionBrowser, AReplacementWhileOpeningEntriesWaitsUntilTheOpeningIsDone) {
    shell.record().UiOpenUrl = reentrantOpen;
    ScriptedWindow w;
    dispatchWindow = &w;
    int first = -1, second = -1;
    std::u16string shown;
    w.run = [&](RdbBrowser* b) {
        walked = &b->shown;
        // A document alone opens and the dialog may close.
        const int doc[] = {0};
        first = RdbBrowserOpenSelection(b, doc, 1);
        // The collection entry comes back as a replacement: installed after the walk, shown,
        // and the dialog stays open.
        const int rdb[] = {2};
        second = RdbBrowserOpenSelection(b, rdb, 1);
        shown = Description(b->shown);
        return 0;
    };
    Collection c = Read(kIndex);
    EXPECT_EQ(RdbBrowserRun(&c, w.window), 105);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(shown, u"Nova");
    EXPECT_EQ(w.refreshes, 1);
    EXPECT_EQ(w.shownAtRefresh, std::vector<std::u16string>{u"Nova"});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], u"/zbirke/prvi.dvn");
    EXPECT_EQ(opened[1], u"/zbirke/zbirka.rdb");
    // Nothing openable: nothing is opened.
    opened.clear();
    const int none[] = {7};
    RdbBrowser empty{};
    EXPECT_EQ(RdbBrowserOpenSelection(&empty, none, 1), 0);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
