// Collection indexes: reading texts into records, resolving and classifying entries, opening
// them through the link dispatcher with their origin, and out-of-memory at every allocation.
#include "docfile/rdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/link.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"

namespace {

// Tests of the collection index reader, the entry functions built on it and two text helpers. Most
// tests turn an index text into a stream, have it read into a Collection, then check that record
// or pass entry numbers on to the resolving, classifying and opening calls. Links that get opened
// end in a recording function, which notes its arguments and answers with queued results. Those
// notes live in variables shared by the tests, so SetUp empties them and installs the recorder
// before each one. The last test repeats a single read with memory running out at a later point
// each time.
int recordOpen(const char16_t* name, const char16_t* link, int origin);

// Streams checked as in the stream tests; the shell records every call and UiOpenUrl its links.
class CollectionIndex : public StreamTest {
  protected:
    void SetUp() override;
    // Holds the shell's service record for the length of a test; SetUp reaches into it through
    // record() to replace UiOpenUrl.
    ShellServicesGuard shell{RecordingShellServices()};
};

// Makes UTF-16 text printable and comparable with the narrow literals in the tables. Null becomes
// "(null)", which keeps a field that was not given apart from an empty one. Each unit is encoded
// by itself, so the test texts keep to characters of a single unit: U+0160 gives 0xC0 | 5 and 0x80
// | 0x20, the bytes C5 A0.
std::string Utf8(const char16_t* s) {
    std::string out;
    if (!s) return "(null)";
    for (; *s; ++s) {
        char32_t c = *s;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "description" then, per entry, " | primary; secondary; file; url; kind".
std::string Describe(const Collection& c) {
    std::string out = Utf8(c.description);
    for (size_t i = 0; i < c.count; ++i) {
        const CollectionEntry& e = c.entries[i];
        out += " | " + Utf8(e.primary) + "; " + Utf8(e.secondary) + "; " + Utf8(e.fileName) + "; " +
               Utf8(e.url) + "; " + std::to_string(e.kind);
    }
    return out;
}

// Returns the reader's own result code. The stream is released before the caller looks at the
// collection, so the checks also require that the collection does not depend on the open stream.
// The open is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
int ReadIndex(const std::string& text, const char16_t* location, Collection* c) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemoryCopy(uint32_t(text.size()), &h, text.data()), 0);
    int r = RdbReadCollection(c, h, location);
    StreamRelease(h);
    return r;
}

struct IndexCase {
    const char* text;
    int result;
    // A leading "|" stands for a collection whose description is the default one; the test puts
    // kPick in front before comparing.
    const char* collection;  // Describe's text when the result is 0
};

// The description expected when the index lists documents but gives no description of its own.
const char* const kPick = "Odaberite dokument za otvaranje:";

// Result 413 is for texts that end with neither a description nor an entry, 414 for a Document
// section without URL or a key given twice in one section. Section and key names are
// case-sensitive, so "url=" leaves a Document without its URL. A repeated CollectionInfo replaces
// the earlier one: a then b reads as b, and a then an empty section gives 413. An empty
// "Description=" still counts as given. In values, \n and \r both become CR LF, an unknown escape
// keeps its letter, and a lone backslash at the end is dropped.
const IndexCase kIndexCases[] = {
    {"[CollectionInfo]\nDescription=Moja zbirka\n", 0, "Moja zbirka"},
    {"[CollectionInfo]\n", 413, ""},
    {"", 413, ""},
    {"[CollectionInfo]\nDescription=\n", 0, ""},
    {"[Document]\nPrimaryDescription=\"Prvi\\tdokument\"\nURL=a.dvn\n", 0,
     "| Prvi\tdokument; (null); (null); a.dvn; 8"},
    {"[Document]\nPrimaryDescription=p\n", 414, ""},
    {"[Document]\nURL=a.dvn\nURL=b.dvn\n", 414, ""},
    {"[Document]\nPrimaryDescription=p\n[CollectionInfo]\nDescription=d\n", 414, ""},
    {"[Document]\nURL=a.dvn\n[Document]\n[Document]\nURL=c.dvn\n", 414, ""},
    {"[CollectionInfo]\nDescription=a\nDescription=b\n", 414, ""},
    {"\xEF\xBB\xBF[CollectionInfo]\r\nDescription=Zbirka\r\n", 0, "Zbirka"},
    {"[Document]\r\nURL=a.dvn\r\nFilename=A.dvn\r\n", 0, "| a.dvn; (null); A.dvn; a.dvn; 8"},
    {"[Document]\nURL=zadnji.dvn", 0, "| zadnji.dvn; (null); (null); zadnji.dvn; 8"},
    {"[Document]\nURL=x.rdb\nPrimaryDescription=\"\nSecondaryDescription=\"abc\n", 0,
     "| ; abc; (null); x.rdb; 9"},
    {"[CollectionInfo]\nDescription=\\a\\b\\f\\n\\r\\t\\v\\q\\\\\\\"\n", 0,
     "\a\b\f\r\n\r\n\t\vq\\\""},
    {"[CollectionInfo]\nDescription=abc\\\n", 0, "abc"},
    {"[CollectionInfo]\nDescription=\"r1\\nr2\"\n", 0, "r1\r\nr2"},
    {"[Other]\nURL=x\nDescription=y\n[CollectionInfo]\nDescription=z\n", 0, "z"},
    {"[collectioninfo]\nDescription=x\n", 413, ""},
    {"[CollectionInfo]\ndescription=x\n", 413, ""},
    {"[Document]\nurl=x.dvn\n", 414, ""},
    {"[ Document ]\nURL=x.dvn\n", 413, ""},
    {"[CollectionInfo]\nDescription=a\n[CollectionInfo]\nDescription=b\n", 0, "b"},
    {"[CollectionInfo]\nDescription=a\n[CollectionInfo]\n", 413, ""},
    {"  [CollectionInfo]  \n\n  Description  =  dva  razmaka  \nbez jednakosti\n=x\n", 0,
     "dva  razmaka"},
    {"[Document]\nURL=a=b.dvn\nPrimaryDescription=\xC5\xA0kola\n", 0,
     "| \xC5\xA0kola; (null); (null); a=b.dvn; 8"},
    {"[Document]\nURL=/a/b.dvn\n[Document]\nURL=http://drugi.example/c.rdb\n"
     "[Document]\nURL=x1:y\n[Document]\nURL=rdl://h/p\n",
     0,
     "| /a/b.dvn; (null); (null); /a/b.dvn; 8 | http://drugi.example/c.rdb; (null); (null); "
     "http://drugi.example/c.rdb; 9 | x1:y; (null); (null); x1:y; 1 | rdl://h/p; (null); "
     "(null); rdl://h/p; 8"},
};

TEST_F(CollectionIndex, IndexTextsReadIntoCollections) {
    for (const IndexCase& c : kIndexCases) {
        Collection col;
        // Filled with a nonzero pattern so that the null and zero checks after a failed read pass
        // only if the reader itself set those fields.
        std::memset(&col, 0x5A, sizeof col);
        int r = ReadIndex(c.text, u"http://host/zbirka/popis.rdb", &col);
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0) {
            std::string expected = c.collection;
            // rfind with position 0 is a prefix test. The parentheses build a std::string first;
            // kPick + " " alone would add two pointers and not compile.
            if (expected.rfind("|", 0) == 0) expected = kPick + (" " + expected);
            EXPECT_EQ(Describe(col), expected) << c.text;
            EXPECT_EQ(Utf8(col.baseFolder), "http://host/zbirka/");
            EXPECT_EQ(col.remote, 1);
        } else {
            EXPECT_EQ(col.entries, nullptr) << c.text;
            EXPECT_EQ(col.description, nullptr) << c.text;
            EXPECT_EQ(col.count, 0u) << c.text;
        }
        // Also runs after a failed read, so freeing has to accept the emptied collection that such
        // a read leaves.
        RdbFreeCollection(&col);
    }
}

