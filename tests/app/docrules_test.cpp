// The sketch document's record and rules without the toolkit, and the page-tab geometry.
#include "app/docrules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/pagetabs.h"
#include "app/shellsvc.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/emf.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/file_fault.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tools/menudirty.h"

namespace {

CDVNAppDoc* const kOwner = reinterpret_cast<CDVNAppDoc*>(0x5000);

int idleCallback(IdleTask*, int) {
    return 1;
}

// A new document schedules kernel work (the menu-state update); the suites after this one start
// with the idle list as it was.
class DocLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        for (IdleTask* t = IdleTaskListHead(); t; t = t->next) before_.push_back(t);
    }
    void TearDown() override {
        MenuFlushUpdates();
        std::vector<IdleTask*> added;
        for (IdleTask* t = IdleTaskListHead(); t; t = t->next) {
            if (std::find(before_.begin(), before_.end(), t) == before_.end()) added.push_back(t);
        }
        for (IdleTask* t : added) IdleTaskRemove(t);
    }

  private:
    std::vector<IdleTask*> before_;
};

TEST_F(DocLifecycle, NewMakesOneFrontPageAndTheServerGeometry) {
    AppDocCore core;
    ASSERT_TRUE(AppDocCoreNew(&core, kOwner));
    ASSERT_NE(core.kdoc, nullptr);
    EXPECT_EQ(core.kdoc->owner, kOwner);
    EXPECT_EQ(core.kdoc->lists[kDocPages].count, 1);
    EXPECT_EQ(core.kdoc->frontPage, DocSketchAt(core.kdoc, 0));
    EXPECT_EQ(core.serverWidth, 100);
    EXPECT_EQ(core.serverHeight, 100);
    EXPECT_EQ(core.serverRect.left, 0);
    EXPECT_EQ(core.serverRect.right, 100);
    EXPECT_EQ(core.serverRect.bottom, 100);
    EXPECT_EQ(core.saveType, kSaveTypeNormal);
    EXPECT_FALSE(DocHasUnsavedChanges(core.kdoc));
    // The resize task is taken off the idle list when the document goes.
    IdleTaskInstall(&core.resizeTask, idleCallback, 5);
    AppDocCoreFree(&core);
    EXPECT_EQ(core.kdoc, nullptr);
    EXPECT_FALSE(core.resizeTask.installed);
    for (IdleTask* t = IdleTaskListHead(); t; t = t->next) EXPECT_NE(t, &core.resizeTask);
}

TEST_F(DocLifecycle, FailingAllocationsLeaveNoDocumentAndNothingAllocated) {
    for (long k = 0;; ++k) {
        AppDocCore core;
        FailingAllocator fake;
        bool made = false;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            made = AppDocCoreNew(&core, kOwner);
            if (!made) {
                EXPECT_EQ(core.kdoc, nullptr) << k;
                EXPECT_EQ(core.serverWidth, 10) << k;
                EXPECT_EQ(fake.liveBlocks(), 0u) << k;
            }
            AppDocCoreFree(&core);
            EXPECT_EQ(fake.liveBlocks(), 0u) << k;
        }
        if (made) break;
    }
}

TEST_F(DocLifecycle, SaveQuestion) {
    struct Case {
        bool bound;
        std::u16string path, title;
        bool exiting;
        std::u16string text;
        bool cancel;
    } cases[] = {
        {true, u"/home/a/crtež.dvn", u"crtež.dvn", false, u"Spremanje izmjena u /home/a/crtež.dvn?",
         true},
        {false, u"/home/a/crtež.dvn", u"crtež.dvn", false, u"Spremanje izmjena u crtež.dvn?", true},
        {true, u"", u"Bez imena 2", true, u"Spremanje izmjena u Bez imena 2?", false},
        {false, u"", u"", false, u"Spremanje izmjena u Bez imena?", true},
    };
    for (const Case& c : cases) {
        const SaveQuestion q = AppDocSaveQuestion(c.bound, c.path, c.title, c.exiting);
        EXPECT_EQ(q.text, c.text);
        EXPECT_EQ(q.offersCancel, c.cancel);
    }
}

