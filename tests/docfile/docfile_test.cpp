// The document file: its beginnings, whole documents saved and read back, damaged and newer
// elements, and saving and opening through files.
#include "tests/docfile/docfile_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shellsvc.h"
#include "docfile/docentry.h"
#include "docfile/docio.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "kernel/codepage.h"
#include "kernel/loadstore.h"
#include "kernel/recompute.h"
#include "kernel/strgroup.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/file_fault.h"
#include "tests/support/sketch_dump.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

using doctest::AddPage;
using doctest::DocJoin;
using doctest::DocRecords;
using doctest::HeaderWord;
using doctest::InSketch;
using doctest::Open;
using doctest::Opened;
using doctest::Save;
using doctest::ScopedDoc;
using doctest::WithHeaderWord;
using geomtest::Build;
using geomtest::FreePoint;
using sketchtest::ObjectLines;
using sketchtest::Record;

class DocFileTest : public StreamTest {
  protected:
    // Menu updates a test left pending are flushed before the base class checks and cleans up, so
    // they do not reach the next test.
    void TearDown() override {
        MenuFlushUpdates();
        StreamTest::TearDown();
    }
};
using DocFileBeginnings = DocFileTest;
using DocFileRoundTrip = DocFileTest;
using DocFileSaveOpen = DocFileTest;

// Needs a current sketch to build into, so it is called inside the callbacks of AddPage and
// InSketch.
void Segment(double x) {
    Build(kRowSegment, {FreePoint(x, 20), FreePoint(x + 30, 40)});
}

// Styles name a font of the table, as preferences do.
void FontOne(SketchRecord* page) {
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
}

void AddTool(DocRecord* doc, double x) {
    SketchRecord* tool = doctest::MakeTool(x);
    ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc, nullptr), 0);
}

// Gives null when the document has no tool list yet or i is past its end. The entry points into
// the list's own storage, so writing through it changes the document.
ToolListEntry* ToolAt(DocRecord* doc, int i) {
    auto* list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    return list && i < list->count ? &ToolDocListEntries(list)[i] : nullptr;
}
// The list block itself may be missing, and that counts as no tools.
int ToolCount(DocRecord* doc) {
    auto* list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    return list ? list->count : 0;
}

// A one-page document with a segment.
void OnePage(DocRecord* doc) {
    SketchRecord* page = AddPage(doc, [] { Segment(10); });
    FontOne(page);
    page->window = {0, 0, 640, 480};  // the document's size, as the view keeps it
    doc->windowWidth = 640;
    doc->windowHeight = 480;
}

// Text of string group 9, item n.
std::u16string Alert(int n) {
    char16_t buffer[256];
    StrGroupLoadW(9, n, buffer, 256);
    return buffer;
}

// --- Beginnings ---

Bytes Be(std::initializer_list<uint8_t> b) {
    return Bytes(b);
}

// Each row pairs a beginning with the code Open must give. Codes below 20 come with a document,
// those from 20 up with none, and the loop checks that split along with the exact code.
TEST_F(DocFileBeginnings, Table) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    ScopedDoc doc;
    OnePage(doc.get());
    int rc = -1;
    const Bytes t1 = Save(doc.get(), 1, &rc);  // a type-1 document: one page, no picture table
    ASSERT_EQ(rc, 0);
    const Bytes t2 = Save(doc.get(), 2, &rc);
    ASSERT_EQ(rc, 0);
    // Cuts the header record to n bytes or pads it with zeros. DocJoin then writes the record with
    // its new length, so the stream stays well formed and only the header size is unusual.
    auto headerLength = [&](size_t n) {
        auto records = DocRecords(t1);
        records[0].body.resize(n, 0);
        return DocJoin(records);
    };
    // The four bytes that start a current document. Alone they are recognised but lead nowhere,
    // hence 39 for a damaged document and not the 37 given to foreign data.
    const Bytes magic = {'D', 'V', 'N', '4'};
    const struct {
        const char* name;
        Bytes bytes;
        int rc;
        int copy;
        int pages;
    } cases[] = {
        {"type 2", t2, 0, 0, 1},
        {"type 1", t1, 0, 0, 1},
        {"magic alone", magic, 39, 0, 0},
        {"magic and part of the header", Concat({magic, Bytes{28, 0, 0, 0, 0x84}}), 39, 0, 0},
        {"901 for 900",
         [&] {
             auto r = DocRecords(t1);
             r[0].tag = 901;
             return DocJoin(r);
         }(),
         38, 0, 0},
        {"zip", Be({'P', 'K', 3, 4, 20, 0, 0, 0}), 37, 0, 0},
        {"version 9", Be({0, 0, 0, 0, 0, 9, 0, 0}), 41, 0, 0},
        {"version 13", Be({0, 0, 0, 0, 0, 13, 0, 0}), 38, 0, 0},
        // Older beginnings too short for their headers.
        {"version 10", Be({0, 0, 0, 0, 0, 10, 0, 0}), 38, 0, 0},
        {"version 12", Be({0, 0, 0, 0, 0, 12, 0, 0}), 38, 0, 0},
        {"older", Be({'D', 'V', 'N', 'k', 0, 0, 0, 0}), 38, 0, 0},
        {"older tool", Be({'D', 'V', 'N', 'c', 0, 0, 0, 0}), 38, 0, 0},
        {"empty", Bytes(), 37, 0, 0},
        {"one byte", Be({'D'}), 37, 0, 0},
        {"five bytes", Be({0, 0, 0, 0, 0}), 37, 0, 0},
        {"file kind 6", WithHeaderWord(t1, 0, 6), 4, 1, 1},
        {"file kind 1", WithHeaderWord(t1, 0, 1), 7, 1, 1},
        {"page kind 6", WithHeaderWord(t1, 7, 6), 38, 0, 0},
        // The short header lost its encoding word, and the creator record names none: 9 too.
        {"header of 20 bytes", headerLength(20), 10, 1, 1},
        {"header of 32 bytes", headerLength(32), 4, 1, 1},
    };
    for (const auto& c : cases) {
        Opened o;
        Open(c.bytes, &o);
        EXPECT_EQ(o.rc, c.rc) << c.name;
        // The copy flag is compared only where a document came back.
        if (c.rc < 20) {
            EXPECT_EQ(o.copy, c.copy) << c.name;
        }
        EXPECT_EQ(o.doc ? o.doc->lists[kDocPages].count : 0, c.pages) << c.name;
        EXPECT_EQ(o.doc != nullptr, c.rc < 20) << c.name;
        if (o.doc) {
            // A document opened with any warning counts as modified, even though nobody has edited
            // it; only code 0 leaves it unmodified.
            EXPECT_EQ(o.doc->modified, c.rc ? 1 : 0) << c.name;
        }
    }
}

