// Undo records: layout, names, commit and discarding, the callback entry, the saved mark and the
// menu groups of the history; and the action names of the Edit menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/genusname.h"
#include "geometry/genus.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tests/kernel/undo_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace gobjtest;
using namespace undotest;

// --- Layout ---

TEST(UndoRecord, ReadsBackWithSizesFromSizeof) {
    struct Case {
        const char* what;
        UndoDescriptor descriptor;
        std::vector<Entry> entries;
        int kind;         // as read back
        bool hiddenWord;  // as read back
        int nameIndex;    // as read back
        std::u16string name;
    };
    ScopedSketch s;
    GObj* p = Point();
    GObj* q = Point();
    // A name of two characters takes 6 bytes: the entries after it stand at 2-byte offsets.
    const std::vector<Case> cases = {
        {"plain", {1, 6, 0, nullptr}, {Objects(1, {p, q})}, 1, false, 6, u""},
        {"hidden word, no genus", {7, -2, 1, nullptr}, {Objects(7, {p})}, 7, true, 0xFFFE, u""},
        {"odd name",
         {5, -2, 0, u"ab"},
         {Objects(2, {q}), Objects(28, {p})},
         0,
         false,
         0xFFFE,
         u"ab"},
        {"no entries", {3, 9, 0, nullptr}, {}, 3, false, 9, u""},
        {"empty payload",
         {4, -2, 0, u"x"},
         {Entry{26, {}}, Objects(8, {q})},
         0,
         false,
         0xFFFE,
         u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UndoRecord* record = Build(c.entries, c.descriptor);
        ASSERT_NE(record, nullptr);
        UndoRecordView v = ReadUndoRecord(record);
        EXPECT_TRUE(v.headerOk);
        EXPECT_TRUE(v.ended);
        EXPECT_EQ(v.actionKind, c.kind);
        EXPECT_EQ(v.hiddenWord, c.hiddenWord);
        EXPECT_EQ(v.nameIndex, c.nameIndex);
        EXPECT_EQ(v.hasName, !c.name.empty());
        EXPECT_EQ(v.name, c.name);
        size_t expected = 4 + kUndoHeaderLength + 4;
        if (c.descriptor.name) expected += 4 + 2 * (c.name.size() + 1);
        ASSERT_EQ(v.entries.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(v.entries[i].type, c.entries[i].type);
            EXPECT_EQ(v.entries[i].payload, c.entries[i].payload);
            expected += 4 + c.entries[i].payload.size();
        }
        EXPECT_EQ(v.size, expected);
        UndoCommit(record, 0);
        EXPECT_EQ(UndoCheckHistory(), "");
    }
    EXPECT_EQ(UndoHistory().size(), cases.size());
}

TEST(UndoRecord, NameIndexFromTheSelection) {
    ScopedSketch s;
    GObj* p = Point();
    GObj* q = Point();
    GObj* circle = FreeOfClass(3, 22);
    struct Case {
        std::vector<GObj*> selected;
        int nameIndex;
    };
    const int pointCircle = GenusCommonAncestor(4, 22);
    const std::vector<Case> cases = {
        {{}, 0},                             // none: genus 1, singular
        {{p}, 4 * 2 - 2},                    // one point
        {{p, q}, 4 * 2 - 1},                 // several points: plural
        {{p, circle}, pointCircle * 2 - 1},  // their least common genus, plural
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.selected) SelAddObject(o);
        uint8_t* cursor = nullptr;
        UndoDescriptor d = {1, -1, 0, nullptr};
        UndoRecord* record = UndoBeginRecord(&d, 0, 0, &cursor);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(ReadUndoRecord(record).nameIndex, c.nameIndex) << c.selected.size();
        KernelFree(record);
    }
}

