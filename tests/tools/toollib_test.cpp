// The tool library and the custom-tools menu: the menu of each mode read back from a recording
// menu, carrying out its items, reading tools-folder documents, freeing and rescanning.
#include "tools/toollib.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "app/linksvc.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "geometry/genus.h"
#include "kernel/deferred.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/gdiplus.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/palette_fixture.h"
#include "tests/tools/tool_fixture.h"
#include "text/label.h"
#include "tools/folderwalk.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"
#include "tools/tooluse.h"

using geomtest::Build;
using geomtest::FreePoint;
using tooltest::TestTool;

namespace {

// The recording menu: every item appended, in order, by menu.
struct MenuItemRecord {
    HMENU menu;
    int type;  // 0 separator, 1 disabled, 3 enabled, 9 submenu
    std::u16string text;
    int check;
    int id;
    HMENU sub;
};
std::vector<MenuItemRecord> menuItems;
int failAppendAt = -1;  // the append that fails; -1 none

int recordAppendItem(int* outId, int* idCursor, HMENU menu, int type, const char16_t* text,
                     int check, int) {
    if (int(menuItems.size()) == failAppendAt) return 0;
    const int id = type == 0 ? 0 : (*idCursor)++;
    if (outId) *outId = id;
    menuItems.push_back({menu, type, text ? text : u"", check, id, nullptr});
    return 1;
}
HMENU recordPopup(HMENU parent, const char16_t* title, void*) {
    auto sub = reinterpret_cast<HMENU>(uintptr_t(0x1000 + menuItems.size()));
    menuItems.push_back({parent, 9, title, 0, 0, sub});
    return sub;
}
const HMENU kTop = reinterpret_cast<HMENU>(uintptr_t(0x10));

// One line per item of menu: "-" a separator, "(text)" disabled, "*text" checked, "text>" a
// submenu followed by its items indented.
std::string Render(HMENU menu = kTop, const std::string& indent = "") {
    std::string out;
    for (const MenuItemRecord& m : menuItems) {
        if (m.menu != menu) continue;
        std::string text;
        for (char16_t c : m.text) {
            if (c < 0x80) {
                text += char(c);
            } else if (c < 0x800) {
                text += char(0xC0 | (c >> 6));
                text += char(0x80 | (c & 0x3F));
            } else {
                text += char(0xE0 | (c >> 12));
                text += char(0x80 | ((c >> 6) & 0x3F));
                text += char(0x80 | (c & 0x3F));
            }
        }
        if (m.type == 0)
            out += indent + "-\n";
        else if (m.type == 1)
            out += indent + "(" + text + ")\n";
        else if (m.type == 9)
            out += indent + text + ">\n" + Render(m.sub, indent + "  ");
        else
            out += indent + (m.check ? "*" : "") + text + "\n";
    }
    return out;
}
// The id of the item with text (in any menu); 0 when none.
int IdOf(const std::u16string& text) {
    for (const MenuItemRecord& m : menuItems)
        if (m.text == text && m.id) return m.id;
    return 0;
}

// The open documents the shell lists (the front one among them) and their names.
std::vector<DocRecord*> openDocs;
std::map<DocRecord*, std::u16string> docNames;
void forEachOpen(UiDocumentFn callback, void* user) {
    for (DocRecord* d : openDocs) callback(d, d->frontPage, user);
}
int docTitle(DocRecord* doc, char16_t* out, int capacity) {
    auto it = docNames.find(doc);
    if (it == docNames.end()) return 0;
    const size_t n = std::min(it->second.size(), size_t(capacity - 1));
    std::copy(it->second.begin(), it->second.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return 1;
}

// The scripted folder dialog: the path it answers with (empty: cancelled) and the box state.
std::string dialogPath;
int dialogBox = 0;
int scriptedFolderDialog(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                         char* path, int capacity, int* checked) {
    ServiceLog().Record("FolderDialogRun", {ToFakeArg(*checked)});
    if (dialogPath.empty() || int(dialogPath.size()) >= capacity) return 0;
    std::memcpy(path, dialogPath.c_str(), dialogPath.size() + 1);
    *checked = dialogBox;
    return 1;
}

// A new tool document: two point givens labelled A and B and their segment (segment: a segment
// given with its midpoint), titled title.
SketchRecord* NewTool(const char16_t* title, bool segmentGiven = false) {
    TestTool t;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    LabelSetTextUser(a, u"A", 0);
    LabelSetTextUser(b, u"B", 0);
    GObj* s = Build(kRowSegment, {a, b});
    if (segmentGiven) {
        t.objects = {s, Build(kRowMidpoint, {s})};
        t.Finish({{0, kGenusSegment}});
    } else {
        t.objects = {a, b, s};
        t.Finish({{0, kGenusPoint}, {1, kGenusPoint}});
    }
    SketchSetTitle(title, t.doc);
    return t.Release();
}

// A document with a page and tools of the given titles.
DocRecord* NewDocWithTools(std::initializer_list<const char16_t*> titles) {
    DocRecord* doc = nullptr;
    EXPECT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    EXPECT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    for (const char16_t* t : titles)
        EXPECT_EQ(DocInsertElement(kDocToolDocs, NewTool(t), doc, nullptr), 0);
    return doc;
}

// Writes a document with tools of the given titles to path.
void WriteToolFile(const std::filesystem::path& path,
                   std::initializer_list<const char16_t*> titles) {
    DocRecord* doc = NewDocWithTools(titles);
    StreamHandle h = 0;
    ASSERT_EQ(StreamOpenWrite(&h, path.u16string().c_str()), 0);
    EXPECT_LT(DocWriteFile(h, doc, 2, nullptr), 20);
    StreamCloseFile(h, nullptr);
    DocFree(doc);
}

ToolDocList* ListOf(DocRecord* doc) {
    return static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
}

// The palette fixture with the real tool-list services, a recording menu, a front document
// with a page and a tools folder in a temporary directory.
class ToolLibraryMenu : public palettetest::PaletteTest {
  protected:
    ToolLibraryMenu() {
        tools_.record().ToolDocsAdd = ToolServicesDefault()->ToolDocsAdd;
        tools_.record().ToolDocsFreeAll = ToolServicesDefault()->ToolDocsFreeAll;
        tools_.record().ToolGivensSort = ToolServicesDefault()->ToolGivensSort;
        tools_.record().ScriptViewSetComment = ToolServicesDefault()->ScriptViewSetComment;
        shell_.record().MenuAppendItem = recordAppendItem;
        shell_.record().UiForEachDocument = forEachOpen;
        shell_.record().UiDocumentTitle = docTitle;
        shell_.record().FolderDialogRun = scriptedFolderDialog;
        menuItems.clear();
        failAppendAt = -1;
        dialogPath.clear();
        dialogBox = 0;
        if (!StreamTable) madeStreams_ = StreamTableInit() == 0;
        front_ = NewDocWithTools({});
        SketchSetCurrent(front_->frontPage, nullptr);
        SketchActivateFront();
        openDocs = {front_};
        docNames = {{front_, u"Prvi.dvn"}};
        folder_ =
            std::filesystem::temp_directory_path() /
            ("dv-toollib-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(folder_);
    }
    ~ToolLibraryMenu() override {
        ToolUseEnd(1, 1, 0);
        ToolLibraryFree();
        ScriptViewShowTool(nullptr, nullptr);
        ToolCustomDoc = nullptr;
        for (DocRecord* d : openDocs) DocFree(d);
        openDocs.clear();
        SketchSetCurrent(sketch_.get(), nullptr);
        SketchActivateFront();
        if (madeStreams_) StreamTableFree();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Builds the menu of mode into the recording menu.
    int BuildMenu(ToolMenuInfo* info, int mode, int shift = 0) {
        menuItems.clear();
        info->menu = kTop;
        info->mode = mode;
        info->firstId = 3000;
        info->shift = shift;
        info->appendPopup = recordPopup;
        return ToolLibraryBuildMenu(info);
    }
    void AddFrontTools(std::initializer_list<const char16_t*> titles) {
        for (const char16_t* t : titles)
            ASSERT_EQ(DocInsertElement(kDocToolDocs, NewTool(t), front_, nullptr), 0);
    }
    DocRecord* AddOpenDoc(const char16_t* name, std::initializer_list<const char16_t*> titles) {
        DocRecord* d = NewDocWithTools(titles);
        openDocs.push_back(d);
        docNames[d] = name;
        return d;
    }
    void AddLibraryFile(const char* file, const char16_t* name,
                        std::initializer_list<const char16_t*> titles) {
        const auto path = folder_ / file;
        WriteToolFile(path, titles);
        EXPECT_LT(ToolLibraryAddFile(path.u16string().c_str(), name), 20);
    }
    DocRecord* front_ = nullptr;
    std::filesystem::path folder_;
    bool madeStreams_ = false;
};

class ToolLibraryScan : public ToolLibraryMenu {};

}  // namespace

TEST_F(ToolLibraryMenu, CustomToolsMenuOfAllThreeSources) {
    AddFrontTools({u"Simetrala", u"Trokut"});
    AddOpenDoc(u"Drugi.DVN", {u"Kružnica"});
    AddLibraryFile("Alati.dvn", u"Alati", {u"Okomica", u"Paralela"});
    ASSERT_EQ(ToolLibraryEntryCount(), 1);
    ASSERT_TRUE(ToolSelect(ListOf(front_), 1));
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    EXPECT_EQ(Render(),
              "(Kreirajte novi alat...)\n"
              "Mogućnosti alata...\n"
              "Pokažite skriptu\n"
              "-\n"
              "(-- Ova datoteka --)\n"
              "Simetrala\n"
              "*Trokut\n"
              "-\n"
              "(-- Ostale datoteke --)\n"
              "Drugi>\n"
              "  Kružnica\n"
              "-\n"
              "(-- Mapa s alatima --)\n"
              "Alati>\n"
              "  Okomica\n"
              "  Paralela\n"
              "-\n"
              "Odaberite mapu Alata…\n");
    ToolMenuInfoFree(&info);
    // With a selection the create item is enabled; with Shift the folder is ignored instead; the
    // script item reads "hide" while the view is shown.
    SelAddObject(FreePoint(5, 5));
    ServiceLog().Script("ScriptViewIsVisible", int64_t{1});
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools, 1), 1);
    const std::string shifted = Render();
    EXPECT_EQ(shifted.rfind("Kreirajte novi alat...\nMogućnosti alata...\nSakrijte skriptu\n", 0),
              0u)
        << shifted;
    EXPECT_NE(shifted.find("-\nZanemarite mapu Alati\n"), std::string::npos) << shifted;
    EXPECT_EQ(shifted.find("Odaberite mapu"), std::string::npos);
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, AnEmptyFolderAndNoOtherToolsLeaveTheirSectionsOut) {
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    EXPECT_EQ(Render(),
              "(Kreirajte novi alat...)\n"
              "(Mogućnosti alata...)\n"
              "(Pokažite skriptu)\n"
              "-\n"
              "Odaberite mapu Alata…\n");
    ToolMenuInfoFree(&info);
    // Copying from another file with tools only in the front document: nothing to offer.
    AddFrontTools({u"Simetrala"});
    ASSERT_EQ(BuildMenu(&info, kToolMenuCopy), 1);
    EXPECT_EQ(Render(), "(Nema dostupnih alata)\n");
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, CopyMenuListsOtherFilesAndTheFolder) {
    AddFrontTools({u"Simetrala"});
    AddOpenDoc(u"Drugi.dvn", {u"Kružnica"});
    AddLibraryFile("x.dvn", u"Mapa.Dvn", {u"Okomica"});
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuCopy), 1);
    EXPECT_EQ(Render(),
              "(-- Iz druge datoteke --)\n"
              "Drugi>\n"
              "  Kružnica\n"
              "-\n"
              "(-- Iz mape s alatima --)\n"
              "Mapa>\n"
              "  Okomica\n");
    // Copying the folder's tool into the front document: a copy of its own, flagged.
    const int id = IdOf(u"Okomica");
    ASSERT_NE(id, 0);
    EXPECT_EQ(ToolMenuExecute(id, &info, front_, 0), 1);
    ToolDocList* list = ListOf(front_);
    ASSERT_EQ(ToolDocsDeref(list), 2);
    char16_t name[256] = {};
    ToolDocsGetName(list, 1, name, 256);
    EXPECT_EQ(std::u16string(name), u"Okomica");
    EXPECT_EQ(ToolEntryTestFlags(list, 1, 0x01), 1);
    SketchRecord* copy = ToolDocListEntries(list)[1].toolDoc;
    SketchRecord* source = ToolDocListEntries(ToolLibraryEntryAt(0)->list)[0].toolDoc;
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->toolEntryCount, source->toolEntryCount);
    EXPECT_EQ(static_cast<SketchToolSteps*>(copy->toolData)->count,
              static_cast<SketchToolSteps*>(source->toolData)->count);
    // Ids outside the table are not the menu's.
    EXPECT_EQ(ToolMenuExecute(2999, &info, front_, 0), 0);
    EXPECT_EQ(ToolMenuExecute(3000 + info.count, &info, front_, 0), 0);
    ToolMenuInfoFree(&info);
    EXPECT_EQ(ToolMenuExecute(id, &info, front_, 0), 0);  // the table is gone
}