// Calls the header reader directly, because the codes 1 and 2 that mark an older document or a
// single older tool are not what Open finally reports. The last two rows differ in one byte: 0x3F
// passes the mask, 0x40 does not and the data is refused with 37.
TEST_F(DocFileBeginnings, OlderBeginningsReachTheOlderReader) {
    const struct {
        Bytes bytes;
        int rc;
        int encoding;
        int elements;
    } cases[] = {
        {Be({'D', 'V', 'N', 'k', 1, 2}), 1, 3, 1}, {Be({'D', 'V', 'N', 'c', 1, 2}), 2, 3, 1},
        {Be({0, 0, 0, 0, 0, 10}), 1, 2, 1},        {Be({0, 0, 0, 0, 0, 12}), 1, 2, 1},
        {Be({0, 0, 0x3F, 0, 0, 11}), 1, 2, 1},  // bits outside the mask
        {Be({0, 0, 0x40, 0, 0, 11}), 37, 0, 0},
    };
    for (const auto& c : cases) {
        ScopedDoc doc;
        StreamHandle h = OpenOver(c.bytes);
        int elements = -1, front = -1;
        DocFormatDescriptor desc = {};
        DocFileHeader header = {};
        // A refused beginning leaves the descriptor and element count without meaning, so they are
        // compared only for codes below 20.
        EXPECT_EQ(DocReadFileHeader(h, doc.get(), &elements, &desc, &front, &header), c.rc);
        if (c.rc < 20) {
            EXPECT_EQ(desc.encoding, c.encoding);
            EXPECT_EQ(elements, c.elements);
        }
        StreamRelease(h);
        // A single older tool adds nothing and fails.
        if (c.rc == 2) {
            // The header read has already moved the first stream on, so the whole read starts over
            // on a fresh one.
            StreamHandle again = OpenOver(c.bytes);
            int copy = 0;
            char16_t* message = nullptr;
            EXPECT_EQ(DocReadFile(again, doc.get(), &copy, &message, 0), 38);
            EXPECT_EQ(doc->lists[kDocPages].count, 0);
            EXPECT_EQ(ToolCount(doc.get()), 0);
            KernelFree(message);
            StreamRelease(again);
        }
    }
}

