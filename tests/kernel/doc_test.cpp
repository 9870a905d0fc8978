/*
 * Checks the document record in three parts: its element lists, the names given to documents, and
 * the stored form of texts. The list tests add, remove and activate pages and watch two effects,
 * the globals for the current and front sketch and the calls that recording services write to
 * ServiceLog. Both outlive a single test, so tests that count calls clear the log first. The name
 * tests replace the shell's check for a free file name with a lookup in a set. The text tests
 * write a record and read it back, measuring before each conversion.
 */
#include "kernel/doc.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geometry/geom.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "tools/button.h"
#include "tools/toolsvc.h"

namespace {

// Made-up addresses that serve only as identities: the tests compare them and never read through
// them.
CDVNView* const kView = reinterpret_cast<CDVNView*>(0x4000);
CDVNAppDoc* const kOwner = reinterpret_cast<CDVNAppDoc*>(0x5000);

// A document freed at the end of the scope.
struct ScopedDoc {
    DocRecord* doc = nullptr;
    ScopedDoc() { EXPECT_EQ(DocCreate(&doc, kOwner), 0); }
    ~ScopedDoc() { DocFree(doc); }
    DocRecord* operator->() const { return doc; }
    // Passes 0 as the last argument, so adding a page this way does not mark the document modified
    // and leaves the count of DocSetModified calls alone. The page belongs to the document.
    SketchRecord* AddPage() {
        SketchRecord* s = nullptr;
        EXPECT_EQ(DocAddNewSketch(kDocPages, doc, &s, kView, 0), 0);
        return s;
    }
    int Pages() const { return doc->lists[kDocPages].count; }
};

// Inserts a free point into the page.
void AddPoint(SketchRecord* page) {
    // GObjCreate is given no page and works on the current sketch, so the page is made current for
    // the call and the earlier sketch is put back afterwards.
    SketchRecord* previous;
    SketchSetCurrent(page, &previous);
    uint16_t status;
    GObjCreate(0, 0, 0, nullptr, 0, 1, 0, &status);
    SketchSetCurrent(previous, nullptr);
}

int ModifiedCalls() {
    return int(ServiceLog().Calls("DocSetModified").size());
}

TEST(DocRecord, CreateSetsTheShellFields) {
    ScopedDoc d;
    EXPECT_EQ(d->owner, kOwner);
    EXPECT_EQ(d->modified, 0);
    EXPECT_EQ(d->pageTabs, 1);
    EXPECT_EQ(d->shellFlag, 1);
    EXPECT_EQ(d->frontPage, nullptr);
    // Declared after d, so the guard is gone and the usual allocator is back before d is freed.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    // A value other than null shows that a failed create clears the pointer itself.
    DocRecord* doc = reinterpret_cast<DocRecord*>(1);
    EXPECT_EQ(DocCreate(&doc, kOwner), 100);
    EXPECT_EQ(doc, nullptr);
}

TEST(DocRecord, FirstPageBecomesFront) {
    ServiceLog().Clear();
    DocServicesGuard docs(RecordingDocServices());
    ScopedDoc d;
    SketchRecord* first = d.AddPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(d->frontPage, first);
    EXPECT_EQ(first->doc, d.doc);
    EXPECT_EQ(first->view, kView);
    EXPECT_GE(first->sketchId, 0x8000);
    SketchRecord* second = nullptr;
    EXPECT_EQ(DocAddNewSketch(kDocPages, d.doc, &second, nullptr, 1), 0);
    EXPECT_EQ(d->frontPage, first);
    EXPECT_EQ(DocSketchAt(d.doc, 1), second);
    EXPECT_EQ(DocSketchAt(d.doc, 2), nullptr);
    EXPECT_EQ(DocSketchAt(d.doc, -1), nullptr);
    EXPECT_EQ(DocFrontSketchIndex(d.doc), 0);
    EXPECT_EQ(SketchIndexInDocument(second), 1);
    EXPECT_EQ(ModifiedCalls(), 1);  // only the page added with markModified
    // Neither a valid index here nor -1, so the 1 below must have been written by the lookup.
    int index = 7;
    EXPECT_EQ(DocFindSketchById(d.doc, second->sketchId, &index), second);
    EXPECT_EQ(index, 1);

    // A page created on its own and then inserted must end up like one made by DocAddNewSketch:
    // first in the list, in front, and with the given view.
    ScopedDoc inserted;
    SketchRecord* page = SketchCreate(nullptr);
    EXPECT_EQ(DocInsertElement(kDocPages, page, inserted.doc, kView), 0);
    EXPECT_EQ(inserted->frontPage, page);
    EXPECT_EQ(page->view, kView);
}

TEST(DocRecord, RemovingTheFrontPageDetachesItFirst) {
    ScopedDoc d;
    SketchRecord* page = d.AddPage();
    d.AddPage();
    // SketchActivateFront brings the current sketch to the front, so the page has to be made
    // current first.
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    ASSERT_EQ(FrontSketch, page);
    // The fields start at 1 so that null in them proves the listener ran; a listener that was
    // never called would leave them unchanged.
    struct Seen {
        SketchRecord* front = reinterpret_cast<SketchRecord*>(1);
        SketchRecord* current = reinterpret_cast<SketchRecord*>(1);
        DocRecord* doc = reinterpret_cast<DocRecord*>(1);
    } seen;
    // The listener looks at the globals from inside the destruction, since afterwards they would
    // be null whatever the order of the steps had been.
    NotifyAdd(&page->listeners, &seen, [](void* subject, void* user, int event) {
        if (!subject || event != 1) return;
        auto* s = static_cast<Seen*>(user);
        s->front = FrontSketch;
        s->doc = static_cast<SketchRecord*>(subject)->doc;
    });
    EXPECT_EQ(DocRemoveElement(kDocPages, d.doc, 0, 1), 1);
    EXPECT_EQ(seen.front, nullptr);  // no longer the front sketch while it was destroyed
    EXPECT_EQ(seen.doc, nullptr);    // its document link cleared first
    EXPECT_EQ(FrontSketch, nullptr);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(SketchIsFront, 0);
    EXPECT_EQ(d.Pages(), 1);
    // One page is left, yet no page takes over as the front one, so the index below is -1.
    EXPECT_EQ(d->frontPage, nullptr);
    EXPECT_EQ(DocFrontSketchIndex(d.doc), -1);
    // With one page left, index 1 is just past the end; an index out of range returns 0 and
    // changes nothing.
    EXPECT_EQ(DocRemoveElement(kDocPages, d.doc, 1, 1), 0);
    EXPECT_EQ(DocRemoveElement(kDocPages, d.doc, -1, 1), 0);
}

TEST(DocRecord, RemovingAPageMarksModifiedOnlyWhenItHadContent) {
    struct Case {
        bool objects;
        bool historyMoved;
        int modified;
    };
    const Case cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 1}, {true, true, 1}};
    for (const Case& c : cases) {
        ServiceLog().Clear();
        DocServicesGuard docs(RecordingDocServices());
        ScopedDoc d;
        // Added without marking, so a logged DocSetModified call can only come from the removal.
        SketchRecord* page = d.AddPage();
        if (c.objects) AddPoint(page);
        // A saved mark other than the undo position stands for unsaved history.
        if (c.historyMoved) page->savedMark = reinterpret_cast<UndoRecord*>(&page->savedMark);
        // The final 0 takes the page out of the list without destroying it, which leaves it to
        // this test to destroy.
        EXPECT_EQ(DocRemoveElementByValue(kDocPages, d.doc, page, 0), 1);
        EXPECT_EQ(ModifiedCalls(), c.modified) << c.objects << c.historyMoved;
        // The mark points into the page itself and not at an undo record, so it is reset before
        // the page is destroyed.
        page->savedMark = nullptr;
        SketchDestroy(page);
    }
}