TEST(UndoRecord, PayloadAboveTwentyFourBitsIsRefused) {
    ScopedSketch s;
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    uint8_t* cursor = nullptr;
    UndoDescriptor d = {1, -2, 0, nullptr};
    EXPECT_EQ(UndoBeginRecord(&d, 1, size_t(kUndoMaxPayload) + 1, &cursor), nullptr);
    EXPECT_EQ(fake.requests(), 0);  // refused before any allocation, not as a failed one
    UndoRecord* largest = UndoBeginRecord(&d, 1, kUndoMaxPayload, &cursor);
    ASSERT_NE(largest, nullptr);
    KernelFree(largest);
    // A name longer than an entry can hold is refused the same way.
    std::u16string longName(kUndoMaxPayload / 2 + 1, u'a');
    UndoDescriptor named = {0, -2, 0, longName.c_str()};
    const long before = fake.requests();
    EXPECT_EQ(UndoBeginRecord(&named, 0, 0, &cursor), nullptr);
    EXPECT_EQ(fake.requests(), before);
    // The records that fail hand 100 to their callers.
    EXPECT_EQ(UndoRecordObjectList(&d, nullptr, 0), 0);
    fake.FailAlways();
    EXPECT_EQ(UndoRecordObjectList(&d, nullptr, 0), 100);
    KernelReservesAlloc();
}

// --- Commit and discarding ---