TEST_F(DocLifecycle, SaveAsProposals) {
    struct Case {
        std::u16string path, title;
        bool replace;
        std::u16string proposed;
    } cases[] = {
        {u"", u"x.DVN", true, u"x.DVN"},
        {u"", u"x.txt", true, u"x.txt.dvn"},
        {u"", u"a/b", true, u"a.dvn"},
        {u"", u"c:stvar", true, u"c.dvn"},
        {u"", u"Bez imena 3", true, u"Bez imena 3.dvn"},
        {u"/d/y.dvn", u"y.dvn", true, u"/d/y.dvn"},
        {u"/d/y.dvn", u"y.dvn", false, u"/d/y.dvn"},
        {u"", u"x.txt", false, u""},
    };
    for (const Case& c : cases) {
        const SaveAsPrompt prompt = AppDocSaveAsPrompt(c.path, c.title, c.replace);
        EXPECT_EQ(prompt.proposed, c.proposed);
        // Saving a copy says so in the dialog's title.
        EXPECT_EQ(prompt.title, c.replace ? u"Spremite kao" : u"Spremite kopiju kao");
    }
}

// A name chosen in the Save As dialog without an extension gets the document's.
TEST_F(DocLifecycle, AChosenNameWithoutExtensionGetsTheDocuments) {
    const struct {
        std::u16string chosen, saved;
    } cases[] = {
        {u"/d/crtez", u"/d/crtez.dvn"},
        {u"/d/crtez.dvn", u"/d/crtez.dvn"},
        {u"/d/crtez.DVN", u"/d/crtez.DVN"},
        {u"/d/crtez.txt", u"/d/crtez.txt"},
        {u"/d.x/crtez", u"/d.x/crtez.dvn"},  // a dot in the folder is no extension
        {u"/d/.skriveni", u"/d/.skriveni.dvn"},
        {u"crtez", u"crtez.dvn"},
        {u"/d/..", u"/d/.."},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppDocWithExtension(c.chosen, u".dvn"), c.saved)
            << std::string(c.chosen.begin(), c.chosen.end());
}

// The web page is proposed under the document's name with ".htm" in place of ".dvn".
TEST_F(DocLifecycle, TheWebPageNameReplacesTheDocumentExtension) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"Bez imena 1.dvn", u"Bez imena 1.htm"},
        {u"/home/a/crtez.dvn", u"/home/a/crtez.htm"},
        {u"crtez", u"crtez.htm"},
        {u"", u""},
    };
    for (const auto& [proposed, page] : cases) EXPECT_EQ(AppDocWebPageName(proposed), page);
}

TEST_F(DocLifecycle, OnlyASuccessfulNormalReplacingSaveRebinds) {
    for (int replace = 0; replace <= 1; ++replace) {
        for (int type = 0; type <= 4; ++type) {
            for (int result : {0, 5, 19, 20, 37, 105}) {
                const bool saved = AppDocSaveSucceeded(result);
                EXPECT_EQ(saved, result < 20 && result != 105);
                EXPECT_EQ(AppDocSaveRebinds(replace, type, saved), replace && type == 2 && saved)
                    << replace << " " << type << " " << result;
            }
        }
    }
}

TEST_F(DocLifecycle, SameFileComparesExactPathsAndIdentity) {
    const std::string dir = plattest::TestOutputDir() + "/samefile";
    std::filesystem::create_directories(dir);
    const std::string a = dir + "/Crtez.dvn", lower = dir + "/crtez.dvn", link = dir + "/veza.dvn";
    std::ofstream(a) << "a";
    std::ofstream(lower) << "b";
    std::filesystem::remove(link);
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    EXPECT_TRUE(AppDocSameFile(a, a));
    EXPECT_TRUE(AppDocSameFile(a, dir + "/./Crtez.dvn"));
    EXPECT_FALSE(AppDocSameFile(a, lower));  // case differs: another file
    EXPECT_TRUE(AppDocSameFile(a, link));    // a hard link: the same file
    EXPECT_FALSE(AppDocSameFile(a, dir + "/nema.dvn"));
}

