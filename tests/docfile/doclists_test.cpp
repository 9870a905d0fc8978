// The page and tool lists of the front document as the document options dialog edits them:
// page edits act at once and roll back exactly on Cancel, tool edits wait in the snapshot and
// its flag bits for the commit.
#include "docfile/doclists.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "docfile/docsvc.h"
#include "docfile/stream.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tools/button.h"
#include "tools/toolbox.h"
#include "tools/toollist.h"
#include "tools/toolsvc.h"

namespace {

// Fixture for both the page tests and the tool tests. The list calls act on globals (the front and
// current sketch, the snapshots), so each test starts from documents made by open() and drives the
// dialog's sequence: snapshot, edits, commit. Message boxes are answered from a queue instead of
// being shown.
class DocLists : public ::testing::Test {
  protected:
    DocLists() : shell_(RecordingShellServices()) {}
    void SetUp() override {
        ASSERT_EQ(StreamTableInit(), 0);
        answers_.clear();
        boxes_ = 0;
        ServiceLog().Clear();
        UiRunDialogScript().clear();
    }
    // The order matters: the current and front sketch are cleared first so that neither global
    // points into a freed document, then the documents go, and the stream table last. The
    // fixture's members outlive TearDown, so shell_ is still there while the documents are freed.
    void TearDown() override {
        UiRunDialogScript().clear();
        SketchSetCurrent(nullptr, nullptr);
        FrontSketch = nullptr;
        for (DocRecord* d : docs_) DocFree(d);
        StreamTableFree();
    }
    // A document of n pages, the first one front and current.
    DocRecord* open(int n) {
        DocRecord* doc = nullptr;
        EXPECT_EQ(DocCreate(&doc, nullptr), 0);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(DocAddNewSketch(kDocPages, doc, nullptr, nullptr, 0), 0);
        // Adding pages is part of the setup, so the flag is zeroed here; a 1 seen later comes from
        // the edits of the test.
        doc->modified = 0;
        docs_.push_back(doc);
        // The edit calls such as DocPageDelete(i) take an index and no document. They reach this
        // one because it is made front here, so with two open() calls the later document is the
        // one edited.
        SketchSetCurrent(DocSketchAt(doc, 0), nullptr);
        SketchActivateFront();
        return doc;
    }
    // The page records themselves in list order. Comparing two such vectors tests identity, so a
    // rollback has to bring back the same records and not equal copies.
    static std::vector<SketchRecord*> pages(DocRecord* doc) {
        std::vector<SketchRecord*> out;
        for (int i = 0; i < doc->lists[kDocPages].count; ++i) out.push_back(DocSketchAt(doc, i));
        return out;
    }
    // Gives the text shown for a page, which for an untitled page is its number (index 0 shows
    // "1"). DocPageGetTitle's result, which tells the two cases apart, is dropped here.
    static std::u16string titleOf(DocRecord* doc, int i) {
        char16_t buffer[kDocPageTitleUnits];
        DocPageGetTitle(buffer, i, doc);
        return buffer;
    }
    // Answers the next message boxes in turn with OK (1) or Cancel (2), counting them.
    void answer(int result) {
        answers_.push_back(result);
        shell_.record().UiMessageBox = [](uint32_t, const char16_t*, void*, int, const char16_t*) {
            ++boxes_;
            // A box nobody queued an answer for counts as Cancel, and boxes_ still records it.
            if (answers_.empty()) return 2;
            const int r = answers_.front();
            answers_.erase(answers_.begin());
            return r;
        };
    }
    // Static because the message box hook is a plain function pointer: its lambda can capture
    // nothing, not even this. They survive from test to test, hence the reset in SetUp.
    static inline std::vector<int> answers_;
    static inline int boxes_ = 0;