TEST_F(ToolLibraryMenu, ApplyMenuCountsMatchesAndApplies) {
    ASSERT_EQ(DocInsertElement(kDocToolDocs, NewTool(u"Polovište", true), front_, nullptr), 0);
    AddFrontTools({u"Dužina"});
    GObj* p = FreePoint(0, 0);
    GObj* q = FreePoint(40, 0);
    GObj* r = FreePoint(40, 30);
    GObj* s1 = Build(kRowSegment, {p, q});
    GObj* s2 = Build(kRowSegment, {q, r});
    SelAddObject(s1);
    SelAddObject(s2);
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuApply), 1);
    const std::string menu = Render();
    EXPECT_NE(menu.find("\nPolovište (2x)\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("\n(Dužina)\n"), std::string::npos) << menu;
    const int before = [] {
        int n = 0;
        for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) ++n;
        return n;
    }();
    EXPECT_EQ(ToolMenuExecute(IdOf(u"Polovište (2x)"), &info, front_, 0), 1);
    int after = 0;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) ++after;
    EXPECT_EQ(after, before + 2);  // one midpoint per segment
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, ChoosingToolsAndCommands) {
    AddFrontTools({u"Simetrala"});
    AddLibraryFile("Alati.dvn", u"Alati", {u"Okomica"});
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    // A folder tool becomes current; with showScript the hidden view is shown.
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(IdOf(u"Okomica"), &info, front_, 1), 1);
    EXPECT_EQ(ToolCustomList, ToolLibraryEntryAt(0)->list);
    EXPECT_EQ(ToolCustomIndex, 0);
    EXPECT_EQ(ScriptViewShownTool(), ToolCustomDoc);
    EXPECT_EQ(ScriptViewShownOwner(), nullptr);
    auto shows = ServiceLog().Calls("ScriptViewShow");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(shows[0].args[0]), 1);
    // The script command toggles the view.
    ServiceLog().Clear();
    ServiceLog().Script("ScriptViewIsVisible", int64_t{1});
    EXPECT_EQ(ToolMenuExecute(
                  IdOf(u"Sakrijte skriptu") ? IdOf(u"Sakrijte skriptu") : IdOf(u"Pokažite skriptu"),
                  &info, front_, 0),
              1);
    shows = ServiceLog().Calls("ScriptViewShow");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(shows[0].args[0]), 0);
    ToolMenuInfoFree(&info);
    // The check mark follows the current tool.
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    EXPECT_NE(Render().find("  *Okomica\n"), std::string::npos) << Render();
    // Ignoring the folder empties the library and clears the current tool that came from it.
    std::strcpy(KernelPrefs.toolsFolder, folder_.string().c_str());
    ServiceLog().Clear();
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools, 1), 1);
    EXPECT_EQ(ToolMenuExecute(IdOf(u"Zanemarite mapu Alati"), &info, front_, 0), 1);
    EXPECT_EQ(KernelPrefs.toolsFolder[0], 0);
    EXPECT_EQ(ToolLibraryEntryCount(), 0);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ServiceLog().Calls("DocFolderScanStart").size(), 1u);
    ToolMenuInfoFree(&info);
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    EXPECT_EQ(Render().find("Mapa s alatima"), std::string::npos);
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, AMissingToolFileGives204AndTheDefaultTool) {
    ToolDocList* list = ListOf(front_);
    ASSERT_EQ(ToolDocsAdd(&list, nullptr), 1);
    front_->lists[kDocToolDocs].items = list;
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    EXPECT_NE(Render().find("\nKonstrukcije\n"), std::string::npos) << Render();
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(IdOf(u"Konstrukcije"), &info, front_, 0), 1);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 1u);
    EXPECT_NE(ToolCurrentId, kToolCustomInUse);
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, ChoosingTheFolderStoresItAndRescans) {
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    const int choose = IdOf(u"Odaberite mapu Alata…");
    ASSERT_NE(choose, 0);
    // Cancelled: nothing changes.
    std::strcpy(KernelPrefs.toolsFolder, "/stari");
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    ASSERT_EQ(ServiceLog().Calls("FolderDialogRun").size(), 1u);
    EXPECT_EQ(std::get<int64_t>(ServiceLog().Calls("FolderDialogRun")[0].args[0]), 1);
    EXPECT_STREQ(KernelPrefs.toolsFolder, "/stari");
    EXPECT_TRUE(ServiceLog().Calls("DocFolderScanStart").empty());
    // Chosen: stored, the box remembered, the library rescanned with a report.
    dialogPath = folder_.string();
    dialogBox = 0;
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    EXPECT_EQ(std::string(KernelPrefs.toolsFolder), folder_.string());
    EXPECT_EQ(ToolFolderSampleBox, 0);
    auto scans = ServiceLog().Calls("DocFolderScanStart");
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(scans[0].args[0]), 1);
    // A path that does not fit the setting is refused.
    dialogPath = "/" + std::string(kPrefToolsFolderBytes + 10, 'a');
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    EXPECT_EQ(std::string(KernelPrefs.toolsFolder), folder_.string());
    ToolFolderSampleBox = 1;
    KernelPrefs.toolsFolder[0] = 0;
    ToolMenuInfoFree(&info);
}