TEST(UndoRecord, CommitAfterTwoUndosDiscardsBoth) {
    DestroyCounter destroyed;
    ScopedSketch s;
    uint16_t status;
    GObj* p = Make(0, {}, 0, 0, 1, &status);  // record 1 creates p
    GObj* q = Make(0, {}, 0, 0, 1, &status);  // record 2 creates q
    GObj* x = Point();
    GObj* first = nullptr;
    GObj* last = nullptr;
    ASSERT_EQ(UndoCollectForDelete(x, &first, &last), 0);
    UndoDescriptor del = {kUndoActionDelete, -1, 0, nullptr};
    ASSERT_EQ(UndoRecordObjectList(&del, first, 0), 0);  // record 3 deletes x
    for (GObj* o : {p, q, x}) destroyed.Watch(o);
    std::vector<UndoRecord*> records = UndoHistory();
    ASSERT_EQ(records.size(), 3u);

    ASSERT_EQ(UndoStep(1), 0);  // x comes back
    ASSERT_EQ(UndoStep(1), 0);  // q leaves
    EXPECT_TRUE(GObjIsListed(x));
    EXPECT_FALSE(GObjIsListed(q));
    EXPECT_EQ(UndoCheckHistory(), "");

    GObj* r = Make(0, {}, 0, 0, 1, &status);  // committing discards both undone records
    EXPECT_EQ(destroyed.Count(q), 1);         // created by a discarded record: destroyed
    EXPECT_EQ(destroyed.Count(x), 0);         // deleted by one, but back in the sketch: it stays
    EXPECT_EQ(destroyed.Count(p), 0);
    EXPECT_TRUE(GObjIsListed(x));
    EXPECT_EQ(s->redoTop, nullptr);
    std::vector<UndoRecord*> now = UndoHistory();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], records[0]);
    EXPECT_EQ(ReadUndoRecord(now[1]).entries[0].objects, std::vector<GObj*>{r});
    EXPECT_EQ(UndoCheckHistory(), "");
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// Records whose entries' discard actions show: which objects are destroyed and which lists freed
// on the side the record is freed from.
TEST(UndoRecord, DiscardActionOfEachTypeOnEachSide) {
    struct Recorded {
        int type;
        int redoSide;
    };
    static std::vector<Recorded> discards;
    UndoEntryHandlers fake = {
        .apply = [](int, int, uint8_t*, uint32_t) { return 0; },
        .discard =
            [](int type, int redoSide, uint8_t*, uint32_t) {
                discards.push_back({type, redoSide});
            },
    };
    const UndoEntryHandlers* previous = UndoEntryHandlersInstall(&fake);
    for (int redoSide : {0, 1}) {
        SCOPED_TRACE(redoSide);
        discards.clear();
        DestroyCounter destroyed;
        ScopedSketch s;
        GObj* base = Point();
        // Type 1 over an object created, type 2 over one deleted (detached now).
        GObj* created = Child({base});
        GObj* deleted = Child({base});
        UndoDetachObject(deleted, 1);
        // Types 3 and 5 over detached objects a merge or split keeps.
        GObj* source = Point();
        GObj* copy = Point();
        UndoDetachObject(source, 1);
        UndoDetachObject(copy, 2);
        for (GObj* o : {created, deleted, source, copy}) destroyed.Watch(o);
        // Types 6 and 25 over lists of the arena.
        const uint32_t wordsBefore = ArenaUsedWords();
        ArenaList a = Parents({base}), b = Parents({base}), c = Parents({base});
        Entry six = Objects(6, {base, nullptr, nullptr, nullptr, nullptr});
        StoreU32(six.payload.data() + 12, a);
        StoreU32(six.payload.data() + 16, b);
        Entry twentyFive = Objects(25, {base, nullptr});
        StoreU32(twentyFive.payload.data() + 4, c);
        CallbackLog log;
        Entry three = Objects(3, {source, base, nullptr});
        Entry five = Objects(5, {base, nullptr, nullptr, nullptr, nullptr, base, copy});
        std::vector<Entry> entries = {Objects(1, {created}),
                                      Objects(2, {deleted}),
                                      three,
                                      five,
                                      six,
                                      twentyFive,
                                      Callback(&log, LogCallback),
                                      Entry{14, {}},
                                      Entry{15, {}},
                                      Entry{19, {}},
                                      Entry{9, {}}};
        ASSERT_EQ(Commit(entries), 0);
        const size_t recordSize = ReadUndoRecord(s->undoTop).size;
        size_t freed = 0;
        if (redoSide) {
            // Moved to the redo side by hand, its objects standing as an undo leaves them (the
            // created one out, the deleted one and the merge's source back); the entries are
            // made up, so applying them is not the point here.
            UndoDetachObject(created, 1);
            ASSERT_EQ(UndoReattachObject(deleted), 0);
            ASSERT_EQ(UndoReattachObject(source), 0);
            UndoAfterStep(1);
            EXPECT_FALSE(GObjIsListed(created));
            EXPECT_TRUE(GObjIsListed(deleted));
            UndoClearRedo(s.get(), &freed);
        } else {
            freed = UndoClearAll(s.get());
        }
        EXPECT_EQ(freed, recordSize);
        EXPECT_EQ(UndoAllRecords().size(), 0u);
        EXPECT_EQ(destroyed.Count(created), redoSide ? 1 : 0);
        EXPECT_EQ(destroyed.Count(deleted), redoSide ? 0 : 1);
        EXPECT_EQ(destroyed.Count(source), redoSide ? 0 : 1);
        EXPECT_EQ(destroyed.Count(copy), redoSide ? 1 : 0);
        EXPECT_EQ(log.phases, (redoSide ? std::vector<int>{0} : std::vector<int>{1}));
        // Type 25's list goes on either side, type 6's on the undo side only; the destroyed
        // object (created or deleted, a child of base) takes its parents list with it.
        EXPECT_EQ(ArenaUsedWords(), wordsBefore - 3 + (redoSide ? 2 * 3 : 0));
        std::vector<std::pair<int, int>> seen;
        for (const Recorded& r : discards) seen.push_back({r.type, r.redoSide});
        EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                            {14, redoSide}, {15, redoSide}, {19, redoSide}, {9, redoSide}}));
        if (redoSide) {
            ArenaFree(&a);
            ArenaFree(&b);
        } else {
            // The split's copy, detached by hand above, stands in the sketch as a split leaves
            // it; the sketch's end then takes it (else it is nobody's).
            EXPECT_EQ(UndoReattachObject(copy), 0);
        }
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
    UndoEntryHandlersInstall(previous);
}