// Checks the last of 200 entries, so earlier growth must have kept count and order. With no
// location there is no base folder, yet the collection still counts as remote.
TEST_F(CollectionIndex, ManyEntriesGrowTheArray) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "[Document]\nURL=d" + std::to_string(i) + ".dvn\n";
    Collection col;
    ASSERT_EQ(ReadIndex(text, nullptr, &col), 0);
    ASSERT_EQ(col.count, 200u);
    EXPECT_EQ(Utf8(col.entries[199].url), "d199.dvn");
    EXPECT_EQ(col.baseFolder, nullptr);
    EXPECT_EQ(col.remote, 1);
    RdbFreeCollection(&col);
}

TEST_F(CollectionIndex, EntriesResolveAgainstTheIndexFolder) {
    const struct {
        const char* url;
        const char* target;
        int kind;
        int icon;
    } cases[] = {
        {"/a/b.dvn", "http://host/zbirka/a/b.dvn", 8, 0},
        {"//a", "http://host/zbirka/a", 5, 1},
        {"a.rdb", "http://host/zbirka/a.rdb", 9, 2},
        {"x1:y", "x1:y", 1, 1},
        {"c+d.e-f:g", "c+d.e-f:g", 1, 1},
        {":nije", "http://host/zbirka/:nije", 5, 1},
        {"http://other/c.dvn", "http://other/c.dvn", 8, 0},
        {"rdb://h/popis", "rdb://h/popis", 9, 2},
        {"help://x.htm", "help://x.htm", 4, 1},
    };
    std::string text;
    for (const auto& c : cases) text += std::string("[Document]\nURL=") + c.url + "\n";
    Collection col;
    ASSERT_EQ(ReadIndex(text, u"http://host/zbirka/popis.rdb", &col), 0);
    ASSERT_EQ(col.count, std::size(cases));
    for (size_t i = 0; i < col.count; ++i) {
        char16_t* allocated = nullptr;
        const char16_t* target = RdbEntryResolve(i, &col, &allocated);
        EXPECT_EQ(Utf8(target), cases[i].target) << cases[i].url;
        // A new string is handed out exactly when the target is not the entry's own url, and the
        // caller must free it. For absolute URLs the result points into the collection, so it must
        // not be used after RdbFreeCollection.
        EXPECT_EQ(allocated != nullptr, target != col.entries[i].url) << cases[i].url;
        RtFree(allocated);
        // The kind asked for by index must agree with the one stored while reading.
        EXPECT_EQ(RdbEntryKind(&col, i), cases[i].kind) << cases[i].url;
        EXPECT_EQ(col.entries[i].kind, cases[i].kind) << cases[i].url;
        EXPECT_EQ(RdbEntryImageKind(&col, i), cases[i].icon) << cases[i].url;
    }
    RdbFreeCollection(&col);
}