TEST(DocRecord, DuplicateOrZeroIdsAreReplaced) {
    ScopedDoc d;
    SketchRecord* first = d.AddPage();
    struct Case {
        int id;  // -1: the first page's id
        bool keeps;
    };
    // An id of 0 and an id already used by the first page are both replaced on insertion, while a
    // free one such as 0x9001 is kept.
    const Case cases[] = {{0, false}, {-1, false}, {0x9001, true}};
    for (const Case& c : cases) {
        SketchRecord* page = SketchCreate(nullptr);
        const int id = c.id < 0 ? first->sketchId : c.id;
        page->sketchId = uint16_t(id);
        ASSERT_EQ(DocInsertElement(kDocPages, page, d.doc, nullptr), 0);
        if (c.keeps) {
            EXPECT_EQ(page->sketchId, id);
        } else {
            EXPECT_NE(page->sketchId, id);
            EXPECT_GE(page->sketchId, 0x8000);
            // The page is already in the list at this point, so the check has to leave the page
            // itself out and look only at the others.
            EXPECT_EQ(DocSketchIdInUse(d.doc, page), 0);
        }
    }
}

TEST(DocRecord, IdsAreHighAndUniqueOverManyPages) {
    ScopedDoc d;
    std::set<int> ids;
    for (int i = 0; i < 400; ++i) {
        SketchRecord* page = d.AddPage();
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->sketchId, 0x8000);
        ids.insert(page->sketchId);
    }
    EXPECT_EQ(ids.size(), 400u);

    // With the seed set so that the next draw names an existing page, that id is skipped.
    const uint32_t seed = 12345;
    // Repeats one step of the random generator to predict the id. For seed 12345 the product and
    // sum, cut to 32 bits, give 3554416254; its upper 16 bits are 0xD3DC, where the top bit is
    // already set, so taken is 0xD3DC.
    const uint32_t next = seed * 1103515245u + 12345u;
    const uint16_t taken = uint16_t((next >> 16) | 0x8000);
    // The id is written straight into the first page so that the next draw is sure to collide.
    DocSketchAt(d.doc, 0)->sketchId = taken;
    GeomSetRandomSeed(seed);
    const uint16_t id = DocNewSketchId(d.doc);
    EXPECT_NE(id, taken);
    EXPECT_GE(id, 0x8000);
    EXPECT_NE(GeomRandomSeed(), next);  // advanced past the skipped draw and stored back
}