    ShellServicesGuard shell_;
    // Every document made by open(); TearDown frees them, so tests must not.
    std::vector<DocRecord*> docs_;
};

using DocPageList = DocLists;
using DocToolList = DocLists;

TEST_F(DocPageList, DeletingAllButOnePageThenCancelRestoresEverything) {
    DocRecord* doc = open(4);
    const std::vector<SketchRecord*> before = pages(doc);
    ASSERT_EQ(DocPageSetTitle(doc, 1, u"Uvod"), 0);
    doc->modified = 0;
    doc->pageTabs = 1;
    // Title, tab setting and front page are set before the snapshot, which makes them part of the
    // state Cancel has to restore.
    DocSetFrontSketch(doc, 2);
    ASSERT_TRUE(DocPageListSnapshot());
    // With pages p0 to p3 this gives p3, p0, p1, p2, so the title set next lands on p3. Deleting
    // index 0 until one page is left then removes p3, p0 and p1 and keeps p2.
    DocPageMove(3, 0);
    DocPageSetTitle(doc, 0, u"Kraj");
    while (doc->lists[kDocPages].count > 1) ASSERT_TRUE(DocPageDelete(0));
    EXPECT_FALSE(DocPageDelete(0)) << "the last page stays";
    doc->pageTabs = 0;
    // OK asks 411; Cancel there rolls back.
    answer(2);
    // The argument 1 is OK in the dialog, yet the queued 2 turns the commit into a rollback.
    DocPagesCommit(1);
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(DocPageListSnap, nullptr);
    EXPECT_EQ(pages(doc), before);
    EXPECT_EQ(titleOf(doc, 1), u"Uvod");
    // p3 is back at index 3 and has lost "Kraj", so it shows its page number again.
    EXPECT_EQ(titleOf(doc, 3), u"4");
    EXPECT_EQ(doc->frontPage, before[2]);
    EXPECT_EQ(CurrentSketch, before[2]);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_EQ(doc->pageTabs, 1);
    EXPECT_FALSE(ServiceLog().Calls("DocRebuildPageTabs").empty());
}

TEST_F(DocPageList, ConfirmedRemovalDestroysTheRemovedPagesOnce) {
    DocRecord* doc = open(3);
    SketchRecord* gone = DocSketchAt(doc, 1);
    ASSERT_TRUE(DocPageListSnapshot());
    ASSERT_TRUE(DocPageDelete(1));
    EXPECT_EQ(doc->modified, 1);
    answer(1);
    DocPagesCommit(1);
    // ASan reports a double free or a use of the destroyed page; LSan a page never destroyed.
    EXPECT_EQ(pages(doc).size(), 2u);
    // Only the addresses are compared; gone may already be destroyed and must not be dereferenced.
    for (SketchRecord* p : pages(doc)) EXPECT_NE(p, gone);
}

TEST_F(DocPageList, DeletingTheFrontPageChoosesItsNeighbour) {
    // newFront is an index into the list after the deletion. The following page moves up and
    // becomes front (3 pages, delete 1: index 1 is the old page 2); when the last page goes, the
    // one before it takes over (3 pages, delete 2: index 1).
    const struct {
        int pages, front, deleted, newFront;
    } cases[] = {{3, 2, 2, 1}, {3, 0, 0, 0}, {3, 1, 1, 1}, {2, 1, 1, 0}};
    for (auto c : cases) {
        DocRecord* doc = open(c.pages);
        std::vector<SketchRecord*> before = pages(doc);
        DocSetFrontSketch(doc, c.front);
        SketchSetCurrent(before[size_t(c.front)], nullptr);
        ASSERT_TRUE(DocPageDelete(c.deleted));
        // The same removal on the expected list, so that newFront indexes both lists alike.
        before.erase(before.begin() + c.deleted);
        EXPECT_EQ(doc->frontPage, before[size_t(c.newFront)]) << c.pages << " " << c.deleted;
        EXPECT_EQ(CurrentSketch, doc->frontPage);
    }
}

TEST_F(DocPageList, TitlesOfTheirOwnAndPageNumbers) {
    DocRecord* doc = open(3);
    const std::u16string long81(81, u'x');
    // 79 units plus a surrogate pair make 81. A plain cut at 80 would keep half of the pair, so
    // the whole pair has to go and 79 units remain.
    const std::u16string pairAtCut = std::u16string(79, u'y') + u"\U0001F600";
    // The cases run in order on the page at index 2 and each starts from the title the previous
    // one left. "Zadatak" is therefore set a second time, to give the empty text a title to
    // remove.
    const struct {
        const char16_t* text;
        std::u16string shown;
        bool own;
    } cases[] = {
        {u"Zadatak", u"Zadatak", true},
        {u"3", u"3", false},  // its own number: no title
        {u"Zadatak", u"Zadatak", true},
        {u"", u"3", false},
        {long81.c_str(), std::u16string(80, u'x'), true},
        {pairAtCut.c_str(), std::u16string(79, u'y'), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocPageSetTitle(doc, 2, c.text), 0);
        char16_t buffer[kDocPageTitleUnits];
        EXPECT_EQ(DocPageGetTitle(buffer, 2, doc) == 1, c.own)
            << std::string(c.shown.begin(), c.shown.end());
        EXPECT_EQ(std::u16string(buffer), c.shown);
    }
    // Setting the same title again changes nothing.
    doc->modified = 0;
    ServiceLog().Clear();
    // The text passed has 81 units but the stored title 79, so the match with the old title must
    // be made on the shortened text.
    EXPECT_EQ(DocPageSetTitle(doc, 2, pairAtCut.c_str()), 0);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_TRUE(ServiceLog().Calls("DocRebuildPageTabs").empty());
    EXPECT_EQ(titleOf(doc, 0), u"1");
}

TEST_F(DocPageList, MovingShiftsTheOthersAndRebuildsTheTabs) {
    DocRecord* doc = open(4);
    const std::vector<SketchRecord*> p = pages(doc);
    // The target index counts in the list without the moved page: p0 taken out leaves p1, p2, p3,
    // and inserting at 2 gives p1, p2, p0, p3.
    DocPageMove(0, 2);
    EXPECT_EQ(pages(doc), (std::vector<SketchRecord*>{p[1], p[2], p[0], p[3]}));
    DocPageMove(3, 0);
    EXPECT_EQ(pages(doc), (std::vector<SketchRecord*>{p[3], p[1], p[2], p[0]}));
    EXPECT_EQ(doc->modified, 1);
    // One rebuild for each move. The log runs from SetUp, so creating the four pages added none.
    EXPECT_EQ(ServiceLog().Calls("DocRebuildPageTabs").size(), 2u);
}

TEST_F(DocPageList, DuplicatesKeepTheirLinkTargetsAndAFailedCopyChangesNothing) {
    DocRecord* other = open(2);
    DocRecord* doc = open(2);
    SketchRecord* source = DocSketchAt(doc, 0);
    // A page-link button on the first page pointing to the second page.
    SketchSetCurrent(source, nullptr);
    GObj* link = BtnCreate(kBtnPageLink, nullptr, 0);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(BtnOf(link)->action, kBtnPageLink);
    // The link holds the target's sketch id, not a pointer or an index, which is why a copy within
    // the same document can keep the value and still find its page.
    BtnOf(link)->pageId = DocSketchAt(doc, 1)->sketchId;
    ASSERT_EQ(DocPageBrokenLinks(source, 0, doc), 0);
    doc->modified = 0;
    ASSERT_EQ(DocPageDuplicate(source, nullptr), 0);
    ASSERT_EQ(pages(doc).size(), 3u);
    SketchRecord* copy = DocSketchAt(doc, 2);
    EXPECT_EQ(copy->doc, doc);
    EXPECT_EQ(doc->modified, 1);
    GObj* copied = nullptr;
    // The object list may end in null or in kNoLink, so both stop the walk.
    for (GObj* o = copy->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->objClass == kClassButton) copied = o;
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(BtnOf(copied)->pageId, BtnOf(link)->pageId);
    EXPECT_EQ(DocPageBrokenLinks(copy, 0, doc), 0);
    // A page of another open document.
    ASSERT_EQ(DocPageDuplicate(DocSketchAt(other, 1), nullptr), 0);
    // The copy was added to the front document although its source belongs to the other one.
    EXPECT_EQ(pages(doc).size(), 4u);
    // Memory running out: the document stays as it was.
    const std::vector<SketchRecord*> before = pages(doc);
    {
        // The braces limit the failing allocator to this one call. Success returns 0, and running
        // out of memory shows as a code of 20 or more.
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        EXPECT_GE(DocPageDuplicate(source, nullptr), 20);
    }
    EXPECT_EQ(pages(doc), before);
    EXPECT_EQ(CurrentSketch, DocSketchAt(doc, 0));
}

TEST_F(DocPageList, MoreBrokenLinksThanBeforeAsk410AndCancelRollsBack) {
    DocRecord* doc = open(3);
    SketchRecord* first = DocSketchAt(doc, 0);
    SketchRecord* target = DocSketchAt(doc, 2);
    SketchSetCurrent(first, nullptr);
    GObj* link = BtnCreate(kBtnPageLink, nullptr, 0);
    ASSERT_NE(link, nullptr);
    BtnOf(link)->pageId = target->sketchId;
    // Hidden on purpose: the count below must include hidden buttons, and the selecting call has
    // something to reveal.
    GObjSetHidden(link, 1, 0);
    ASSERT_TRUE(DocPageListSnapshot());
    ASSERT_TRUE(DocPageDelete(2));
    // With 0 as second argument the links are only counted and the button stays hidden. The count
    // rose from 0 to 1 since the snapshot, which is what makes the commit ask 410.
    EXPECT_EQ(DocPageBrokenLinks(first, 0, doc), 1);
    // Selecting shows the hidden button and selects it.
    EXPECT_EQ(DocPageBrokenLinks(first, 1, doc), 1);
    EXPECT_EQ(link->hidden, 0);
    EXPECT_EQ(first->selection, link);
    answer(1);  // 411: remove the page
    answer(2);  // 410: but not with a broken link
    DocPagesCommit(1);
    EXPECT_EQ(boxes_, 2);
    EXPECT_EQ(pages(doc).size(), 3u) << "410 refused: the page came back";
    // The same record as before the deletion, so a removed page must stay alive until the commit
    // is settled.
    EXPECT_EQ(DocSketchAt(doc, 2), target);
}

// The script view's title requests: (name, or "null" for the tool's own, tool document).
std::vector<std::pair<std::u16string, SketchRecord*>> titleRequests;
// A null name is stored as the text "null", since a std::u16string cannot be built from a null
// pointer. The vector is global because the service is a plain function pointer.
void recordTitle(const char16_t* name, SketchRecord* toolDoc) {
    titleRequests.emplace_back(name ? name : u"null", toolDoc);
}

TEST_F(DocToolList, EditsThenOkGiveTheSnapshotsOrder) {
    ToolServicesGuard tools(InstalledServices<ToolServices, ToolServicesInstall>());
    tools.record().ScriptViewSetComment = recordTitle;
    // Tool lists of hand-made tool documents.
    DocRecord* doc = open(1);
    ToolDocList* list = ToolListCreate(5, doc);
    ASSERT_NE(list, nullptr);
    doc->lists[kDocToolDocs].items = list;
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        SketchRecord* tool = SketchCreate(nullptr);
        ASSERT_NE(tool, nullptr);
        ASSERT_EQ(SketchSetTitle(name, tool), 0);
        ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc, nullptr), 0);
    }
    // Read again after the inserts, as in every later place that follows an insert or a commit:
    // the list pointer held before may no longer be the document's.
    list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    auto names = [&] {
        std::vector<std::u16string> out;
        ToolDocList* l = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
        for (int i = 0; i < l->count; ++i) {
            char16_t n[kDocToolNameUnits];
            ToolDocsGetName(l, i, n, kDocToolNameUnits);
            out.push_back(n);
        }
        return out;
    };
    // Cancel runs first and must leave A, B, C untouched, so the OK pass starts from the same
    // three tools.
    for (int ok : {0, 1}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        const std::vector<std::u16string> before = names();
        doc->modified = 0;
        ASSERT_TRUE(DocToolListSnapshot());
        titleRequests.clear();
        // Taken before the reordering, while index 0 still means tool A in both orders.
        SketchRecord* renamed = ToolDocListEntries(list)[0].toolDoc;
        DocToolSetName(u"Novi", 0);
        // The script view shows the new name at once.
        ASSERT_EQ(titleRequests.size(), 1u);
        EXPECT_EQ(titleRequests[0], std::make_pair(std::u16string(u"Novi"), renamed));
        EXPECT_TRUE(ToolEntryTestFlags(list, 0, kDocToolRenamed));
        // Only the snapshot's order changes: B, C, Novi. Index 0 in the next call is therefore B,
        // whose entry in the document's own list is still number 1, and that is where the removed
        // flag is expected.
        DocToolReorder(0, 2);
        DocToolRemove(0);
        EXPECT_TRUE(ToolEntryTestFlags(list, before.size() > 1 ? 1 : 0, kDocToolRemoved));
        SketchRecord* added = SketchCreate(nullptr);
        ASSERT_EQ(SketchSetTitle(u"D", added), 0);
        ASSERT_EQ(DocInsertElement(kDocToolDocs, added, doc, nullptr), 0);
        list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
        // Takes no argument, so the new tool must already be in the document's list. The snapshot
        // then shows C, Novi, D, with removed B not counted, which puts D at index 2.
        ASSERT_TRUE(DocToolAppend());
        char16_t n[kDocToolNameUnits];
        EXPECT_EQ(DocToolGetName(2, n, kDocToolNameUnits), 1);
        EXPECT_EQ(std::u16string(n), u"D");
        EXPECT_EQ(DocToolGetName(2, nullptr, 0), 1);
        EXPECT_EQ(DocToolsCommit(ok), 1);
        list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
        EXPECT_EQ(DocToolListSnap, nullptr);
        if (ok) {
            // C, Novi, D: the snapshot's order applied to the list, with B gone.
            EXPECT_EQ(names(), (std::vector<std::u16string>{before[2], u"Novi", u"D"}));
            for (int i = 0; i < list->count; ++i)
                EXPECT_FALSE(
                    ToolEntryTestFlags(list, i, kDocToolRenamed | kDocToolRemoved | kDocToolAdded))
                    << i;
            // The three working flags are cleared by the commit, while the renamed tool at index 1
            // keeps a lasting mark of its change.
            EXPECT_TRUE(ToolEntryTestFlags(list, 1, kDocToolChanged));
            EXPECT_EQ(doc->modified, 1);
            // The appended tool shows its name; the commit renews the renamed one's.
            EXPECT_EQ(titleRequests, (std::vector<std::pair<std::u16string, SketchRecord*>>{
                                         {u"Novi", renamed}, {u"D", added}, {u"Novi", renamed}}));
        } else {
            EXPECT_EQ(names(), before);
            EXPECT_EQ(doc->modified, 0);
            // Cancel gives the renamed tool its own title back in the script view.
            EXPECT_EQ(titleRequests, (std::vector<std::pair<std::u16string, SketchRecord*>>{
                                         {u"Novi", renamed}, {u"D", added}, {u"null", renamed}}));
        }
    }
}