TEST_F(CollectionIndex, RelativePartsAndUnescaping) {
    // Null means the URL is absolute; otherwise the result is the part after any leading slashes.
    // In "a/b:c" the slash comes before the colon, so the text is relative, and an empty text
    // gives an empty string, not null.
    EXPECT_EQ(RdbEntryRelative(u"x1:y"), nullptr);
    EXPECT_EQ(RdbEntryRelative(u"HTTP://h"), nullptr);
    EXPECT_EQ(std::u16string(RdbEntryRelative(u"///a/b")), u"a/b");
    EXPECT_EQ(std::u16string(RdbEntryRelative(u"a/b:c")), u"a/b:c");
    EXPECT_EQ(std::u16string(RdbEntryRelative(u"")), u"");
    char16_t text[] = u"\\x\\\\\\";
    IniUnescape(text);
    EXPECT_EQ(std::u16string(text), u"x\\");
    // Trimming takes spaces, tabs and line ends but leaves the no-break space, which belongs to
    // the value.
    char16_t padded[] = u" \t a\u00A0 \r\n";
    EXPECT_EQ(std::u16string(IniTrim(padded)), u"a\u00A0");
}

// At namespace scope because recordOpen is installed as a plain function and has no object to keep
// its notes in.
std::vector<std::u16string> openedLinks;
std::vector<std::u16string> openedNames;
std::vector<int> openedOrigins;
std::vector<int> openResults;  // returned in turn; 0 once used up
// Notes the call before choosing the result, so links whose opening is made to fail are listed
// too. A null name is allowed and noted as "(null)"; the link must not be null.
int recordOpen(const char16_t* name, const char16_t* link, int origin) {
    openedNames.emplace_back(name ? name : u"(null)");
    openedLinks.emplace_back(link);
    openedOrigins.push_back(origin);
    if (openResults.empty()) return 0;
    int r = openResults.front();
    openResults.erase(openResults.begin());
    return r;
}