TEST(DocRecord, ActivateSketchAt) {
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    SketchSetCurrent(nullptr, nullptr);
    // The function takes no document and goes by the current sketch, so without one it returns
    // 400, the same result as for a page index out of range.
    EXPECT_EQ(DocActivateSketchAt(0, 0), 400);
    ScopedDoc d;
    SketchRecord* one = d.AddPage();
    SketchRecord* two = d.AddPage();
    // A button of number 5 on the second page.
    SketchSetCurrent(two, nullptr);
    GObjTemplate templ = {};
    templ.objClass = 10;
    templ.genus = 20;
    uint16_t status;
    GObj* button = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    ASSERT_NE(button, nullptr);
    // DocActivateSketchAt looks a button up by this number, which its second argument names.
    reinterpret_cast<ButtonObject*>(button)->number = 5;
    // The call needs a current sketch to find the document, and starting from the first page makes
    // the switch to the second one visible.
    SketchSetCurrent(one, nullptr);
    EXPECT_EQ(DocActivateSketchAt(2, 0), 400);
    EXPECT_EQ(DocActivateSketchAt(-1, 0), 400);
    // A second argument of 0 asks for the page alone, so no button is looked for.
    EXPECT_EQ(DocActivateSketchAt(1, 0), 0);
    EXPECT_EQ(d->frontPage, two);
    // The page exists but has no button 4: the result is 402 rather than 400, and nothing is
    // pressed.
    EXPECT_EQ(DocActivateSketchAt(1, 4), 402);
    EXPECT_TRUE(ServiceLog().Calls("BtnPerform").empty());
    EXPECT_EQ(DocActivateSketchAt(1, 5), 0);
    auto pressed = ServiceLog().Calls("BtnPerform");
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].args[0], FakeArg{static_cast<const void*>(button)});
    // Pressing a button on another page must leave the current sketch as it was before the call.
    EXPECT_EQ(CurrentSketch, one);
    SketchSetCurrent(nullptr, nullptr);
}

TEST(DocRecord, SetFrontSketchStopsTheOldAndShowsTheNew) {
    ServiceLog().Clear();
    ShellServicesGuard shell(RecordingShellServices());
    ScopedDoc d;
    SketchRecord* one = d.AddPage();
    SketchRecord* two = d.AddPage();
    // Gives the old front page a running task, so that its installed field falling to 0 shows the
    // page was stopped on leaving the front.
    IdleTaskInstallTimed(
        &one->activity.task, [](IdleTask*, int) { return 1; }, 0, 33);
    EXPECT_EQ(DocSetFrontSketch(d.doc, 0), 0);  // already in front: nothing happens
    EXPECT_TRUE(ServiceLog().Calls("AppDocShowPage").empty());
    EXPECT_EQ(DocSetFrontSketch(d.doc, 1), 0);
    EXPECT_EQ(d->frontPage, two);
    EXPECT_EQ(one->activity.task.installed, 0);
    auto shown = ServiceLog().Calls("AppDocShowPage");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args[0], FakeArg{static_cast<const void*>(kOwner)});
    // The shell is told the page's index in the document, not its pointer.
    EXPECT_EQ(shown[0].args[1], FakeArg{int64_t{1}});
    EXPECT_EQ(ServiceLog().Calls("ViewSyncSketchRect").at(0).args[0],
              FakeArg{static_cast<const void*>(kView)});
    EXPECT_EQ(FrontSketch, two);  // no front document yet, so this one comes to the front
    EXPECT_EQ(FrontDoc, d.doc);
    EXPECT_EQ(CurrentSketch, nullptr);
    SketchSetCurrent(nullptr, nullptr);
}