TEST_F(DocLifecycle, TitleCopySuffixAndContrast) {
    char16_t out[40];
    AppDocTitleCopy(u"čvorovi i krivulje", out);
    EXPECT_EQ(std::u16string(out), u"Čvorovi i krivulje");
    const std::u16string longTitle(60, u'a');
    AppDocTitleCopy(longTitle.c_str(), out);
    EXPECT_EQ(std::u16string(out), u"A" + std::u16string(38, u'a'));

    AppDocCore core;
    ASSERT_TRUE(AppDocCoreNew(&core, nullptr));
    EXPECT_EQ(AppDocPageTitleSuffix(core.kdoc), u"");  // one untitled page
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, core.kdoc, &second, nullptr, 0), 0);
    DocSetFrontSketch(core.kdoc, 1);
    EXPECT_EQ(AppDocPageTitleSuffix(core.kdoc), u" - 2");
    SketchSetTitle(u"Dokaz", second);
    EXPECT_EQ(AppDocPageTitleSuffix(core.kdoc), u" - Dokaz");
    AppDocCoreFree(&core);

    struct Case {
        COLORREF background, contrast, selection;
    } cases[] = {
        {RGB(95, 96, 96), RGB(255, 255, 255), RGB(5, 250, 250)},  // sum 287: dark
        {RGB(96, 96, 96), RGB(0, 0, 0), RGB(250, 5, 5)},          // sum 288
        {RGB(255, 255, 255), RGB(0, 0, 0), RGB(250, 5, 5)},
        {RGB(0, 0, 0), RGB(255, 255, 255), RGB(5, 250, 250)},
    };
    for (const Case& c : cases) {
        COLORREF contrast = 1, selection = 1;
        AppDocContrastColours(c.background, &contrast, &selection);
        EXPECT_EQ(contrast, c.contrast) << std::hex << c.background;
        EXPECT_EQ(selection, c.selection) << std::hex << c.background;
    }
}

TEST_F(DocLifecycle, DroppedDocumentNamesMatchThePatterns) {
    struct Case {
        const char16_t* path;
        bool match;
    } cases[] = {
        {u"/home/a/crtež.dvn", true},
        {u"/home/a/STARI.DV4", true},
        {u"/home/a/crtež.dvn.txt", false},
        {u"/home/a.dvn/slika.png", false},
        {u"dvn", false},
        {u".dvn", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinPathMatchesSpecList(c.path, u"*.dvn;*.dv4"), c.match);
    }
    EXPECT_TRUE(WinPathMatchesSpecList(u"a1.txt", u"x;a?.txt"));
    EXPECT_FALSE(WinPathMatchesSpecList(u"a.txt", u""));
}

// The strip's rules need the kernel's tables, as the document's do.
using PageTabStrip = DocLifecycle;