// With the box ticked the sample tools document is copied from the program's help-documents
// folder into the chosen folder; a copy that fails is told by its alert, and the library is
// rescanned either way.
TEST_F(ToolLibraryMenu, TheTickedBoxCopiesTheSampleDocument) {
    const std::filesystem::path program = folder_ / "program";
    const std::filesystem::path chosen = folder_ / "alati";
    std::filesystem::create_directories(program / "Pomoćni dokumenti");
    std::filesystem::create_directories(chosen);
    std::ofstream(program / "Pomoćni dokumenti" / "Primjeri alata.dvn") << "sample";
    ModuleFolderOverride(program.c_str());
    static std::vector<std::u16string> alerts;
    alerts.clear();
    shell_.record().UiErrorDialog = [](int, const char16_t* text, const char16_t*, int, int) {
        alerts.push_back(text ? text : u"");
        return 1;
    };
    ToolMenuInfo info;
    ASSERT_EQ(BuildMenu(&info, kToolMenuTools), 1);
    const int choose = IdOf(u"Odaberite mapu Alata…");
    dialogPath = chosen.string();
    dialogBox = 1;
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(chosen / "Primjeri alata.dvn"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(ServiceLog().Calls("DocFolderScanStart").size(), 1u);
    // The copy cannot be written (a folder stands in its place): alert 207, then the rescan.
    std::filesystem::remove(chosen / "Primjeri alata.dvn");
    std::filesystem::create_directories(chosen / "Primjeri alata.dvn");
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind(u"Primjeri alata ne mogu biti kreirani", 0), 0u);
    EXPECT_EQ(ServiceLog().Calls("DocFolderScanStart").size(), 1u);
    // The source is missing: its own alert.
    std::filesystem::remove_all(program);
    std::filesystem::remove_all(chosen / "Primjeri alata.dvn");
    ServiceLog().Clear();
    EXPECT_EQ(ToolMenuExecute(choose, &info, front_, 0), 1);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].rfind(u"Tražena datoteka ne može biti stvorena, jer", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(chosen / "Primjeri alata.dvn"));
    ModuleFolderOverride(nullptr);
    KernelPrefs.toolsFolder[0] = 0;
    ToolMenuInfoFree(&info);
}