TEST(DocRecord, FailingReserveLeavesCountsUnchanged) {
    ScopedDoc d;
    d.AddPage();  // capacity 1, full
    const int storedBefore = d->lists[kDocStoredRecords].count;
    // Each round moves the point of failure further into the add, so that a failure after part of
    // the work is covered as well as one at the very start.
    for (long k = 0; k < 6; ++k) {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(k);
        const int pages = d.Pages();
        SketchRecord* page = reinterpret_cast<SketchRecord*>(1);
        int r = DocAddNewSketch(kDocPages, d.doc, &page, nullptr, 0);
        // Once the failure comes too late to matter, the add succeeds, the page count grows by one
        // and the remaining checks do not apply.
        if (r == 0) {
            EXPECT_EQ(d.Pages(), pages + 1);
            continue;
        }
        EXPECT_EQ(r, 100) << k;
        EXPECT_EQ(page, nullptr);
        EXPECT_EQ(d.Pages(), pages) << k;
        const uint8_t bytes[3] = {1, 2, 3};
        // The allocator is still failing, so another kind of list must refuse its element too and
        // keep its count.
        EXPECT_EQ(DocAddStoredRecord(d.doc, bytes, 3), 100);
        EXPECT_EQ(d->lists[kDocStoredRecords].count, storedBefore);
    }
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        SketchRecord* page = SketchCreate(nullptr);
        EXPECT_EQ(page, nullptr);
        // The block of the tool list is made on the first reserve, so a failure leaves items null
        // rather than a list half set up.
        EXPECT_EQ(DocReserveElement(kDocToolDocs, d.doc), 100);
        EXPECT_EQ(d->lists[kDocToolDocs].items, nullptr);
    }
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(DocAddStoredRecord(d.doc, bytes, 3), 0);
    auto* stored = static_cast<DocStoredRecord*>(d->lists[kDocStoredRecords].items);
    EXPECT_EQ(stored[storedBefore].size, 3u);
    EXPECT_EQ(static_cast<uint8_t*>(stored[storedBefore].data)[2], 3);
    // Removing a stored record empties its slot in place: the data pointer becomes null but the
    // count does not drop, so later records keep their indexes. The result is 0 here even though
    // the slot was emptied.
    EXPECT_EQ(DocRemoveElement(kDocStoredRecords, d.doc, storedBefore, 0), 0);
    EXPECT_EQ(stored[storedBefore].data, nullptr);
    EXPECT_EQ(d->lists[kDocStoredRecords].count, storedBefore + 1);
    SketchRecord* slot = nullptr;
    // This list may move when it grows, so the pointer stored must not be used after this call.
    EXPECT_EQ(DocAddNewSketch(kDocStoredRecords, d.doc, &slot, nullptr, 0), 0);
    EXPECT_EQ(d->lists[kDocStoredRecords].count, storedBefore + 2);
}

TEST(DocRecord, ToolListAndUnsavedChanges) {
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    // The recorded service needs a scripted result of 1, which makes the insertion below succeed.
    ServiceLog().Script("ToolDocsAdd", int64_t{1});
    // Replaces the recorded call with one that also frees the block, since the list is a real
    // allocation even though the tool services are not.
    tools.record().ToolDocsFreeAll = [](ToolDocList* list) {
        ServiceLog().Record("ToolDocsFreeAll", {ToFakeArg(list)});
        KernelFree(list);
    };
    ScopedDoc d;
    SketchRecord* page = d.AddPage();
    EXPECT_EQ(DocHasUnsavedChanges(d.doc), 0);
    SketchRecord* toolDoc = reinterpret_cast<SketchRecord*>(0x7000);
    EXPECT_EQ(DocInsertElement(kDocToolDocs, toolDoc, d.doc, nullptr), 0);
    auto* list = static_cast<ToolDocList*>(d->lists[kDocToolDocs].items);
    ASSERT_NE(list, nullptr);
    // The recorded ToolDocsAdd only logs, so the count stays 0 and the entry used further down is
    // set up by hand.
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->capacity, 5);
    EXPECT_EQ(list->owner, d.doc);
    EXPECT_EQ(ServiceLog().Calls("ToolDocsAdd").at(0).args[1],
              FakeArg{static_cast<const void*>(toolDoc)});

    struct Case {
        int modified;
        bool history;
        uint8_t flags;
        int unsaved;
    };
    // Each of the first four rows but the plain one switches on a single cause: the modified
    // field, a moved history or a flag. Flags 0x01 and 0x04 count as unsaved changes, and 0x02
    // alone does not.
    const Case cases[] = {{0, false, 0, 0},    {1, false, 0, 1},    {0, true, 0, 1},
                          {0, false, 0x01, 1}, {0, false, 0x04, 1}, {0, false, 0x02, 0}};
    list->count = 1;
    ToolListEntry& entry = ToolDocListEntries(list)[0];
    for (const Case& c : cases) {
        d->modified = c.modified;
        page->savedMark = c.history ? reinterpret_cast<UndoRecord*>(&page->savedMark) : nullptr;
        entry.flags = c.flags;
        EXPECT_EQ(DocHasUnsavedChanges(d.doc), c.unsaved);
    }
    page->savedMark = nullptr;
    entry = ToolListEntry{};
    DocClearElementList(d.doc, kDocToolDocs);
    EXPECT_EQ(ServiceLog().Calls("ToolDocsFreeAll").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("ToolReleaseIfCurrent").size(), 1u);
    EXPECT_EQ(d->lists[kDocToolDocs].items, nullptr);
}