TEST_F(PageTabStrip, Titles) {
    AppDocCore core;
    ASSERT_TRUE(AppDocCoreNew(&core, nullptr));
    DocRecord* kdoc = core.kdoc;
    SketchRecord* first = DocSketchAt(kdoc, 0);
    // One untitled page: the document's title alone, or with the window number.
    EXPECT_EQ(ChildFrameBuildTitle(u"Bez imena 3", 0, kdoc), u"Bez imena 3");
    EXPECT_EQ(ChildFrameBuildTitle(u"Bez imena 3", 2, kdoc), u"Bez imena 3:2");
    EXPECT_EQ(PageTabLabel(first, 0), u"1");
    SketchRecord* second = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, kdoc, &second, nullptr, 0), 0);
    DocSetFrontSketch(kdoc, 1);
    EXPECT_EQ(ChildFrameBuildTitle(u"trokut.dvn", 0, kdoc), u"trokut.dvn - 2");
    EXPECT_EQ(ChildFrameBuildTitle(u"trokut.dvn", 1, kdoc), u"trokut.dvn:1 - 2");
    EXPECT_EQ(PageTabLabel(second, 1), u"2");
    ASSERT_EQ(SketchSetTitle(u"Dokaz & slika", second), 0);
    EXPECT_EQ(ChildFrameBuildTitle(u"trokut.dvn", 0, kdoc), u"trokut.dvn - Dokaz & slika");
    EXPECT_EQ(PageTabLabel(second, 1), u"Dokaz & slika");
    EXPECT_EQ(PageTabLabel(first, 0), u"1");
    AppDocCoreFree(&core);
}

TEST_F(PageTabStrip, Geometry) {
    // Layout: fewer than two tabs leave no strip; the strip never takes the row's last 50.
    EXPECT_EQ(PageTabsLayoutWidth(120, 1, 600), 0);
    EXPECT_EQ(PageTabsLayoutWidth(120, 2, 600), 120);
    EXPECT_EQ(PageTabsLayoutWidth(580, 3, 600), 550);
    EXPECT_EQ(PageTabsLayoutWidth(100, 3, 30), 0);
    // Shown: the last tab's right edge + 8, at most the column - 50.
    EXPECT_EQ(PageTabsShownWidth(60, 600), 68);
    EXPECT_EQ(PageTabsShownWidth(590, 600), 550);
    // After a settings change: a strip in use is the last right edge + 8, at most the column - 18;
    // a collapsed or absent one stays.
    EXPECT_EQ(PageTabsSettingsWidth(120, 60, 600), 68);
    EXPECT_EQ(PageTabsSettingsWidth(550, 590, 600), 582);
    EXPECT_EQ(PageTabsSettingsWidth(8, 60, 600), 68);
    EXPECT_EQ(PageTabsSettingsWidth(7, 60, 600), 7);
    EXPECT_EQ(PageTabsSettingsWidth(0, 60, 600), 0);
    // Dragging the divider.
    struct Drag {
        int x, column, width;
    } drags[] = {{3, 600, 7}, {5, 600, 7}, {6, 600, 8}, {200, 600, 202}, {700, 600, 582}};
    for (const Drag& d : drags) EXPECT_EQ(PageTabsDragWidth(d.x, d.column), d.width) << d.x;
    // Releasing it: a = first right + 9 (one tab) or + 39 (several).
    struct Release {
        int width, firstRight, tabs, result;
        bool shown;
    } releases[] = {
        {18, 30, 1, 7, false},                         // a = 39: below a / 2 = 19 collapses
        {19, 30, 1, 39, true},                         // at a / 2: shown, at least a wide
        {60, 30, 1, 60, true}, {30, 30, 3, 7, false},  // a = 69, a / 2 = 34
        {34, 30, 3, 69, true}, {200, 30, 3, 200, true},
    };
    for (const Release& r : releases) {
        bool shown = !r.shown;
        const int w = PageTabsReleaseWidth(r.width, r.firstRight, r.tabs, &shown);
        EXPECT_EQ(w, r.result) << r.width;
        EXPECT_EQ(shown, r.shown) << r.width;
    }
    // The stored extent: pixels / zoom, truncated.
    EXPECT_EQ(PageTabsExtent(601, 1.0), 601);
    EXPECT_EQ(PageTabsExtent(601, 1.5), 400);
    EXPECT_EQ(PageTabsExtent(100000, 1.0), 32767);
}

}  // namespace