// Header words 9 and 10 are the window's width and height, word 11 the encoding. Sizes out of
// range are pulled to the limits without a warning: 10 becomes 50 and 65535 becomes 30000. An
// encoding of 200 is kept as a warning, 9, and the page is still read.
TEST_F(DocFileBeginnings, EncodingAndWindowHeld) {
    ScopedDoc doc;
    OnePage(doc.get());
    int rc = -1;
    const Bytes t1 = Save(doc.get(), 1, &rc);
    const struct {
        Bytes bytes;
        int rc;
        int width, height;
    } cases[] = {
        {WithHeaderWord(t1, 11, 200), 9, 640, 480},
        {WithHeaderWord(WithHeaderWord(t1, 9, 10), 10, 65535), 0, 50, 30000},
    };
    for (const auto& c : cases) {
        ScopedDoc back;
        StreamHandle h = OpenOver(c.bytes);
        int copy = 0;
        char16_t* message = nullptr;
        EXPECT_EQ(DocReadFile(h, back.get(), &copy, &message, 0), c.rc);
        EXPECT_EQ(back->windowWidth, c.width);
        EXPECT_EQ(back->windowHeight, c.height);
        EXPECT_EQ(back->lists[kDocPages].count, 1);
        KernelFree(message);
        StreamRelease(h);
    }
    // A 20-byte header ends before the encoding word, so the encoding reads as 0. A 32-byte one
    // still has it, and the extra bytes only produce the code 4.
    for (const auto& [length, expected] : {std::pair{20, 3}, std::pair{32, 4}}) {
        auto records = DocRecords(t1);
        records[0].body.resize(size_t(length), 0);
        ScopedDoc back;
        StreamHandle h = OpenOver(DocJoin(records));
        int elements = -1, front = -1;
        DocFormatDescriptor desc = {};
        DocFileHeader header = {};
        EXPECT_EQ(DocReadFileHeader(h, back.get(), &elements, &desc, &front, &header), expected);
        EXPECT_EQ(elements, 1);
        EXPECT_EQ(desc.encoding, length == 20 ? 0 : 3);
        StreamRelease(h);
    }
    Opened o;
    // The same bytes gave 9 from DocReadFile above; Open turns that into 10 and reports a copy.
    Open(WithHeaderWord(t1, 11, 200), &o);
    EXPECT_EQ(o.rc, 10);  // texts in an unknown encoding: opened as a copy
    EXPECT_EQ(o.copy, 1);
}

// --- Round trips ---

struct TwoPages {
    // The shared starting point of several tests: two pages with different objects, a title, page
    // tabs, a tool, a stored record, and the second page in front. Leaving values at their
    // defaults would let a lost field go unnoticed.
    ScopedDoc doc;
    TwoPages() {
        SketchRecord* a = AddPage(doc.get(), [] { Segment(10); });
        SketchRecord* b = AddPage(doc.get(), [] {
            // The midpoint depends on the segment, so the second page also checks that links
            // between objects survive.
            GObj* p = Build(kRowSegment, {FreePoint(0, 0), FreePoint(50, 10)});
            Build(kRowMidpoint, {p});
        });
        FontOne(a);
        FontOne(b);
        // Page windows and document window agree, as they do in OnePage, so that the dumps can
        // match after reading.
        a->window = b->window = {0, 0, 700, 500};
        // The letter U+010D is outside Windows-1252. The current form keeps it, while saving as
        // type 1 gives 11 until the title is changed.
        EXPECT_EQ(SketchSetTitle(u"Druga \u010d", b), 0);
        doc->windowWidth = 700;
        doc->windowHeight = 500;
        doc->pageTabs = 1;
        AddTool(doc.get(), 5);
        const uint8_t menu[] = {1, 2, 3, 4, 5};
        EXPECT_EQ(DocAddStoredRecord(doc.get(), menu, sizeof menu), 0);
        EXPECT_EQ(DocSetFrontSketch(doc.get(), 1), 0);
    }
};

TEST_F(DocFileRoundTrip, CurrentFormatKeepsEverything) {
    TwoPages d;
    int rc = -1;
    DocSaveMarks marks;
    // The marks record what was written: here two pages and one tool.
    const Bytes bytes = Save(d.doc.get(), 2, &rc, &marks);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(marks.pages.size(), 2u);
    EXPECT_EQ(marks.toolsWritten, 1);
    Opened o;
    Open(bytes, &o);
    ASSERT_EQ(o.rc, 0);
    ASSERT_NE(o.doc, nullptr);
    EXPECT_EQ(o.copy, 0);
    EXPECT_FALSE(o.hasMessage);
    // A document read back without warnings starts out with nothing to save.
    EXPECT_EQ(DocHasUnsavedChanges(o.doc), 0);
    ASSERT_EQ(o.doc->lists[kDocPages].count, 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(SketchDumpText(DocSketchAt(o.doc, i)),
                  SketchDumpText(DocSketchAt(d.doc.get(), i)))
            << i;
    EXPECT_EQ(DocFrontSketchIndex(o.doc), 1);
    EXPECT_EQ(o.doc->windowWidth, 700);
    EXPECT_EQ(o.doc->windowHeight, 500);
    EXPECT_EQ(o.doc->pageTabs, 1);
    ASSERT_EQ(ToolCount(o.doc), 1);
    SketchRecord* tool = ToolAt(o.doc, 0)->toolDoc;
    SketchRecord* original = ToolAt(d.doc.get(), 0)->toolDoc;
    // Clip data is computed where the tool is used.
    InSketch(tool, [&] {
        // Clearing toolIndex and recomputing brings the tool that was read into the same computed
        // state as the original, so that the object lines can be compared.
        for (GObj* obj = tool->firstObject; obj; obj = obj->listNext) obj->toolIndex = -1;
        SketchRecomputeAll(0);
    });
    // Only the object lines are compared for the tool, not the whole dump as for the pages.
    EXPECT_EQ(ObjectLines(SketchDumpText(tool)), ObjectLines(SketchDumpText(original)));
    EXPECT_EQ(tool->toolEntryCount, 2);
    ASSERT_NE(tool->toolData, nullptr);
    EXPECT_EQ(static_cast<SketchToolSteps*>(tool->toolData)->count, 3);
    ASSERT_EQ(o.doc->lists[kDocStoredRecords].count, 1);
    const auto& menu = static_cast<DocStoredRecord*>(o.doc->lists[kDocStoredRecords].items)[0];
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(menu.data), static_cast<uint8_t*>(menu.data) + menu.size),
              Bytes({1, 2, 3, 4, 5}));
    // Saved again, the same bytes.
    Bytes again = Save(o.doc, 2, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(again, bytes);
    // A tools-only read takes the tools alone.
    Opened tools;
    // The last argument asks for the tools alone. The pages in the same bytes are passed over and
    // this is still a clean read, code 0.
    Open(bytes, &tools, 1);
    EXPECT_EQ(tools.rc, 0);
    EXPECT_EQ(tools.doc->lists[kDocPages].count, 0);
    EXPECT_EQ(ToolCount(tools.doc), 1);
}