TEST(DocRecord, FreeDropsTheCurrentAndFrontState) {
    // Held as a plain pointer instead of a ScopedDoc because the globals have to be read after the
    // document is freed.
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, kOwner), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &page, nullptr, 0), 0);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(DocAddStoredRecord(doc, bytes, 4), 0);
    ASSERT_EQ(DocReserveElement(kDocToolDocs, doc), 0);
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    // Gives the page an object, so that freeing the document also covers a page with content.
    AddPoint(page);
    DocFree(doc);
    EXPECT_EQ(CurrentSketch, nullptr);
    EXPECT_EQ(CurrentDoc, nullptr);
    EXPECT_EQ(FrontSketch, nullptr);
    EXPECT_EQ(FrontDoc, nullptr);
}

// --- Names ---

std::set<std::u16string>* openNames = nullptr;

// The shell calls this through a plain function pointer with no user data, so the set reaches it
// through a global. That global is null outside the DocNames fixture, and the function must not be
// called then.
int NameIsFree(const char16_t* name) {
    return openNames->count(std::u16string(name)) ? 0 : 1;
}

// Holds the set of names that count as open and lends it to NameIsFree from SetUp to TearDown. Its
// helpers return finished strings, so a test only fills the set and compares names.
class DocNames : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(StrGroupTableLoad(), 1);
        openNames = &open;
        shell.record().UiIsFileNameFree = NameIsFree;
    }
    void TearDown() override { openNames = nullptr; }
    std::u16string Untitled() {
        char16_t out[kDocNameCapacity];
        DocMakeUntitledName(out);
        return out;
    }
    std::u16string FromPath(const char16_t* path) {
        auto out =
            std::make_unique<char16_t[]>(kDocNameCapacity);  // exact size: ASan sees overflow
        DocNameFromPath(out.get(), path);
        return out.get();
    }
    std::u16string Copy(const std::u16string& name) {
        // DocMakeCopyName lengthens the name in place, so the buffer has the full capacity and not
        // just the size of the name. As an exact heap block it also lets ASan catch a write past
        // the end.
        auto buffer = std::make_unique<char16_t[]>(kDocCopyNameCapacity);
        WStrCopy(buffer.get(), name.c_str());
        DocMakeCopyName(buffer.get());
        return buffer.get();
    }
    std::set<std::u16string> open;
    // Starts from the default services; SetUp then replaces only the check for a free name.
    ShellServicesGuard shell{*ShellServicesDefault()};
};

// Returns -1 without the prefix and 0 when no digits follow it, so callers ask for a number above
// 0. For "Bez imena 12" the loop makes 1, then 1 * 10 + 2 = 12. Only digits are expected after the
// prefix.
int UntitledNumber(const std::u16string& name) {
    const std::u16string prefix = u"Bez imena ";
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) n = n * 10 + (name[i] - u'0');
    return n;
}

// Builds the expected name. Inside the fixture it has to be written ::Untitled, because the member
// of the same name hides it.
std::u16string Untitled(int n) {
    std::u16string s = u"Bez imena ";
    for (char c : std::to_string(n)) s.push_back(char16_t(c));
    return s;
}

TEST_F(DocNames, UntitledNumberingSkipsOpenNames) {
    // The counter runs on between calls and tests, so the first number is read instead of assumed
    // to be 1.
    const int n = UntitledNumber(Untitled());
    ASSERT_GT(n, 0);
    EXPECT_EQ(Untitled(), ::Untitled(n + 1));
    open = {::Untitled(n + 2), ::Untitled(n + 3)};
    EXPECT_EQ(Untitled(), ::Untitled(n + 4));
    open.clear();
    // Numbers passed over earlier are not used again once they are free: the count goes on from n
    // + 4 to n + 5.
    EXPECT_EQ(Untitled(), ::Untitled(n + 5));
}

TEST_F(DocNames, CopyNames) {
    EXPECT_EQ(Copy(u"Trokut.dvn"), u"Trokut kopira.dvn");
    EXPECT_EQ(Copy(u"Skica"), u"Skica kopira");
    EXPECT_EQ(Copy(u".dvn"), u".dvn kopira");  // too short to carry an extension
    open = {u"Trokut kopira.dvn"};
    // The first copy has no number and the second starts at 2; the number goes before the
    // extension.
    EXPECT_EQ(Copy(u"Trokut.dvn"), u"Trokut kopira 2.dvn");
    open.insert(u"Trokut kopira 2.dvn");
    EXPECT_EQ(Copy(u"Trokut.dvn"), u"Trokut kopira 3.dvn");
}