TEST(UndoRecord, RegisteredActionSeesEachPhaseAndOneDiscard) {
    struct Case {
        const char* what;
        int performNow;
        std::vector<int> steps;  // 1 undo, 0 redo
        bool clearRedo;          // discard through a new record instead of clearing everything
        std::vector<int> phases;
    };
    const std::vector<Case> cases = {
        {"kept, cleared", 0, {}, false, {1}},
        {"undone, redone, cleared", 0, {1, 0}, false, {2, 3, 1}},
        {"undone, then discarded by a commit", 0, {1}, true, {2, 0}},
        {"performed at once", 1, {}, false, {3, 1}},
        {"performed, undone, cleared", 1, {1}, false, {3, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSketch s;
        CallbackLog log;
        EXPECT_EQ(UndoRegisterAction(LogCallback, c.performNow, &log), 1);
        UndoRecordView v = ReadUndoRecord(s->undoTop ? s->undoTop : s->redoTop);
        EXPECT_EQ(v.actionKind, 0);
        EXPECT_EQ(v.nameIndex, 0xFFFE);
        ASSERT_EQ(v.entries.size(), 1u);
        EXPECT_EQ(v.entries[0].type, kUndoCallback);
        EXPECT_EQ(v.entries[0].payload.size(), 2 * sizeof(void*));
        for (int undo : c.steps) EXPECT_EQ(UndoStep(undo), 0);
        CallbackLog other;
        if (c.clearRedo) UndoRegisterAction(LogCallback, 0, &other);
        UndoClearAll(s.get());
        EXPECT_EQ(log.phases, c.phases);
    }
}

TEST(UndoRecord, RegisteredActionWithoutMemoryDiscardsAtOnce) {
    for (int performNow : {0, 1}) {
        ScopedSketch s;
        CallbackLog log;
        {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailAlways();
            EXPECT_EQ(UndoRegisterAction(LogCallback, performNow, &log), 0);
        }
        KernelReservesAlloc();
        EXPECT_EQ(log.phases, std::vector<int>{performNow ? 0 : 1});
        EXPECT_TRUE(UndoAllRecords().empty());
    }
}

TEST(UndoRecord, SavedBytesBlock) {
    static std::vector<std::pair<int, int>> restored;  // {first saved byte, isUndo}
    restored.clear();
    ScopedSketch s;
    auto* blob = static_cast<UndoBlob*>(RtAlloc(sizeof(UndoBlob) + 3));
    blob->restore = [](uint8_t* bytes, int isUndo) { restored.push_back({bytes[0], isUndo}); };
    blob->actionKind = 29;
    blob->size = 3;
    UndoBlobBytes(blob)[0] = 7;
    ASSERT_EQ(UndoRegisterAction(UndoBlobCallback, 0, blob), 1);
    char16_t text[256] = u"^A";
    UndoActionName(text, kUndoCommandItem);
    EXPECT_EQ(std::u16string(text), u"Poravnajte");  // group 8 item 29
    ASSERT_EQ(UndoStep(1), 0);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(restored, (std::vector<std::pair<int, int>>{{7, 1}, {7, 0}}));
    UndoClearAll(s.get());  // frees the block (the leak check would see it otherwise)
}

// Save after two records, undo one, do something new: the saved record is freed, and no record
// made later (at whatever address) may read as the saved state.
TEST(UndoRecord, SavedMarkOutlivesItsRecord) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* page = nullptr;
    ASSERT_EQ(DocAddNewSketch(1, doc, &page, nullptr, 0), 0);
    SketchRecord* previous;
    SketchSetCurrent(page, &previous);
    CallbackLog log;
    UndoRegisterAction(LogCallback, 0, &log);
    UndoRegisterAction(LogCallback, 0, &log);
    page->savedMark = page->undoTop;  // saved here
    EXPECT_EQ(DocHasUnsavedChanges(doc), 0);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(DocHasUnsavedChanges(doc), 1);
    UndoRegisterAction(LogCallback, 0, &log);  // frees the saved record
    EXPECT_EQ(page->savedMark, kUndoSavedGone);
    for (int i = 0; i < 50; ++i) {
        UndoRegisterAction(LogCallback, 0, &log);
        EXPECT_NE(page->undoTop, page->savedMark);
        EXPECT_EQ(DocHasUnsavedChanges(doc), 1);
    }
    // A sketch at its saved state stays saved when its history is cleared.
    page->savedMark = page->undoTop;
    UndoClearAll(page);
    EXPECT_EQ(DocHasUnsavedChanges(doc), 0);
    SketchSetCurrent(previous, nullptr);
    DocFree(doc);
}

// Joined records are one step: undo and redo run every entry, each discarded once; the saved
// state inside them is gone, at their end it is the joined record; one record or none is left.
TEST(UndoRecord, JoinedRecordsAreOneStep) {
    ScopedSketch s;
    CallbackLog before, a, b;
    UndoRegisterAction(LogCallback, 0, &before);
    UndoRecord* kept = s->undoTop;
    UndoRegisterAction(LogCallback, 0, &a);
    UndoRecord* first = s->undoTop;
    UndoRegisterAction(LogCallback, 0, &b);
    s->savedMark = s->undoTop;
    const UndoDescriptor d = {kUndoActionChange, UndoGenusNameIndex(4, 1), 0, nullptr};
    ASSERT_EQ(UndoJoinRecords(first, &d), 0);
    EXPECT_EQ(UndoCheckHistory(), "");
    ASSERT_EQ(UndoHistory().size(), 2u);
    EXPECT_EQ(UndoHistory()[0], kept);
    EXPECT_EQ(s->savedMark, s->undoTop);
    const UndoRecordView v = ReadUndoRecord(s->undoTop);
    EXPECT_EQ(v.actionKind, kUndoActionChange);
    // The two records' entries, a step mark between them.
    ASSERT_EQ(v.entries.size(), 3u);
    EXPECT_EQ(v.entries[1].type, kUndoStepMark);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(UndoHistory().size(), 1u);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(a.phases, (std::vector<int>{2, 3}));
    EXPECT_EQ(b.phases, (std::vector<int>{2, 3}));
    EXPECT_TRUE(before.phases.empty());
    // Nothing to join: the record alone, or a null start.
    EXPECT_EQ(UndoJoinRecords(s->undoTop, &d), 0);
    EXPECT_EQ(UndoJoinRecords(nullptr, &d), 0);
    EXPECT_EQ(UndoHistory().size(), 2u);
    // A saved state inside the joined records is gone.
    UndoRegisterAction(LogCallback, 0, &a);
    UndoRecord* second = s->undoTop;
    s->savedMark = second;
    UndoRegisterAction(LogCallback, 0, &b);
    ASSERT_EQ(UndoJoinRecords(second, &d), 0);
    EXPECT_EQ(s->savedMark, kUndoSavedGone);
    UndoClearAll(s.get());
    EXPECT_EQ(a.phases.back(), 1);
    EXPECT_EQ(b.phases.back(), 1);
}

TEST(UndoRecord, MenuGroupsFourAndSix) {
    CallbackLog log;  // outlives the sketch, whose records call it as they go
    ScopedSketch s;
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    // Away from the front sketch: only the saved-state group.
    UndoRegisterAction(LogCallback, 0, &log);  // leaves the saved (empty) state
    EXPECT_EQ(MarkedGroups(), (std::multiset<int>{4}));
    SketchActivateFront();
    struct Step {
        const char* what;
        std::function<void()> run;
        std::multiset<int> groups;
    };
    const std::vector<Step> steps = {
        {"a second commit", [&] { UndoRegisterAction(LogCallback, 0, &log); }, {6}},
        {"undo, not reaching the saved state", [] { UndoStep(1); }, {6}},
        {"undo to the saved state", [] { UndoStep(1); }, {4, 6}},
        {"nothing to undo", [] { EXPECT_EQ(UndoStep(1), 101); }, {}},
        {"redo, leaving it", [] { UndoStep(0); }, {4, 6}},
        {"save, then a commit",
         [&] {
             s->savedMark = s->undoTop;
             UndoRegisterAction(LogCallback, 0, &log);
         },
         {4, 6}},
        {"perform at once", [&] { UndoRegisterAction(LogCallback, 1, &log); }, {6, 6}},
    };
    for (const Step& step : steps) {
        ServiceLog().Clear();
        step.run();
        EXPECT_EQ(MarkedGroups(), step.groups) << step.what;
    }
}

// --- Action names ---

std::u16string Group8(int item) {
    char16_t buf[256];
    StrGroupLoadW(8, item, buf, 256);
    return buf;
}

std::u16string Genus(int genus, int plural) {
    char16_t buf[256];
    GenusNameLoad(buf, genus, plural, 0);
    return buf;
}

std::u16string ActionName(const char16_t* templ, int item) {
    char16_t text[256];
    std::u16string t = templ;
    std::copy(t.begin(), t.end(), text);
    text[t.size()] = 0;
    UndoActionName(text, item);
    return text;
}

TEST(UndoActionName, FromKindWordNameAndCallback) {
    GenusNameTableInit();
    ScopedSketch s;
    static CallbackLog named;
    named.name = PlaceholderArg::GroupItem(8, 21);
    struct Case {
        const char* what;
        UndoDescriptor descriptor;
        bool callback;
        std::u16string a, b, c;  // the three arguments as the sentence shows them
    };
    // Inside the sentence the action's name and the word of item 0 start in lower case; the
    // genus name follows the action in the genitive, after a verb in the accusative.
    const std::vector<Case> cases = {
        {"construction of points",
         {1, 4 * 2 - 1, 0, nullptr},
         false,
         u"konstrukciju",
         u"",
         Genus(4, 1)},
        {"one circle", {1, 22 * 2 - 2, 0, nullptr}, false, u"konstrukciju", u"", Genus(22, 0)},
        {"hidden word", {7, 4 * 2 - 2, 1, nullptr}, false, u"sakrijte", u"sakriveno", u"točke"},
        {"no genus", {33, -2, 0, nullptr}, false, u"promijeni oznaku funkcije", u"", u""},
        {"name entry", {5, 6, 1, u"Moje ime"}, false, u"Moje ime", u"", u""},
        {"callback entry", {0, -2, 0, nullptr}, true, u"animirajte", u"", u""},
        {"neither", {0, -2, 0, nullptr}, false, u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries;
        if (c.callback) entries.push_back(Callback(&named, LogCallback));
        Commit(entries, 0, c.descriptor);
        EXPECT_EQ(ActionName(u"Poništite ^A^B|b ^C", kUndoCommandItem),
                  u"Poništite " + c.a + c.b + u" " + c.c);
        // The redo item reads the redo side: nothing there, the template stays.
        EXPECT_EQ(ActionName(u"Ponovite ^A^B|b ^C", 69), u"Ponovite ^A^B|b ^C");
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(ActionName(u"Ponovite ^A^B|b ^C", 69), u"Ponovite " + c.a + c.b + u" " + c.c);
        ASSERT_EQ(UndoStep(0), 0);
    }
    EXPECT_EQ(Group8(1), u"Konstrukciju");
}

TEST(UndoActionName, CutAtTwoHundredFiftyFiveCharacters) {
    ScopedSketch s;
    std::u16string longName(300, u'x');
    Commit({}, 0, {0, -2, 0, longName.c_str()});
    const std::u16string text = ActionName(u"Poništite ^A^B|b ^C", kUndoCommandItem);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text, (u"Poništite " + longName).substr(0, 255));
}

TEST(UndoActionName, WithoutARecordTheTemplateStays) {
    ScopedSketch s;
    EXPECT_EQ(ActionName(u"Poništite ^A^B|b ^C", kUndoCommandItem), u"Poništite ^A^B|b ^C");
}

}  // namespace

// An undone deletion puts each object back where it stood, whatever order the deletion took them
// in; a redo takes them out again and a second undo gives the order back once more.
TEST(UndoRecord, UndoneDeletionPutsEachObjectBackWhereItStood) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* d = Point();
    GObj* e = Point();
    const std::vector<const GObj*> order = TakeSketchSnapshot().order;
    ASSERT_EQ(order, (std::vector<const GObj*>{a, b, c, d, e}));
    // Taken out of the list's order: the last, the second, the first.
    for (GObj* o : {e, b, a}) UndoDetachObject(o, 1);  // marked deleted
    ASSERT_EQ(Commit({Objects(2, {e, b, a})}), 0);
    ASSERT_EQ(TakeSketchSnapshot().order, (std::vector<const GObj*>{c, d}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(TakeSketchSnapshot().order, order);
        EXPECT_EQ(SketchCheckInvariants(), "");
        ASSERT_EQ(UndoStep(0), 0);
        EXPECT_EQ(TakeSketchSnapshot().order, (std::vector<const GObj*>{c, d}));
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}