// The order matters: the first save needs the title with U+010D to get 11, and the title is then
// replaced so that the later type 1 save can give 0.
TEST_F(DocFileRoundTrip, OlderTypesOpenAsTheyShould) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    TwoPages d;
    int rc = -1;
    // The compatible form: the title's "č" has no Windows-1252 byte, so 11.
    Save(d.doc.get(), 1, &rc);
    EXPECT_EQ(rc, 11);
    EXPECT_EQ(SketchSetTitle(u"Druga", DocSketchAt(d.doc.get(), 1)), 0);
    // The previous version's form: always 8, read back as a modified copy with 7.
    const Bytes t0 = Save(d.doc.get(), 0, &rc);
    EXPECT_EQ(rc, 8);
    // Word 0 is the file kind. A type 0 document carries 1 there, the value that makes Open answer
    // 7 in the Table test.
    EXPECT_EQ(HeaderWord(t0, 0), 1);
    EXPECT_EQ(HeaderWord(t0, 2), 0);  // no tools in that form
    Opened o0;
    Open(t0, &o0);
    EXPECT_EQ(o0.rc, 7);
    EXPECT_EQ(o0.copy, 1);
    ASSERT_NE(o0.doc, nullptr);
    EXPECT_EQ(o0.doc->modified, 1);
    EXPECT_EQ(o0.doc->lists[kDocPages].count, 2);
    Opened o1;
    const Bytes t1b = Save(d.doc.get(), 1, &rc);
    EXPECT_EQ(rc, 0);
    Open(t1b, &o1);
    EXPECT_EQ(o1.rc, 0);
    EXPECT_EQ(o1.copy, 0);
    EXPECT_EQ(ToolCount(o1.doc), 1);
    EXPECT_EQ(o1.doc->lists[kDocStoredRecords].count, 0);  // menus only in the current form
}

// A record list with one more element spliced in before the end chunk, the header's element
// count raised by one.
Bytes WithElement(const Bytes& doc, const std::vector<Record>& element) {
    auto records = DocRecords(doc);
    // The last record is the end chunk, so inserting at end() - 1 puts the new element after the
    // existing ones and still inside the document.
    records.insert(records.end() - 1, element.begin(), element.end());
    Bytes out = DocJoin(records);
    // Word 12 holds the element count. Without raising it the reader would be told of one element
    // fewer than the stream holds.
    return WithHeaderWord(out, 12, uint16_t(HeaderWord(out, 12) + 1));
}

// Builds the entry record that opens an element by letting the program's own writer put it in a
// memory stream and taking the single record out again. The texts are stored in encoding 9.
Record EntryRecord(int kind, int written, int needed, int unknown, int tooNew, int newer,
                   const char16_t* t1) {
    const DocEntryRecord e = doctest::Entry(kind, written, needed, unknown, tooNew, newer, t1);
    StreamHandle h = 0;
    // Mode 1 with no initial data gives an empty memory stream to write to.
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_EQ(DocRecWriteString(&e, h, 9), 0);
    return sketchtest::Records(sketchtest::TakeBytes(h)).at(0);
}

// Index of the n-th record with a tag (from 0), or -1.
int IndexOf(const std::vector<Record>& records, uint32_t tag, int n = 0) {
    // The countdown n-- runs only when the tag matches, because && stops earlier otherwise. With n
    // = 1 the first match lowers n to 0 and the second one is returned.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].tag == tag && n-- == 0) return int(i);
    return -1;
}