namespace {

// The question before a lossy save: the characters for lost text, else the code's own note
// and whether to save all the same.
TEST(LossQuestion, EachLossIsAskedInItsOwnWords) {
    const std::u16string anyway = u"Želite li ipak spremiti?";
    const struct {
        int code;
        std::u16string text;
    } cases[] = {
        {11,
         u"Neki znakovi ovog dokumenta (npr. č, ć, đ) ne mogu se spremiti u odabranom formatu i "
         u"bit će zamijenjeni znakom „?“. Želite li ipak spremiti?"},
        {8,
         u"Ovaj dokument može sadržavati sadržaj koji će se izgubiti pri pretvaranju u Orvella "
         u"format. Uporabite opciju Spremite kao za Dorvane dokument kako biste izbjegli gubitak "
         u"tog sadržaja. " +
             anyway},
        {13,
         u"Neće se svi objekti u ovoj datoteci spremiti u ovom formatu. Kako ne biste izgubili "
         u"uradak, molimo vas prethodno ga spremite u njegovom formatu. " +
             anyway},
        {5,
         u"Svi objekti u ovome dokumentu ne mogu u potpunosti biti spremljeni u ovome formatu. Da "
         u"biste izbjegli gubitak napravljenog, ponovno spremite ovaj dokument na uobičajeni "
         u"način. " +
             anyway},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const LossQuestion q = AppDocLossQuestion(c.code);
        EXPECT_EQ(q.caption, u"Bilješka o datoteci");
        EXPECT_EQ(q.text, c.text);
    }
}

// A save that loses several kinds asks once, naming each in its code's own words, largest first;
// one kind asks as it always did.
TEST(LossQuestion, SeveralLossesAreNamedInOneQuestion) {
    const int codes[] = {11, 5};
    const LossQuestion q = AppDocLossQuestion(codes, 2);
    EXPECT_EQ(q.caption, u"Bilješka o datoteci");
    EXPECT_EQ(
        q.text,
        u"U odabranom formatu ovaj se dokument ne može spremiti bez gubitka sadržaja:\n\n"
        u"Dio teksta u ovome dokumentu ne može biti spremljen u odabranom formatu. Uporabite "
        u"opciju Spremite kao za trenutni Dorvane dokument kako biste izbjegli gubitak tog "
        u"sadržaja.\n\n"
        u"Svi objekti u ovome dokumentu ne mogu u potpunosti biti spremljeni u ovome formatu. "
        u"Da biste izbjegli gubitak napravljenog, ponovno spremite ovaj dokument na "
        u"uobičajeni način.\n\n"
        u"Želite li ipak spremiti?");
    const LossQuestion one = AppDocLossQuestion(codes + 1, 1);
    EXPECT_EQ(one.text, AppDocLossQuestion(5).text);
}

// The real save and open through the record: the rebinding rows hold with files on disk.
TEST_F(DocLifecycle, RealSaveRebindsOnlyASuccessfulNormalSave) {
    // The engine's start makes the stream table; this suite runs without it.
    const bool ownTable = StreamTable == nullptr;
    if (ownTable) {
        ASSERT_EQ(StreamTableInit(), 0);
    }
    const std::string dir = plattest::TestOutputDir() + "/docsave";
    std::filesystem::create_directories(dir);
    auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    // The previous version's form loses content: the save asks first, and the row's answer
    // decides.
    static bool answerYes = true;
    ShellServices services = *ShellServicesDefault();
    services.UiMessageBox = [](uint32_t flags, const char16_t*, void*, int, const char16_t*) {
        EXPECT_EQ(flags, kMsgBoxYes | kMsgBoxNo);
        return answerYes ? 1 : 0;
    };
    const ShellServices* previous = ShellServicesInstall(&services);
    const struct {
        int type;
        bool fail;
        bool saved, bound;
        bool yes;  // the answer to the question before a lossy save
    } rows[] = {
        {2, false, true, true, true},  {1, false, true, false, true},
        {0, false, true, false, true}, {0, false, false, false, false},
        {2, true, false, false, true},
    };
    for (const auto& r : rows) {
        answerYes = r.yes;
        AppDocCore core;
        ASSERT_TRUE(AppDocCoreNew(&core, kOwner));
        const std::string path =
            dir + "/crtez" + std::to_string(r.type) + (r.fail ? "f" : "") + ".dvn";
        std::filesystem::remove(path);
        core.saveType = r.type;
        int code = -1;
        {
            FileFaultGuard fault(plat::FileOp::Rename, r.fail ? 1 : 0, EXDEV);
            code = AppDocCoreSave(&core, wide(path).c_str());
        }
        EXPECT_EQ(AppDocSaveSucceeded(code), r.saved) << r.type << " " << code;
        EXPECT_EQ(core.boundToFile, r.bound) << r.type;
        EXPECT_EQ(core.saveType, kSaveTypeNormal);
        EXPECT_EQ(std::filesystem::exists(path), r.saved);
        if (r.saved && r.type == 2) {
            // Opened again into another record: bound, unmodified, one page.
            AppDocCore again;
            char16_t* message = nullptr;
            EXPECT_EQ(AppDocCoreOpen(&again, kOwner, wide(path).c_str(), 0, 0, &message), 0);
            EXPECT_EQ(message, nullptr);
            ASSERT_NE(again.kdoc, nullptr);
            EXPECT_EQ(again.kdoc->owner, kOwner);
            EXPECT_TRUE(again.boundToFile);
            EXPECT_EQ(again.openedFormat, 2);
            EXPECT_EQ(DocHasUnsavedChanges(again.kdoc), 0);
            EXPECT_EQ(again.kdoc->lists[kDocPages].count, 1);
            EXPECT_EQ(again.kdoc->remote, 0);  // read from a file: its links are local
            AppDocCoreFree(&again);
            // Read from a stream handed over (as a download is): its links count as remote.
            AppDocCore downloaded;
            StreamHandle stream = 0;
            ASSERT_EQ(StreamOpenRead(&stream, wide(path).c_str()), 0);
            EXPECT_EQ(AppDocCoreOpen(&downloaded, kOwner, u"krug.dvn", stream, 0, &message), 0);
            ASSERT_NE(downloaded.kdoc, nullptr);
            EXPECT_EQ(downloaded.kdoc->remote, 1);
            EXPECT_FALSE(downloaded.boundToFile);
            AppDocCoreFree(&downloaded);
            // The same file open elsewhere: a copy, not bound.
            AppDocCore copy;
            EXPECT_EQ(AppDocCoreOpen(&copy, kOwner, wide(path).c_str(), 0, 1, &message), 6);
            EXPECT_FALSE(copy.boundToFile);
            EXPECT_EQ(copy.openedAsCopy, 1);
            AppDocCoreFree(&copy);
        }
        AppDocCoreFree(&core);
    }
    ShellServicesInstall(previous);
    // A missing file leaves the record as it was.
    AppDocCore none;
    char16_t* message = nullptr;
    EXPECT_EQ(AppDocCoreOpen(&none, kOwner, wide(dir + "/nema.dvn").c_str(), 0, 0, &message), 24);
    EXPECT_EQ(none.kdoc, nullptr);
    if (ownTable) StreamTableFree();
}

// --- Saving the front page as a picture ---

class PictureSave : public PaintFixture {
  protected:
    void SetUp() override {
        PaintFixture::SetUp();
        // The engine's start makes the stream table; this suite runs without it.
        ownTable_ = StreamTable == nullptr;
        if (ownTable_) {
            ASSERT_EQ(StreamTableInit(), 0);
        }
        ASSERT_TRUE(AppDocCoreNew(&core_, kOwner));
        page_ = core_.kdoc->frontPage;
        page_->window = {0, 0, 600, 400};
        dir_ = std::filesystem::path(plattest::TestOutputDir()) /
               ("picture_save_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        target_ = dir_ / "slika.emf";
        std::ofstream(target_, std::ios::binary) << "old picture";
    }
    void TearDown() override {
        SketchSetCurrent(nullptr, nullptr);
        AppDocCoreFree(&core_);
        std::filesystem::remove_all(dir_);
        MenuFlushUpdates();
        if (ownTable_) StreamTableFree();
        PaintFixture::TearDown();
    }
    int Save() {
        core_.saveType = kSaveTypePicture;
        const int rc = AppDocCoreSavePicture(&core_, target_.u16string().c_str());
        EXPECT_EQ(core_.saveType, kSaveTypeNormal);
        return rc;
    }
    std::string Target() const {
        std::ifstream in(target_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int FilesInDir() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.is_regular_file();
        return n;
    }
    AppDocCore core_;
    bool ownTable_ = false;
    SketchRecord* page_ = nullptr;
    std::filesystem::path dir_, target_;
};

// Two points and their segment, one point selected: the picture frames all three objects with a
// margin of 10 pixels, and the selection, the current sketch and the modified state are as before.
TEST_F(PictureSave, TheFrameHoldsEveryObjectAndTheSelectionStays) {
    SketchSetCurrent(page_, nullptr);
    GObj* a = ScenePoint(100, 100);
    GObj* b = ScenePoint(300, 160);
    GObj* segment = SceneMake(kRowSegment, {a, b});
    ASSERT_NE(segment, nullptr);
    SelClearSelection();
    SelAddObject(b);
    SelAddObject(a);
    Rect16 objects;
    Rect16SetEmpty(&objects);
    for (GObj* o : {a, b, segment}) GObjUnionBounds(o, &objects);
    const int modified = DocHasUnsavedChanges(core_.kdoc);
    SketchSetCurrent(nullptr, nullptr);

    ASSERT_EQ(Save(), 0);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(DocHasUnsavedChanges(core_.kdoc), modified);
    SketchSetCurrent(page_, nullptr);
    EXPECT_EQ(SelCount(), 2);
    GObj* chain = SelBuildChainEarliestFirst();
    ASSERT_EQ(chain, b);
    EXPECT_EQ(chain->chainNext, a);
    EXPECT_FALSE(GObjIsSelected(segment));
    SketchSetCurrent(nullptr, nullptr);

    const std::string bytes = Target();
    HENHMETAFILE emf =
        SetEnhMetaFileBits(UINT(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()));
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER header{};
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), sizeof header);
    DeleteEnhMetaFile(emf);
    // 96 dpi over 1920 x 1080 pixels and 508 x 286 mm.
    const int w = objects.right - objects.left + 20;
    const int h = objects.bottom - objects.top + 20;
    EXPECT_EQ(header.rclFrame.right, int(w * 508 * 100.0 / 1920 + 0.5));
    EXPECT_EQ(header.rclFrame.bottom, int(h * 286 * 100.0 / 1080 + 0.5));
    EXPECT_EQ(FilesInDir(), 1) << "no temporary file is left";
}

// Nothing to draw, or a replace that fails: an error, and the old file as it was.
TEST_F(PictureSave, NoPictureOrAFailedReplaceLeavesTheFile) {
    EXPECT_EQ(Save(), 22) << "an empty page";
    EXPECT_EQ(Target(), "old picture");
    EXPECT_EQ(FilesInDir(), 1);
    SketchSetCurrent(page_, nullptr);
    GObj* hidden = ScenePoint(50, 50);
    hidden->hidden = 1;
    SketchSetCurrent(nullptr, nullptr);
    EXPECT_EQ(Save(), 22) << "only hidden objects";
    SketchSetCurrent(page_, nullptr);
    ScenePoint(80, 80);
    SketchSetCurrent(nullptr, nullptr);
    {
        FileFaultGuard fault(plat::FileOp::Rename, 1, EACCES);
        EXPECT_GE(Save(), 20);
    }
    EXPECT_EQ(Target(), "old picture");
    EXPECT_EQ(FilesInDir(), 1);
    EXPECT_EQ(Save(), 0);
    EXPECT_NE(Target(), "old picture");
}

}  // namespace