TEST_F(DocNames, NameFromPathTable) {
    struct Case {
        std::u16string path;
        std::u16string name;  // empty: an untitled name
    };
    // The name is the run of identifier characters just before an extension, and it needs at least
    // two of them. In "/p/x-ab.DVN?q=1" the "-" cuts off "x", the extension matches in capitals
    // and keeps them, and the query is dropped, which leaves "ab.DVN". Percent escapes are kept
    // undecoded.
    const Case cases[] = {
        {u"http://x.hr/a.dvn", u""},  // a one-letter name
        {u"http://x.hr/abcdef.dvn", u"abcdef.dvn"},
        {u"abcdef.dvn", u""},  // no "/"
        {u"http://x.hr/mapa/", u""},
        {u"/p/x-ab.DVN?q=1", u"ab.DVN"},
        {u"/p/a.dvn.b2.dvn", u"b2.dvn"},  // the first name is too short: scanning goes on
        {u"/p/%20ok.dvn", u"%20ok.dvn"},
        {u"/p/-.dvn", u""},
        {u"/p/.dvn", u""},
        {u"/p/slika.txt", u""},
    };
    for (const Case& c : cases) {
        std::u16string got = FromPath(c.path.c_str());
        // The counter moves on with each untitled name, so only the form of the name can be
        // checked, not its number.
        if (c.name.empty())
            EXPECT_GT(UntitledNumber(got), 0) << std::string(c.path.begin(), c.path.end());
        else
            EXPECT_EQ(got, c.name) << std::string(c.path.begin(), c.path.end());
    }
    open = {u"abcdef.dvn"};
    // A name from a path that is already open is turned into a copy name instead of an untitled
    // one.
    EXPECT_EQ(FromPath(u"http://x.hr/abcdef.dvn"), u"abcdef kopira.dvn");
}

TEST_F(DocNames, OverlongNamesStayInBounds) {
    const std::u16string longName(300, u'n');
    std::u16string got = FromPath((u"/d/" + longName + u".dvn").c_str());
    // The name is cut from its body, not its end: 127 units leave room for 123 letters and the
    // four of ".dvn".
    ASSERT_EQ(got.size(), size_t(kDocNameCapacity - 1));
    EXPECT_EQ(got.substr(got.size() - 4), u".dvn");
    EXPECT_EQ(got.substr(0, 10), longName.substr(0, 10));
    open = {got};  // its copy name must fit the same 128 units
    std::u16string copy = FromPath((u"/d/" + longName + u".dvn").c_str());
    EXPECT_LE(copy.size(), size_t(kDocNameCapacity - 1));
    EXPECT_EQ(copy.substr(copy.size() - 11), u" kopira.dvn");

    // 251 letters and the four of the extension make 255 units, so adding " kopira" forces the
    // body to be shortened.
    const std::u16string name255 = std::u16string(251, u'm') + u".dvn";
    std::u16string c = Copy(name255);
    EXPECT_LE(c.size(), size_t(kDocCopyNameCapacity - 1));
    EXPECT_GE(c.size(), size_t(kDocCopyNameCapacity - 8));  // the name was cut, not dropped
    EXPECT_EQ(c.substr(c.size() - 11), u" kopira.dvn");
    open = {c};
    std::u16string c2 = Copy(name255);
    EXPECT_LE(c2.size(), size_t(kDocCopyNameCapacity - 1));
    // The numbered suffix is two units longer, so the body has to be cut again to make room for
    // it.
    EXPECT_EQ(c2.substr(c2.size() - 13), u" kopira 2.dvn");
}

TEST_F(DocNames, ExtensionHelpers) {
    const char16_t* text = u".DvNrest";
    // The match ignores case and must begin at the first character; the result points just past
    // the four units, so text may follow.
    EXPECT_EQ(DocNameMatchExtension(text), text + 4);
    EXPECT_EQ(DocNameMatchExtension(u".dv"), nullptr);
    EXPECT_EQ(DocNameMatchExtension(u"x.dvn"), nullptr);
    struct Case {
        char16_t c;
        int ident;
    };
    for (Case k : {Case{u'a', 1}, Case{u'Z', 1}, Case{u'7', 1}, Case{u'%', 1}, Case{u'\'', 1},
                   Case{u'_', 1}, Case{u'-', 0}, Case{u'.', 0}, Case{u' ', 0}, Case{u'č', 0}})
        EXPECT_EQ(DocNameIsIdentChar(k.c), k.ident) << int(k.c);
    struct Strip {
        std::u16string in, out;
    };
    for (const Strip& s :
         {Strip{u"Trokut.dvn", u"Trokut"}, Strip{u"Trokut.DVN", u"Trokut"},
          Strip{u"Trokut.dvx", u"Trokut.dvx"}, Strip{u".dvn", u""}, Strip{u"dvn", u"dvn"}}) {
        std::u16string buffer = s.in;
        // Strips in place by moving the terminator. The string object keeps its old size, so the
        // result is read back through c_str.
        DocNameStripExtension(buffer.data());
        EXPECT_EQ(std::u16string(buffer.c_str()), s.out);
    }
}