// Each block starts from the same good one-page document, changes its record list in one way and
// joins it again, so the code seen can only come from that change.
TEST_F(DocFileRoundTrip, NewerAndDamagedElements) {
    ScopedDoc single;
    OnePage(single.get());
    int rc = -1;
    const Bytes one = Save(single.get(), 2, &rc);
    ASSERT_EQ(rc, 0);
    {
        // An element of a kind this version does not know: skipped, 14, its first message.
        Opened o;
        Open(WithElement(
                 one, {EntryRecord(6, 1, 1, 3, 3, 4, u"Nepoznato"), {1500, Bytes(10)}, {903, {}}}),
             &o);
        EXPECT_EQ(o.rc, 14);
        EXPECT_EQ(o.copy, 1);
        // The message the writer stored with the element reaches the user, which is how a newer
        // version explains what is left out.
        EXPECT_EQ(o.message, u"Nepoznato");
        EXPECT_EQ(o.doc->lists[kDocPages].count, 1);
        EXPECT_EQ(o.doc->modified, 1);
    }
    {
        // A page needing code 5 in a single-page document: refused with item 31.
        auto records = DocRecords(one);
        // The first entry record, n = 0, belongs to the picture table, so n = 1 is the page's.
        const int entry = IndexOf(records, 902, 1);
        ASSERT_GE(entry, 0);
        // An entry body starts with 16-bit little-endian fields: the kind at 0, the code it was
        // written with at 2 and the code needed to read it at 4.
        StoreLe(records[size_t(entry)].body.data() + 4, uint16_t(5), 2);
        Opened o;
        Open(DocJoin(records), &o);
        EXPECT_EQ(o.rc, 38);
        EXPECT_EQ(o.doc, nullptr);
        // With nothing else to open, skipping the page would leave an empty document, so the open
        // fails and shows the alert text.
        EXPECT_EQ(o.message, Alert(31));
        EXPECT_FALSE(Alert(31).empty());
    }
    {
        // No element at all, with a warning (a short header): refused.
        auto records = DocRecords(one);
        records[0].body.resize(20);
        // Zeroes bytes 2 to 9 of the header; the next line then drops what stood between header
        // and end chunk, leaving just those two records.
        std::fill(records[0].body.begin() + 2, records[0].body.begin() + 10, 0);
        records.erase(records.begin() + 1, records.end() - 1);
        Bytes b = DocJoin(records);
        Opened o;
        Open(b, &o);
        EXPECT_EQ(o.rc, 38);
    }
    {
        // The data ends inside the page, after some objects: damaged, the objects kept.
        auto records = DocRecords(one);
        const int obj = IndexOf(records, 2007, 1);
        ASSERT_GT(obj, 0);
        // Keeps everything up to and including the second 2007 record and nothing after it, so the
        // page has no element end and the document no end chunk.
        records.resize(size_t(obj) + 1);
        Opened o;
        Open(DocJoin(records), &o);
        // Code 2 is below 20: the page is handed over with what was read before the data ran out.
        EXPECT_EQ(o.rc, 2);
        ASSERT_NE(o.doc, nullptr);
        EXPECT_EQ(o.doc->lists[kDocPages].count, 1);
    }
    {
        // End of data inside the picture table is damage, not a bare 25.
        auto records = DocRecords(one);
        // The cut comes right after the first 1006 record. No page has been read by then, so
        // unlike the cut above there is nothing to keep and the answer is 39.
        records.resize(size_t(IndexOf(records, 1006)) + 1);
        Opened o;
        Open(DocJoin(records), &o);
        EXPECT_EQ(o.rc, 39);
    }
}

TEST_F(DocFileRoundTrip, ToolElements) {
    TwoPages d;
    int rc = -1;
    const Bytes bytes = Save(d.doc.get(), 2, &rc);
    ASSERT_EQ(rc, 0);
    auto records = DocRecords(bytes);
    // Counting from 0, entry 3 is the tool only while TwoPages holds exactly these elements. The
    // kind check two lines below, 2 for a tool, stops the test if that order changes.
    const int toolEntry = IndexOf(records, 902, 3);  // pictures, two pages, then the tool
    ASSERT_GE(toolEntry, 0);
    ASSERT_EQ(LoadLe(records[size_t(toolEntry)].body.data(), 2), 2u);
    {
        // Written with a record kind code below 4: skipped with 14, pages kept.
        auto r = records;
        // Lowers both the written and the needed code to 3, so the entry is consistent in itself
        // and is skipped for its age alone.
        StoreLe(r[size_t(toolEntry)].body.data() + 2, uint16_t(3), 2);
        StoreLe(r[size_t(toolEntry)].body.data() + 4, uint16_t(3), 2);
        Opened o;
        Open(DocJoin(r), &o);
        EXPECT_EQ(o.rc, 14);
        EXPECT_EQ(o.doc->lists[kDocPages].count, 2);
        EXPECT_EQ(ToolCount(o.doc), 0);
    }
    {
        // A tool element that ends early: the file is damaged; the tool dropped, the pages kept.
        auto r = records;
        // Leaves the tool's entry record and the two records after it, so the data ends within the
        // tool.
        r.resize(size_t(toolEntry) + 3);
        Opened o;
        Open(DocJoin(r), &o);
        EXPECT_EQ(o.rc, 2);
        ASSERT_NE(o.doc, nullptr);
        EXPECT_EQ(o.doc->lists[kDocPages].count, 2);
        EXPECT_EQ(ToolCount(o.doc), 0);
    }
    {
        // Tools and no page: no sketch for a full read, fine for the tools alone.
        ScopedDoc tools;
        AddTool(tools.get(), 1);
        // A document without pages can be saved with 0; it is the full read that refuses it, with
        // 44.
        const Bytes t = Save(tools.get(), 2, &rc);
        EXPECT_EQ(rc, 0);
        Opened full;
        Open(t, &full);
        EXPECT_EQ(full.rc, 44);
        Opened only;
        Open(t, &only, 1);
        EXPECT_EQ(only.rc, 0);
        EXPECT_EQ(ToolCount(only.doc), 1);
    }
    {
        // A tool entry without its document ends the save with 204.
        ToolAt(d.doc.get(), 0)->useCount = 0;
        // The pointer is kept and put back at the end of the block, because the entry is the only
        // other place that holds the tool document and d still has to release it.
        SketchRecord* kept = ToolAt(d.doc.get(), 0)->toolDoc;
        ToolAt(d.doc.get(), 0)->toolDoc = nullptr;
        Save(d.doc.get(), 2, &rc);
        EXPECT_EQ(rc, 204);
        // Both forms that write tools must stop with 204 instead of leaving the tool out silently.
        Save(d.doc.get(), 1, &rc);
        EXPECT_EQ(rc, 204);
        ToolAt(d.doc.get(), 0)->toolDoc = kept;
    }
}