TEST_F(DocToolList, TheSnapshotReleasesATemplateInUse) {
    DocRecord* doc = open(1);
    ToolDocList* list = ToolListCreate(5, doc);
    doc->lists[kDocToolDocs].items = list;
    SketchRecord* tool = SketchCreate(nullptr);
    ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc, nullptr), 0);
    list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    ToolListEntry& entry = ToolDocListEntries(list)[0];
    // Stands in for a custom tool being picked: its use count is raised and the two globals point
    // to its entry. The snapshot has to undo both.
    ++entry.useCount;
    ToolCustomList = list;
    ToolCustomIndex = 0;
    ASSERT_TRUE(DocToolListSnapshot());
    EXPECT_EQ(ToolCustomList, nullptr);
    EXPECT_EQ(ToolDocListEntries(list)[0].useCount, 0);
    // Ends the edit by Cancel, which also returns 1; 0 is kept for a commit that failed.
    EXPECT_EQ(DocToolsCommit(0), 1);
}

TEST_F(DocToolList, ARenameFailingOnCommitReturnsFalseAndFreesTheSnapshot) {
    DocRecord* doc = open(1);
    ToolDocList* list = ToolListCreate(5, doc);
    doc->lists[kDocToolDocs].items = list;
    SketchRecord* tool = SketchCreate(nullptr);
    ASSERT_EQ(SketchSetTitle(u"A", tool), 0);
    ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc, nullptr), 0);
    ASSERT_TRUE(DocToolListSnapshot());
    // Done while memory is available, because the new name only waits in the snapshot. The tool
    // itself is renamed in the commit, where the allocation fails.
    DocToolSetName(u"Preimenovan", 0);
    int result = -1;
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        result = DocToolsCommit(1);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(DocToolListSnap, nullptr);  // LSan: the snapshot was freed
}

}  // namespace