// --- Stored texts ---

constexpr int kCp1252 = 3;
// Encodings are row indexes of the code page table, so this is row 89 and not the code page number
// 1250.
constexpr int kCp1250 = 89;

// Converts twice: the call without an output only measures, and the second one must return the
// same size. The 0xEE filling makes a byte that was never written stand out where 0 is expected. A
// length of 0 means the text runs to its terminator.
std::vector<uint8_t> Store(int encoding, const std::u16string& text, int* lossy) {
    size_t size = DocTextFromWide(encoding, text.c_str(), 0, nullptr, lossy);
    std::vector<uint8_t> record(size, 0xEE);
    EXPECT_EQ(DocTextFromWide(encoding, text.c_str(), 0, record.data(), lossy), size);
    return record;
}

// The needed size counts the terminator and is also the capacity given to the second call, so a
// complete text always fits exactly.
std::u16string Load(int encoding, const std::vector<uint8_t>& record, int* lossy) {
    int needed = DocTextToWide(nullptr, 0, record.data(), record.size(), encoding, nullptr);
    std::vector<char16_t> out(size_t(needed) + 1, u'#');
    EXPECT_EQ(DocTextToWide(out.data(), needed, record.data(), record.size(), encoding, lossy),
              needed);
    return out.data();
}

// The record begins with the byte count of its text, low byte first: FE FF reads as 0xFE + 0xFF *
// 256 = 65534.
int Count(const std::vector<uint8_t>& record) {
    return record[0] | record[1] << 8;
}

TEST(DocStoredText, SizeTable) {
    struct Case {
        size_t n, size;
    };
    // The size is two count bytes, the text and a 0 byte, rounded up to an even number: n = 2
    // gives 5 and so 6, while n = 3 gives exactly 6.
    for (Case c : {Case{0, 4}, Case{1, 4}, Case{2, 6}, Case{3, 6}, Case{4, 8}, Case{65535, 65538}})
        EXPECT_EQ(DocStoredTextSize(c.n), c.size) << c.n;
    int lossy = -1;
    auto record = Store(kCp1252, u"abc", &lossy);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(Count(record), 3);
    EXPECT_EQ(record[2], 'a');
    EXPECT_EQ(record[5], 0);  // the 0 byte; no pad for odd n
    record = Store(kCp1252, u"ab", &lossy);
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[4], 0);
    EXPECT_EQ(record[5], 0);  // the pad
    EXPECT_EQ(lossy, 0);
    // Only "ab" is taken, so the size is 2 + 2 + 1 = 5, padded to 6; all six letters would need
    // 10.
    EXPECT_EQ(DocTextFromWide(kCp1252, u"abcdef", 2, nullptr, nullptr), 6u);  // a given length
}

TEST(DocStoredText, RoundTrips) {
    struct Case {
        int encoding;
        std::u16string text;
        int bytes;
    };
    // The last field counts bytes, not characters. In UTF-8 the mixed text takes 2 + 3 + 4 + 2
    // bytes and three spaces, 14 in all; in UTF-16 it is eight units, since the emoji takes two,
    // and so 16 bytes.
    const Case cases[] = {
        {kCp1250, u"Čćžšđ trokut", 12},   {kCp1252, u"Grüße", 5},   {kEncodingUtf8, u"Ω ≈ 😀 č", 14},
        {kEncodingUtf16, u"Ω ≈ 😀 č", 16}, {kEncodingUtf16, u"", 0}, {kCp1252, u"", 0},
    };
    for (const Case& c : cases) {
        int lossy = -1;
        auto record = Store(c.encoding, c.text, &lossy);
        EXPECT_EQ(lossy, 0) << c.encoding;
        EXPECT_EQ(Count(record), c.bytes) << c.encoding;
        EXPECT_EQ(record.size(), DocStoredTextSize(size_t(c.bytes)));
        for (size_t i = 2 + size_t(c.bytes); i < record.size(); ++i) EXPECT_EQ(record[i], 0);
        EXPECT_EQ(Load(c.encoding, record, &lossy), c.text) << c.encoding;
        EXPECT_EQ(lossy, 0) << c.encoding;
    }
    // Encoding 8 keeps little-endian code units.
    int lossy = 0;
    auto record = Store(kEncodingUtf16, u"Ω", &lossy);
    ASSERT_EQ(record.size(), 6u);
    // The omega is U+03A9, so the low byte 0xA9 comes first.
    EXPECT_EQ(record[2], 0xA9);
    EXPECT_EQ(record[3], 0x03);
    char16_t out[16];
    // This form takes bare bytes and their length, without the count in front. The result of 6 is
    // five letters and the terminator.
    EXPECT_EQ(DocTextToWideN(out, 16,
                             "Gr\xfc\xdf"
                             "e",
                             5, kCp1252, &lossy),
              6);
    EXPECT_EQ(std::u16string(out), u"Grüße");
}