TEST_F(ToolLibraryMenu, AFailingAppendFreesTheTable) {
    AddFrontTools({u"Simetrala", u"Trokut"});
    for (int fail = 0; fail < 8; ++fail) {
        failAppendAt = fail;
        ToolMenuInfo info;
        EXPECT_EQ(BuildMenu(&info, kToolMenuTools), 0) << fail;
        EXPECT_EQ(info.table, nullptr);
        EXPECT_EQ(info.count, 0);
    }
}

// --- ToolLibraryScan: reading folder documents ---

TEST_F(ToolLibraryScan, AddingFolderFilesAndFreeing) {
    // A document with tools is kept under its cut name; one without tools and a damaged one not.
    const std::u16string longName(40, u'n');
    AddLibraryFile("a.dvn", longName.c_str(), {u"Okomica", u"Paralela"});
    ASSERT_EQ(ToolLibraryEntryCount(), 1);
    EXPECT_EQ(std::u16string(ToolLibraryEntryAt(0)->name), longName.substr(0, 35));
    EXPECT_EQ(ToolListOwner(ToolLibraryEntryAt(0)->list), nullptr);
    WriteToolFile(folder_ / "prazan.dvn", {});
    EXPECT_LT(ToolLibraryAddFile((folder_ / "prazan.dvn").u16string().c_str(), u"prazan"), 20);
    {
        std::FILE* f = std::fopen((folder_ / "los.dvn").c_str(), "wb");
        std::fputs("nije dokument", f);
        std::fclose(f);
    }
    EXPECT_GE(ToolLibraryAddFile((folder_ / "los.dvn").u16string().c_str(), u"los"), 20);
    EXPECT_GE(ToolLibraryAddFile((folder_ / "nema.dvn").u16string().c_str(), u"nema"), 20);
    EXPECT_EQ(ToolLibraryEntryCount(), 1);
    int documents = 0;
    int tools = 0;
    EXPECT_EQ(ToolLibraryCount(&documents, &tools), 1);
    EXPECT_EQ(documents, 1);
    EXPECT_EQ(tools, 2);
    EXPECT_EQ(ToolLibraryHasTools(1), 1);
    ToolLibraryFree();
    EXPECT_EQ(ToolLibraryHasTools(0), 0);
    EXPECT_EQ(ToolLibraryCount(&documents, &tools), 0);
}