void CollectionIndex::SetUp() {
    StreamTest::SetUp();
    ServiceLog().Clear();
    openedLinks.clear();
    openedNames.clear();
    openedOrigins.clear();
    openResults.clear();
    shell.record().UiOpenUrl = recordOpen;
}

// Entry numbers used by the tests below: 0 and 2 are collections, 1 and 3 are not, and only 0 and
// 1 have a file name.
const char* const kMixed =
    "[Document]\nURL=pod/zbirka.rdb\nFilename=Z\n"
    "[Document]\nURL=a.dvn\nFilename=A.dvn\n"
    "[Document]\nURL=rdb://h/druga\n"
    "[Document]\nURL=b.htm\n";

TEST_F(CollectionIndex, SelectionsOpenDocumentsBeforeCollections) {
    Collection col;
    ASSERT_EQ(ReadIndex(kMixed, u"http://127.0.0.1/a/popis.rdb", &col), 0);
    // Collections are skipped once anything else is selected, so {0, 1} opens only entry 1. One
    // collection alone opens, two open nothing, and {3, 1} opens in the order selected, not in
    // index order.
    const struct {
        std::vector<int> selected;
        bool openable;
        std::vector<std::u16string> opened;
    } cases[] = {
        {{0}, true, {u"http://127.0.0.1/a/pod/zbirka.rdb"}},
        {{0, 1}, true, {u"http://127.0.0.1/a/a.dvn"}},
        {{0, 2}, false, {}},
        {{3, 1}, true, {u"http://127.0.0.1/a/b.htm", u"http://127.0.0.1/a/a.dvn"}},
        {{}, false, {}},
    };
    for (const auto& c : cases) {
        openedLinks.clear();
        EXPECT_EQ(RdbSelectionOpenable(c.selected.data(), &col, int(c.selected.size())),
                  c.openable);
        // The result is 1 even when nothing was opened, since it reports only that no opening
        // failed.
        EXPECT_EQ(RdbOpenEntries(&col, c.selected.data(), int(c.selected.size())), 1);
        EXPECT_EQ(openedLinks, c.opened);
    }
    // The names of all the cases above have piled up by now; clearing leaves just the next call's.
    openedNames.clear();
    EXPECT_EQ(RdbOpenEntry(&col, 1), 0);
    EXPECT_EQ(openedNames, std::vector<std::u16string>{u"A.dvn"});
    RdbFreeCollection(&col);
}

TEST_F(CollectionIndex, FailuresShowAlertsExceptCancelling) {
    Collection col;
    ASSERT_EQ(ReadIndex(kMixed, u"http://127.0.0.1/a/popis.rdb", &col), 0);
    const int selected[] = {1, 3};
    // Codes 12 and 105 raise no dialog and leave the overall result at 1. The other nonzero codes
    // each raise one dialog and turn it to 0, so {404, 100} expects two.
    const struct {
        std::vector<int> results;
        int all;
        size_t dialogs;
    } cases[] = {
        {{0, 0}, 1, 0}, {{12, 0}, 1, 0}, {{105, 0}, 1, 0}, {{408, 0}, 0, 1}, {{404, 100}, 0, 2},
    };
    for (const auto& c : cases) {
        ServiceLog().Clear();
        openResults = c.results;
        openedLinks.clear();
        EXPECT_EQ(RdbOpenEntries(&col, selected, 2), c.all);
        // A failed first entry must not keep the second from being opened.
        EXPECT_EQ(openedLinks.size(), 2u);
        EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), c.dialogs);
    }
    RdbFreeCollection(&col);
}