TEST(DocStoredText, LossyConversions) {
    struct Case {
        int encoding;
        std::u16string text;
    };
    // 1252 has no "Č", 1250 has no Greek letters, and neither can hold an emoji.
    for (const Case& c : {Case{kCp1252, u"Čć"}, Case{kCp1250, u"Ω"}, Case{kCp1252, u"😀"}}) {
        int lossy = 0;
        Store(c.encoding, c.text, &lossy);
        EXPECT_EQ(lossy, 1) << c.encoding;
    }
    // Bytes that are not UTF-8 read as lossy.
    const std::vector<uint8_t> bad = {2, 0, 0xC3, 0x28, 0};
    int lossy = 0;
    // 0xC3 opens a sequence of two bytes, but 0x28 is "(" and cannot continue it.
    Load(kEncodingUtf8, bad, &lossy);
    EXPECT_EQ(lossy, 1);
    // An odd byte count cannot be UTF-16.
    const std::vector<uint8_t> odd = {3, 0, 'a', 0, 'b', 0};
    // The bytes 'a' and 0 make one unit, and the third byte, left without a partner, is dropped.
    EXPECT_EQ(Load(kEncodingUtf16, odd, &lossy), u"a");
    EXPECT_EQ(lossy, 1);
}

TEST(DocStoredText, CapacityTruncates) {
    int lossy = 0;
    auto record = Store(kCp1252, u"abcdefgh", &lossy);
    EXPECT_EQ(DocTextToWide(nullptr, 0, record.data(), record.size(), kCp1252, &lossy), 9);
    EXPECT_EQ(lossy, 0);
    auto out = std::make_unique<char16_t[]>(4);
    // The capacity includes the terminator, so four units hold three letters, and the result
    // counts what was written.
    EXPECT_EQ(DocTextToWide(out.get(), 4, record.data(), record.size(), kCp1252, &lossy), 4);
    EXPECT_EQ(std::u16string(out.get()), u"abc");
    EXPECT_EQ(lossy, 1);
    // Room for one unit still gives a valid empty string.
    EXPECT_EQ(DocTextToWide(out.get(), 1, record.data(), record.size(), kCp1252, &lossy), 1);
    EXPECT_EQ(out[0], 0);
    // A surrogate pair is never split by the cut.
    for (int encoding : {kEncodingUtf8, kEncodingUtf16}) {
        record = Store(encoding, u"ab😀", &lossy);
        // After "ab" two units are left, but the pair and the terminator need three, so the whole
        // pair is dropped and 3 units are written.
        EXPECT_EQ(DocTextToWide(out.get(), 4, record.data(), record.size(), encoding, &lossy), 3)
            << encoding;
        EXPECT_EQ(std::u16string(out.get()), u"ab");
        EXPECT_EQ(lossy, 1);
    }
}

TEST(DocStoredText, CountsNeverPass65535) {
    struct Case {
        int encoding;
        std::u16string text;
        int count;
        int lossy;
    };
    std::u16string pairs;
    for (int i = 0; i < 20000; ++i) pairs += u"😀";  // 40000 units
    // The count is a 16-bit number of bytes, so longer texts are cut at the last whole character
    // below the limit: 32767 letters of two bytes give 65534, and 16383 of four bytes give 65532.
    // The last row fills the limit exactly and loses nothing.
    const Case cases[] = {
        {kCp1252, std::u16string(70000, u'a'), 65535, 1},
        {kEncodingUtf8, std::u16string(40000, u'č'), 65534, 1},  // two bytes each, never split
        {kEncodingUtf8, pairs, 65532, 1},                        // four bytes each
        {kEncodingUtf16, std::u16string(40000, u'x'), 65534, 1},
        {kEncodingUtf16, pairs, 65532, 1},  // 32767 units would split a pair: 32766
        {kCp1252, std::u16string(65535, u'a'), 65535, 0},
    };
    for (const Case& c : cases) {
        int lossy = -1;
        auto record = Store(c.encoding, c.text, &lossy);
        EXPECT_EQ(Count(record), c.count) << c.encoding;
        EXPECT_EQ(record.size(), DocStoredTextSize(size_t(c.count)));
        EXPECT_EQ(lossy, c.lossy) << c.encoding;
        std::u16string back = Load(c.encoding, record, &lossy);
        EXPECT_EQ(back, c.text.substr(0, back.size()));
        // Reading back a shortened text is not lossy, because the cut left no broken character
        // behind.
        EXPECT_EQ(lossy, 0);
    }
}

}  // namespace