namespace {

// The alert texts shown through the shell's error dialog.
std::vector<std::u16string> shownAlerts;
int captureError(int, const char16_t* text, const char16_t*, int, int) {
    shownAlerts.push_back(text ? text : u"");
    return 1;
}

// Runs idle passes until the scan's task is gone (bounded).
int RunScan() {
    int passes = 0;
    while (ToolFolderScanProgress().running && passes < 10000) {
        IdleTaskRunDue();
        ++passes;
    }
    return passes;
}

// The posted report: the alert texts the deferred calls show.
std::vector<std::u16string> RunPosted() {
    shownAlerts.clear();
    while (DeferredCallPending()) DeferredCallRunHead();
    return shownAlerts;
}

void WriteText(const std::filesystem::path& path, const char* text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

}  // namespace

TEST_F(ToolLibraryScan, ScanTakesDvnFilesInAnyCaseAndReports) {
    shell_.record().UiErrorDialog = captureError;
    shell_.record().DocFolderScanStart = ShellServicesDefault()->DocFolderScanStart;
    std::filesystem::create_directories(folder_ / "pod");
    WriteToolFile(folder_ / "Prvi.dvn", {u"Okomica", u"Paralela"});
    WriteToolFile(folder_ / "pod" / "Drugi.DVN", {u"Kružnica"});
    WriteToolFile(folder_ / "bez alata.dvn", {});
    WriteToolFile(folder_ / "tekst.txt", {u"Ne"});
    WriteText(folder_ / "ostecen.dvn", "nije dokument");
    std::strcpy(KernelPrefs.toolsFolder, folder_.string().c_str());
    ToolLibraryRescan(1);
    EXPECT_EQ(ToolFolderScanProgress().running, 1);
    const int passes = RunScan();
    EXPECT_GT(passes, 5);  // one entry per pass
    const ToolFolderScanState state = ToolFolderScanProgress();
    EXPECT_EQ(state.running, 0);
    EXPECT_EQ(state.read, 3);
    EXPECT_EQ(state.failed, 1);
    std::vector<std::u16string> names;
    for (int i = 0; i < ToolLibraryEntryCount(); ++i) names.push_back(ToolLibraryEntryAt(i)->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Drugi", u"Prvi"}));
    const auto alerts = RunPosted();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(
        alerts[0].rfind(u"Vaša mapa Alati sadrži 2 dokumente koji sadrže 3 korisničke alate", 0),
        0u);
    // One document: item 135 with its tool count; none: item 134.
    std::filesystem::remove(folder_ / "pod" / "Drugi.DVN");
    ToolLibraryRescan(1);
    RunScan();
    auto one = RunPosted();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rfind(u"Vaša mapa Alati sadrži dokument s korisničkim alatom 2 ,", 0), 0u);
    std::filesystem::remove(folder_ / "Prvi.dvn");
    ToolLibraryRescan(1);
    RunScan();
    auto none = RunPosted();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].rfind(u"Vaša mapa Alati trenutno ne sadrži", 0), 0u);
    // Without the report flag nothing is posted; unset, nothing is scanned.
    ToolLibraryRescan(0);
    RunScan();
    EXPECT_TRUE(RunPosted().empty());
    KernelPrefs.toolsFolder[0] = 0;
    ToolLibraryRescan(1);
    RunScan();
    EXPECT_TRUE(RunPosted().empty());
    EXPECT_EQ(ToolLibraryEntryCount(), 0);
}