TEST_F(CollectionIndex, TheDispatcherLearnsWhereTheIndexCameFrom) {
    // The origin follows from the index location: a plain path or a file URL, whatever its letter
    // case, is local, and anything else is remote. An unknown location also counts as remote, and
    // its link is passed on unresolved.
    const struct {
        const char16_t* location;
        int origin;
        const char16_t* opened;
    } cases[] = {
        {u"http://127.0.0.1/a/popis.rdb", kLinkOriginRemote, u"http://127.0.0.1/a/a.dvn"},
        {u"/home/ana/zbirke/popis.rdb", kLinkOriginLocal, u"/home/ana/zbirke/a.dvn"},
        {u"FILE:///home/ana/popis.rdb", kLinkOriginLocal, u"FILE:///home/ana/a.dvn"},
        {u"rdb://h/popis.rdb", kLinkOriginRemote, u"rdb://h/a.dvn"},
        {nullptr, kLinkOriginRemote, u"a.dvn"},
    };
    for (const auto& c : cases) {
        Collection col;
        ASSERT_EQ(ReadIndex(kMixed, c.location, &col), 0);
        openedLinks.clear();
        openedOrigins.clear();
        EXPECT_EQ(RdbOpenEntry(&col, 1), 0);
        ASSERT_EQ(openedOrigins.size(), 1u);
        EXPECT_EQ(openedOrigins[0], c.origin) << Utf8(c.location);
        EXPECT_EQ(openedLinks[0], c.opened);
        RdbFreeCollection(&col);
    }
}

TEST_F(CollectionIndex, OutOfMemoryAtEachAllocationGives100AndLeaksNothing) {
    const std::string text =
        "[CollectionInfo]\nDescription=\"Zbirka\\t1\"\n[Document]\nURL=a.dvn\n"
        "PrimaryDescription=A\nSecondaryDescription=B\nFilename=F\n[Document]\nURL=/b.rdb\n";
    // Each round lets k allocations through before failing, so every allocation of the read gets
    // its turn as the first to fail.
    for (long k = 0;; ++k) {
        FailingAllocator fake;
        int r;
        {
            RawAllocatorGuard guard(fake.Record());
            StreamHandle h = 0;
            ASSERT_EQ(StreamOpenMemoryCopy(uint32_t(text.size()), &h, text.data()), 0);
            // Set only after the stream is open, so that the failures fall on the read and not on
            // the preparation.
            fake.FailFrom(k);
            Collection col;
            r = RdbReadCollection(&col, h, u"http://h/z/popis.rdb");
            if (r == 0) {
                EXPECT_EQ(col.count, 2u);
                RdbFreeCollection(&col);
            } else {
                // The collection is not freed on this path, so the reader must have given back
                // everything it had built before failing.
                EXPECT_EQ(col.entries, nullptr);
                EXPECT_EQ(col.description, nullptr);
            }
            StreamRelease(h);
            // Counted after the stream is released, because the stream's own blocks come from the
            // same allocator.
            EXPECT_EQ(fake.liveBlocks(), 0u) << "allocation " << k;
            // No failure means k has passed the last allocation of the read, so all of them have
            // been tried; this round must succeed and ends the loop.
            if (fake.failures() == 0) {
                EXPECT_EQ(r, 0);
                break;
            }
            EXPECT_EQ(r, 100) << "allocation " << k;
        }
        // Stops the test if the rounds never reach one without a failure.
        ASSERT_LT(k, 200);
    }
}

}  // namespace