// Writing a document and declaring it saved are two steps, so that a save can still fail after the
// bytes were made. Save only fills the marks; DocMarkSaved applies them.
TEST_F(DocFileRoundTrip, SavingMarksNothingUntilAsked) {
    TwoPages d;
    // With savedMark cleared and a segment added to the first page, the pages differ from their
    // saved state, and a Save that touched the marks would show.
    for (int i = 0; i < 2; ++i) DocSketchAt(d.doc.get(), i)->savedMark = nullptr;
    InSketch(DocSketchAt(d.doc.get(), 0), [] { Segment(90); });
    // Any nonzero flags serve here: they must outlast Save and be cleared by DocMarkSaved.
    ToolAt(d.doc.get(), 0)->flags = 0x05;
    d.doc->modified = 1;
    int rc = -1;
    DocSaveMarks marks;
    Save(d.doc.get(), 2, &rc, &marks);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(DocHasUnsavedChanges(d.doc.get()), 1);
    EXPECT_EQ(ToolAt(d.doc.get(), 0)->flags, 0x05);
    EXPECT_EQ(ToolAt(d.doc.get(), 0)->useCount, 0);
    DocMarkSaved(d.doc.get(), &marks);
    EXPECT_EQ(ToolAt(d.doc.get(), 0)->flags, 0);
    EXPECT_EQ(d.doc->modified, 0);
    for (int i = 0; i < 2; ++i) {
        SketchRecord* page = DocSketchAt(d.doc.get(), i);
        // A page counts as saved when its mark equals the top of its undo list, so later edits or
        // undo steps make it unsaved again.
        EXPECT_EQ(page->savedMark, page->undoTop);
    }
    // The older forms never mark the pages saved.
    for (int type : {0, 1}) {
        d.doc->modified = 1;
        // Both signs of a change are set again for each type, since the previous round may have
        // altered them.
        for (int i = 0; i < 2; ++i) DocSketchAt(d.doc.get(), i)->savedMark = nullptr;
        Save(d.doc.get(), type, &rc, &marks);
        DocMarkSaved(d.doc.get(), &marks);
        EXPECT_EQ(DocHasUnsavedChanges(d.doc.get()), 1) << type;
    }
}

// --- Saving and opening files ---

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Temporary files of saves: hidden names that hold ".tmp".
int TempFiles(const TempDir& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // A name counts only if it starts with a dot and holds ".tmp", so the target itself,
        // "crtez.dvn", is left out.
        if (name.rfind(".", 0) == 0 && name.find(".tmp") != std::string::npos) ++n;
    }
    return n;
}

TEST_F(DocFileSaveOpen, SaveReplacesTheTargetAndMarksTheDocumentSaved) {
    TempDir dir;
    const std::string target = dir / "crtez.dvn";
    std::ofstream(target) << "stari sadrzaj";
    // Sets a mode on purpose, so the check after the save shows that the replaced file took over
    // the old one's permissions.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ScopedDoc doc;
    OnePage(doc.get());
    doc->modified = 1;
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2), 0);
    struct stat st = {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 0);
    EXPECT_EQ(TempFiles(dir), 0);
    int rc = -1;
    // The file must hold exactly the bytes a save to memory gives, with nothing added on the way
    // to disk.
    EXPECT_EQ(FileBytes(target), Save(doc.get(), 2, &rc));
    DocIoOpened opened;
    EXPECT_EQ(DocIoOpen(Wide(target).c_str(), 0, 0, &opened), 0);
    ASSERT_NE(opened.doc, nullptr);
    // bound tells that the document stays tied to its file, unlike the copies and unwritable files
    // in OpeningFiles.
    EXPECT_EQ(opened.bound, 1);
    EXPECT_EQ(opened.openedFormat, 2);
    EXPECT_EQ(SketchDumpText(opened.doc->frontPage), SketchDumpText(doc->frontPage));
    // The opened document belongs to the caller.
    DocFree(opened.doc);
}