TEST_F(ToolLibraryScan, RescanDuringAWalkAndPhaseOne) {
    shell_.record().DocFolderScanStart = ShellServicesDefault()->DocFolderScanStart;
    for (int i = 0; i < 4; ++i) {
        std::filesystem::create_directories(folder_ / ("d" + std::to_string(i)));
        WriteToolFile(folder_ / ("d" + std::to_string(i)) / "a.dvn", {u"T"});
    }
    std::strcpy(KernelPrefs.toolsFolder, folder_.string().c_str());
    ToolLibraryRescan(0);
    for (int i = 0; i < 6; ++i) IdleTaskRunDue();
    EXPECT_EQ(ToolFolderScanProgress().running, 1);
    // A rescan in the middle starts over: every file once.
    ToolLibraryRescan(0);
    RunScan();
    EXPECT_EQ(ToolLibraryEntryCount(), 4);
    // The current custom tool from the folder is cleared by a rescan.
    ASSERT_TRUE(ToolSelect(ToolLibraryEntryAt(0)->list, 0));
    ToolLibraryRescan(0);
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ToolCustomDoc, nullptr);
    // Phase 1 finishes a walk at once.
    IdleTask* task = IdleTaskListHead();
    while (task && task->priority != 2) task = task->next;
    ASSERT_NE(task, nullptr);
    IdleTaskRunOne(task);
    EXPECT_EQ(ToolFolderScanProgress().running, 0);
    EXPECT_EQ(ToolLibraryEntryCount(), 4);
    KernelPrefs.toolsFolder[0] = 0;
}

// --- FolderWalk ---

namespace {

std::vector<std::string> walked;
bool collect(const std::filesystem::path& path, const std::filesystem::path&, void*) {
    walked.push_back(path.string());
    return true;
}

// A temporary folder removed with the scope.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("dv-walk-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path / "zatvoreno", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
};

std::vector<std::string> Walk(const std::filesystem::path& root, int depth) {
    walked.clear();
    FolderWalker w;
    EXPECT_TRUE(FolderWalkInit(&w, depth, nullptr, collect));
    FolderWalkAddRoot(&w, root);
    int steps = 0;
    while (FolderWalkStep(&w) && steps < 100000) ++steps;
    EXPECT_TRUE(w.levels.empty());
    std::sort(walked.begin(), walked.end());
    return walked;
}

}  // namespace

TEST(FolderWalk, DepthLimitLongPathsAndLoops) {
    TempFolder t;
    std::filesystem::path p = t.path;
    for (int level = 0; level <= 7; ++level) {
        WriteText(p / ("f" + std::to_string(level)), "x");
        p /= "razina" + std::to_string(level);
        std::filesystem::create_directories(p);
    }
    // Files at levels 0 to 5 below the root; deeper ones are not reached.
    std::vector<std::string> files = Walk(t.path, 5);
    ASSERT_EQ(files.size(), 6u);
    for (const std::string& f : files) EXPECT_EQ(f.find("razina5/"), std::string::npos) << f;
    EXPECT_EQ(Walk(t.path, 0).size(), 1u);
    // A link back to the root ends; a link to a file is a file.
    std::filesystem::create_directory_symlink(t.path, t.path / "razina0" / "petlja");
    std::filesystem::create_directory_symlink(t.path / "razina0" / "..", t.path / "drugacije");
    std::filesystem::create_symlink(t.path / "f0", t.path / "veza.dvn");
    files = Walk(t.path, 5);
    EXPECT_EQ(files.size(), 7u);
    // A path far beyond 260 characters.
    std::filesystem::path deep = t.path / "duboko";
    for (int i = 0; i < 4; ++i) deep /= std::string(100, char('a' + i));
    std::filesystem::create_directories(deep);
    WriteText(deep / "alat.dvn", "x");
    files = Walk(t.path / "duboko", 5);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(files[0].size(), 400u);
    // A root that is not a folder: nothing.
    EXPECT_TRUE(Walk(t.path / "f0", 5).empty());
    EXPECT_TRUE(Walk(t.path / "nema", 5).empty());
}

TEST(FolderWalk, AnUnreadableFolderIsSkippedAndFreeingMidWalk) {
    TempFolder t;
    std::filesystem::create_directories(t.path / "zatvoreno");
    WriteText(t.path / "zatvoreno" / "skriven.dvn", "x");
    WriteText(t.path / "vidljiv.dvn", "x");
    std::filesystem::permissions(t.path / "zatvoreno", std::filesystem::perms::none);
    std::error_code ec;
    const bool readable = std::filesystem::directory_iterator(t.path / "zatvoreno", ec) !=
                              std::filesystem::directory_iterator() ||
                          !ec;
    const std::vector<std::string> files = Walk(t.path, 5);
    if (!readable) {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].find("vidljiv.dvn"), std::string::npos);
    }
    // Freed in the middle of a walk: nothing held.
    FolderWalker w;
    FolderWalkInit(&w, 5, nullptr, collect);
    FolderWalkAddRoot(&w, t.path);
    EXPECT_TRUE(FolderWalkStep(&w));
    FolderWalkFree(&w);
    EXPECT_TRUE(w.levels.empty());
    EXPECT_FALSE(FolderWalkStep(&w));
}

namespace {

// A path that names no regular file, made in a folder, and the code the open road gives it
// (the error number table: a folder is refused access, any other kind is "another error").
struct SpecialPath {
    const char* what;
    const char* name;
    int code;
};
// Each is refused as a folder is: the open road shows "Dokument se ne može otvoriti." for 22.
const SpecialPath kSpecialPaths[] = {
    {"a named pipe", "cijev.dvn", kFileAccessDenied},
    {"a socket", "uticnica.dvn", kFileAccessDenied},
    {"a folder", "mapa.dvn", kFileAccessDenied},
    {"a link to /dev/zero", "nule.dvn", kFileAccessDenied},
};

void MakeSpecial(const std::filesystem::path& path, const SpecialPath& s) {
    const std::string name = s.name;
    if (name == "cijev.dvn") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (name == "uticnica.dvn") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the socket file stays
    } else if (name == "mapa.dvn") {
        std::filesystem::create_directories(path);
    } else {
        std::filesystem::create_symlink("/dev/zero", path);
    }
}

// Runs call on a thread of its own and gives its answer when it comes within a second. One that
// does not come is stuck in an open or in reading without end: the test fails by name and the
// process ends, since the thread cannot be taken back.
template <class F>
auto AnswerWithinASecond(const std::string& what, F call) {
    auto answer = std::async(std::launch::async, call);
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        std::fprintf(stderr, "[  FAILED  ] %s: no answer within 1 s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    return answer.get();
}

class SpecialFileOpen : public ToolLibraryScan {
  protected:
    SpecialFileOpen() {
        GdiplusStartupInput in{1, nullptr, 0, 0};
        started_ = GdiplusStartup(&gdiplus_, &in, nullptr) == Ok;
        std::memcpy(savedPrefPath_, PrefFilePath, sizeof savedPrefPath_);
        savedPrefs_ = KernelPrefs;
    }
    ~SpecialFileOpen() override {
        std::memcpy(PrefFilePath, savedPrefPath_, sizeof savedPrefPath_);
        KernelPrefs = savedPrefs_;
        if (started_) GdiplusShutdown(gdiplus_);
    }
    ULONG_PTR gdiplus_ = 0;
    bool started_ = false;
    char16_t savedPrefPath_[kPrefPathUnits]{};
    KernelPrefsRecord savedPrefs_{};
};

}  // namespace