// Each row makes the first call of one file operation fail. Old bytes, modified flag and saved
// mark must all be as before, since the target is replaced only by the final rename and the
// document is marked after that.
TEST_F(DocFileSaveOpen, FailuresLeaveTheTargetAndTheDocumentUnsaved) {
    const struct {
        const char* name;
        plat::FileOp op;
        int k;
        int err;
        int code;
    } cases[] = {
        {"temporary file", plat::FileOp::Open, 1, EACCES, 22},
        {"write", plat::FileOp::Write, 1, ENOSPC, 27},
        {"close", plat::FileOp::Close, 1, ENOSPC, 27},
        {"fsync", plat::FileOp::Fsync, 1, EIO, 31},
        {"rename", plat::FileOp::Rename, 1, EXDEV, 31},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string target = dir / "crtez.dvn";
        std::ofstream(target, std::ios::binary) << "stari sadrzaj";
        const Bytes before = FileBytes(target);
        ScopedDoc doc;
        OnePage(doc.get());
        doc->modified = 1;
        // A null mark that is still null afterwards shows that the failed save did not apply its
        // marks.
        DocSketchAt(doc.get(), 0)->savedMark = nullptr;
        int rc = -1;
        {
            // The guard ends with this block, so the file reads and directory listing below run
            // without the fault.
            FileFaultGuard fault(c.op, c.k, c.err);
            rc = DocIoSave(Wide(target).c_str(), doc.get(), 2);
        }
        EXPECT_EQ(rc, c.code) << c.name;
        EXPECT_EQ(FileBytes(target), before) << c.name;
        EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1) << c.name;
        EXPECT_EQ(doc->modified, 1) << c.name;
        EXPECT_EQ(DocSketchAt(doc.get(), 0)->savedMark, nullptr) << c.name;
        EXPECT_EQ(TempFiles(dir), 0) << c.name << ": a failed replace removes its file too";
    }
}

using DocFileSaveFailureCodes = DocFileTest;

// A failing step of a save answers with the code of its errno, exactly; the target keeps its
// bytes, the document stays unsaved, and a full disk leaves no temporary file behind.
TEST_F(DocFileSaveFailureCodes, EachStepAnswersWithItsErrnosCode) {
    // ENOSPC and EDQUOT share 27 whichever step meets them, while fsync gives 31 for EIO: the code
    // follows the errno and not the step.
    const struct {
        const char* name;
        plat::FileOp op;
        int err;
        int code;
    } cases[] = {
        {"open EACCES", plat::FileOp::Open, EACCES, 22},
        {"write ENOSPC", plat::FileOp::Write, ENOSPC, 27},
        {"write EDQUOT", plat::FileOp::Write, EDQUOT, 27},
        {"close ENOSPC", plat::FileOp::Close, ENOSPC, 27},
        {"fsync ENOSPC", plat::FileOp::Fsync, ENOSPC, 27},
        {"fsync EDQUOT", plat::FileOp::Fsync, EDQUOT, 27},
        {"fsync EIO", plat::FileOp::Fsync, EIO, 31},
        {"rename EXDEV", plat::FileOp::Rename, EXDEV, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir / "crtez.dvn";
        std::ofstream(target, std::ios::binary) << "stari sadrzaj";
        const Bytes before = FileBytes(target);
        ScopedDoc doc;
        OnePage(doc.get());
        doc->modified = 1;
        int rc = -1;
        {
            FileFaultGuard fault(c.op, 1, c.err);
            rc = DocIoSave(Wide(target).c_str(), doc.get(), 2);
        }
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(FileBytes(target), before);
        EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);
        EXPECT_EQ(doc->modified, 1);
        EXPECT_EQ(TempFiles(dir), 0);
    }
}

// Stands in for the user pressing cancel: a step that returns 0 asks the save to stop.
int stopAtOnce(BusyRecord*, int) {
    return 0;
}

TEST_F(DocFileSaveOpen, CancelMissingToolsAndLostTexts) {
    TempDir dir;
    const std::string target = dir / "crtez.dvn";
    std::ofstream(target) << "stari";
    {
        // The user cancels: 105, nothing replaced.
        ScopedDoc doc;
        OnePage(doc.get());
        doc->modified = 1;
        // Starts from a copy of the default services, so only the progress step is replaced.
        ShellServices s = *ShellServicesDefault();
        s.BusyStep = stopAtOnce;
        const ShellServices* previous = ShellServicesInstall(&s);
        const int rc = DocIoSave(Wide(target).c_str(), doc.get(), 2);
        // The old services go back before s leaves scope and before the checks run.
        ShellServicesInstall(previous);
        EXPECT_EQ(rc, 105);
        EXPECT_EQ(FileBytes(target), Bytes({'s', 't', 'a', 'r', 'i'}));
        EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);
    }
    {
        // A text without its characters in the compatible form: saved, 11, still modified.
        ScopedDoc doc;
        OnePage(doc.get());
        ASSERT_EQ(SketchSetTitle(u"\u010d", doc->frontPage), 0);
        doc->modified = 1;
        EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 1), 11);
        // Code 11 means the file was written but a character was lost, so the document stays
        // unsaved and the user can still save it in the current form.
        EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);
        EXPECT_NE(FileBytes(target), Bytes({'s', 't', 'a', 'r', 'i'}));
    }
}

TEST_F(DocFileSaveOpen, OpeningFiles) {
    TempDir dir;
    ScopedDoc doc;
    OnePage(doc.get());
    int rc = -1;
    const Bytes good = Save(doc.get(), 2, &rc);
    Bytes damaged = good;
    // Thirty bytes end inside the header record, so the magic is intact and the rest is damaged.
    damaged.resize(30);
    ScopedDoc empty;
    const Bytes noPage = Save(empty.get(), 2, &rc);
    // A directory whose own name ends in .dv4 is needed for the "b.dv4/a.dvn" row, which shows
    // that only the file's own ending decides the format.
    std::filesystem::create_directories(dir / "b.dv4");
    // For damaged data the ending picks the code: 42 for .dvs, 37 for .txt, 39 for the document
    // endings in either case and for no ending. For good data it picks the format: .dv4 or .DV4
    // gives 0, while .dv4x gives 2.
    const struct {
        const char* name;
        Bytes bytes;  // empty: no file
        int rc;
        int format;
    } cases[] = {
        {"nema.dvn", {}, 24, 2},     {"x.dvs", damaged, 42, 2},     {"x.txt", damaged, 37, 2},
        {"x.DVN", damaged, 39, 2},   {"x.dvt", damaged, 39, 2},     {"bez", damaged, 39, 2},
        {"a.dv4", good, 0, 0},       {"a.DV4", good, 0, 0},         {"a.dv4x", good, 0, 2},
        {"b.dv4/a.dvn", good, 0, 2}, {"prazno.dvn", noPage, 44, 2},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        if (!c.bytes.empty())
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.bytes.data()),
                       std::streamsize(c.bytes.size()));
        DocIoOpened o;
        EXPECT_EQ(DocIoOpen(Wide(path).c_str(), 0, 0, &o), c.rc) << c.name;
        EXPECT_EQ(o.doc != nullptr, c.rc < 20) << c.name;
        if (c.rc < 20) {
            EXPECT_EQ(o.openedFormat, c.format) << c.name;
        }
        // Both releases also run for the refused files, where doc is null.
        DocFree(o.doc);
        KernelFree(o.message);
    }
    const std::string path = dir / "a.dvn";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
    {
        // The same file open in another document: 6, a copy, not bound.
        DocIoOpened o;
        // The third argument says that the file is already open elsewhere. The copy is unbound, so
        // saving it cannot silently overwrite the other document's file.
        EXPECT_EQ(DocIoOpen(Wide(path).c_str(), 0, 1, &o), 6);
        EXPECT_EQ(o.openedAsCopy, 1);
        EXPECT_EQ(o.bound, 0);
        DocFree(o.doc);
    }
    {
        // A file that cannot be written: opened, not bound.
        FileFaultGuard fault(plat::FileOp::Access, 1, EACCES);
        DocIoOpened o;
        EXPECT_EQ(DocIoOpen(Wide(path).c_str(), 0, 0, &o), 0);
        EXPECT_EQ(o.bound, 0);
        DocFree(o.doc);
    }
    {
        // A given stream: its sticky error is the code, and it is released.
        StreamHandle h = OpenOver(good);
        DocIoOpened o;
        // The content comes from h and not from a file: no x.dvn exists in the directory. The test
        // must not release h itself afterwards.
        EXPECT_EQ(DocIoOpen(u"x.dvn", h, 0, &o), 0);
        EXPECT_NE(o.doc, nullptr);
        DocFree(o.doc);
    }
}

// b comes first on purpose: once a has set the menu bit it stays set until the next flush, and the
// check for b would mean nothing.
TEST_F(DocFileSaveOpen, ModifiedFlagMarksTheMenuGroupOfTheFrontDocumentOnly) {
    ScopedDoc a;
    ScopedDoc b;
    // Clears bits left by earlier work, so a bit seen below comes from DocSetModified.
    MenuFlushUpdates();
    DocRecord* front = FrontDoc;
    FrontDoc = a.get();
    DocSetModified(b.get(), 1);
    EXPECT_EQ(b->modified, 1);
    EXPECT_EQ(MenuDirtyBits() & (1u << kMenuGroupModified), 0u);
    DocSetModified(a.get(), 1);
    EXPECT_EQ(a->modified, 1);
    EXPECT_NE(MenuDirtyBits() & (1u << kMenuGroupModified), 0u);
    DocSetModified(a.get(), 0);
    EXPECT_EQ(a->modified, 0);
    // FrontDoc is global and points at a, which is destroyed at the end of the test, so the former
    // front document is put back first.
    FrontDoc = front;
}

}  // namespace