TEST_F(SpecialFileOpen, EveryReaderOfAPathAnswersAtOnceWithItsCode) {
    ASSERT_TRUE(started_);
    for (const SpecialPath& s : kSpecialPaths) {
        SCOPED_TRACE(s.what);
        const std::filesystem::path path = folder_ / s.name;
        MakeSpecial(path, s);
        const std::u16string wide = path.u16string();

        const auto [code, doc] = AnswerWithinASecond(std::string("DocIoOpen of ") + s.what, [&] {
            DocIoOpened opened{};
            const int rc = DocIoOpen(wide.c_str(), 0, 0, &opened);
            KernelFree(opened.message);
            return std::make_pair(rc, opened.doc);
        });
        EXPECT_EQ(code, s.code);
        EXPECT_EQ(doc, nullptr);

        EXPECT_EQ(AnswerWithinASecond(std::string("the tool library on ") + s.what,
                                      [&] { return ToolLibraryAddFile(wide.c_str(), u"x"); }),
                  s.code);
        EXPECT_EQ(ToolLibraryEntryCount(), 0);

        const KernelPrefsRecord before = KernelPrefs;
        PrefPathInit(wide.c_str());
        AnswerWithinASecond(std::string("the preferences from ") + s.what, [] {
            PrefLoadFile();
            return 0;
        });
        EXPECT_EQ(std::memcmp(&KernelPrefs, &before, sizeof before), 0);

        GpBitmap* picture = nullptr;
        EXPECT_EQ(
            AnswerWithinASecond(std::string("the picture reader on ") + s.what,
                                [&] { return GdipCreateBitmapFromFile(wide.c_str(), &picture); }),
            FileNotFound);
        EXPECT_EQ(picture, nullptr);
    }
}

TEST_F(SpecialFileOpen, AFileAboveTheBudgetIsRefusedBeforeAnyByteIsRead) {
    ASSERT_TRUE(started_);
    // Sparse files: their length costs no disk, but reading them would take many seconds.
    const struct {
        const char* what;
        const char* name;
        uint64_t length;
    } files[] = {
        {"a document past 4 GiB", "veliki.dvn", (uint64_t(1) << 32) + 2},
        {"a picture past 2 GiB", "velika.png", (uint64_t(1) << 31) + 2},
    };
    for (const auto& f : files) {
        const std::filesystem::path path = folder_ / f.name;
        { std::ofstream(path, std::ios::binary) << "\x89PNG"; }
        std::filesystem::resize_file(path, f.length);
    }
    const std::u16string document = (folder_ / files[0].name).u16string();
    const std::u16string picture = (folder_ / files[1].name).u16string();
    EXPECT_EQ(AnswerWithinASecond(files[0].what,
                                  [&] {
                                      DocIoOpened opened{};
                                      const int rc = DocIoOpen(document.c_str(), 0, 0, &opened);
                                      KernelFree(opened.message);
                                      return rc;
                                  }),
              kFileAccessDenied);
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(
        AnswerWithinASecond(files[1].what,
                            [&] { return GdipCreateBitmapFromFile(picture.c_str(), &bitmap); }),
        OutOfMemory);
    EXPECT_EQ(bitmap, nullptr);
}

TEST_F(SpecialFileOpen, TheToolsFolderScanPassesOverThemAndReadsTheRest) {
    shell_.record().DocFolderScanStart = ShellServicesDefault()->DocFolderScanStart;
    for (const SpecialPath& s : kSpecialPaths) MakeSpecial(folder_ / s.name, s);
    WriteToolFile(folder_ / "Prvi.dvn", {u"Okomica"});
    std::strcpy(KernelPrefs.toolsFolder, folder_.string().c_str());
    ToolLibraryRescan(0);
    AnswerWithinASecond("the tools folder scan", [] { return RunScan(); });
    const ToolFolderScanState state = ToolFolderScanProgress();
    EXPECT_EQ(state.running, 0);
    EXPECT_EQ(state.read, 1);
    // The pipe, the socket and the link; the folder is walked into and holds nothing.
    EXPECT_EQ(state.failed, 3);
    ASSERT_EQ(ToolLibraryEntryCount(), 1);
    EXPECT_EQ(std::u16string(ToolLibraryEntryAt(0)->name), u"Prvi");
    KernelPrefs.toolsFolder[0] = 0;
}
