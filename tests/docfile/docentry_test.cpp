// The entry record 902 and the format codes, and the page's font and style records.
#include "docfile/docentry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docfile/docstyles.h"
#include "docfile/sketchwrite.h"
#include "draw/fonttable.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/strgroup.h"
#include "kernel/textstyle.h"
#include "tests/docfile/docfile_test.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_fonts.h"

namespace {

using doctest::Entry;
using sketchtest::Records;
using DocEntryRecords = StreamTest;

// The 902 record of an entry, as bytes of a padding stream.
Bytes EntryBytes(const DocEntryRecord& e, int encoding, int* rc) {
    StreamHandle h = 0;
    // The helper returns a value, so it cannot use ASSERT, which needs a void function. The
    // write's result goes out through rc because some callers expect a nonzero one along with
    // usable bytes.
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    *rc = DocRecWriteString(&e, h, encoding);
    return sketchtest::TakeBytes(h);
}

TEST_F(DocEntryRecords, FieldCodesByTypeKindAndFlag) {
    for (int written = 0; written <= 1; ++written) {
        // Type 0 has a code for kinds 0 and 1, type 1 for kinds 0 to 2, and type 2 takes its code
        // from the table, whose first row is used when the flag is set. Type 3 has none; no code
        // is 0.
        for (int kind = 0; kind < 6; ++kind) {
            EXPECT_EQ(DocFormatFieldCode(0, kind, written), kind <= 1 ? 1 : 0);
            EXPECT_EQ(DocFormatFieldCode(1, kind, written), kind <= 2 ? 4 : 0);
            EXPECT_EQ(DocFormatFieldCode(2, kind, written), DocEntryCodes[written ? 0 : 1][kind]);
            EXPECT_EQ(DocFormatFieldCode(3, kind, written), 0);
        }
    }
    // The loop compares type 2 with the table itself and would follow a change in it, so these
    // fixed numbers pin three entries.
    EXPECT_EQ(DocFormatFieldCode(2, 0, 1), 5);
    EXPECT_EQ(DocFormatFieldCode(2, 0, 0), 4);
    EXPECT_EQ(DocFormatFieldCode(2, 4, 1), 0);
}

TEST_F(DocEntryRecords, WrittenLengthsTextsAndTrailingZeros) {
    const std::u16string t255(255, u'x');
    // The text and its NUL are rounded down to even: "a" has 2 bytes and adds 2, "ab" has 3 and
    // also adds 2, 255 letters have 256 and give 28 + 256 = 284.
    const struct {
        std::u16string text;
        int encoding;
        uint32_t length;  // 28 + the text's bytes with NUL rounded down to even (0 when empty)
        int rc;
    } cases[] = {
        {u"", 3, 28, 0},       {u"a", 3, 30, 0}, {u"ab", 3, 30, 0}, {t255, 3, 284, 0},
        {u"", 9, 28, 0},       {u"a", 9, 30, 0}, {u"ab", 9, 30, 0}, {t255, 9, 284, 0},
        {u"\u010d", 3, 30, 9},  // no equivalent in Windows-1252: one byte "?"
        {u"\u010d", 9, 30, 0},  // two bytes in UTF-8
    };
    for (const auto& c : cases) {
        // The tested text is the second of three, so a wrong size for it would also misplace the
        // text after it.
        const DocEntryRecord e = Entry(2, 4, 4, 3, 3, 4, u"", c.text.c_str(), u"z");
        int rc = -1;
        const Bytes b = EntryBytes(e, c.encoding, &rc);
        EXPECT_EQ(rc, c.rc) << c.text.size();
        const auto records = Records(b);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, 902u);
        // Text 3 "z" adds 2 more bytes than it stores.
        ASSERT_EQ(records[0].body.size(), c.length + 2) << c.text.size() << " " << c.encoding;
        const Bytes& body = records[0].body;
        // Six little-endian 16-bit words fill bytes 0 to 11 in the order the entry was given; a
        // 32-bit zero fills 12 to 15, so the texts start at 16.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(LoadLe(&body[2 * i], 2), uint64_t((int[]){2, 4, 4, 3, 3, 4}[i]));
        EXPECT_EQ(LoadLe(&body[12], 4), 0u);
        // The texts back to back, then zeros to the end.
        size_t at = 16;
        // Each text begins with a 16-bit count, and DocStoredTextSize turns that count into the
        // whole space used, which leads to the next text.
        for (int t = 0; t < 3; ++t) at += DocStoredTextSize(size_t(LoadLe(&body[at], 2)));
        for (size_t i = at; i < body.size(); ++i) EXPECT_EQ(body[i], 0) << i;
        // Needed besides the loop above: if the texts ran past the body, that loop would not run
        // at all and would report nothing.
        EXPECT_LE(at, body.size());
        // It reads back within its length (the lost character was stored as a stand-in).
        StreamHandle h = OpenOver(b);
        // The reader must be given the encoding used for writing. Both format codes in the entry
        // are 4, which this reader knows, so it accepts the entry without a message.
        DocFormatDescriptor desc = {1, c.encoding, 4, 4};
        int action = -1, kind = -1;
        char16_t* message = nullptr;
        EXPECT_EQ(DocRecReadString(h, &action, &kind, &desc, &message), 0);
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(message, nullptr);
        StreamRelease(h);
    }
}

TEST_F(DocEntryRecords, ReadingDecidesActionResultAndMessage) {
    // The outcome selects which action and text apply. An unknown kind (4 or 6) takes the fourth
    // number and the first text, a third number that is too high (5 for kind 2) takes the fifth
    // number and the second text, and an entry that is readable though its second number is newer
    // takes the sixth number and the third text. With both numbers at 4 there is neither action
    // nor message.
    const struct {
        DocEntryRecord entry;
        int action, rc;
        const char16_t* message;  // null: none
        bool consumed;            // the element was consumed through its 903
    } cases[] = {
        {Entry(2, 6, 5, 3, 3, 4, u"a", u"b", u"c"), 3, 14, u"b", true},
        {Entry(2, 6, 4, 3, 3, 4, u"a", u"b", u"c"), 4, 0, u"c", false},
        {Entry(2, 4, 4, 3, 3, 4, u"a", u"b", u"c"), 0, 0, nullptr, false},
        {Entry(6, 1, 1, 3, 3, 4, u"a", u"b", u"c"), 3, 14, u"a", true},
        {Entry(4, 1, 1, 3, 3, 4, u"a", u"b", u"c"), 3, 14, u"a",
         true},  // a kind this version lacks
        {Entry(2, 6, 5, 3, 7, 4, u"a", u"b", u"c"), 1, 38, u"b", true},    // action 7
        {Entry(1, 6, 5, 3, 1, 4, u"a", u"b", u"c"), 1, 38, u"b", true},    // refuse
        {Entry(0, 9, 6, 3, 3, 4, u"a", u"", u"c"), 3, 38, nullptr, true},  // kind 0 too new
        {Entry(6, 1, 1, 2, 3, 4, u"", u"b", u"c"), 2, 14, nullptr, true},  // empty message
    };
    // Stands for what follows an entry in a file: an element record, its end mark 903, and an
    // unrelated record that must survive the skipping.
    const Bytes body = sketchtest::Join({{1000, Bytes(36)}, {903, {}}, {1234, Bytes(2)}});
    for (const auto& c : cases) {
        int rc = -1;
        Bytes b = EntryBytes(c.entry, 9, &rc);
        b.insert(b.end(), body.begin(), body.end());
        StreamHandle h = OpenOver(b);
        // The 1 and the first 4 are the form and record kind before reading; the checks at the end
        // look at whether they were replaced.
        DocFormatDescriptor desc = {1, 9, 4, 5};
        int action = -1, kind = -1;
        char16_t* message = nullptr;
        EXPECT_EQ(DocRecReadString(h, &action, &kind, &desc, &message), c.rc) << c.entry.kind;
        EXPECT_EQ(action, c.action) << c.entry.kind;
        EXPECT_EQ(kind, c.entry.kind);
        if (c.message) {
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(std::u16string(message), c.message);
        } else {
            EXPECT_EQ(message, nullptr);
        }
        // The message is heap text owned by the caller, freed here also when it is null.
        KernelFree(message);
        // A refused element is skipped up to and including 903, so 1234 comes next. An accepted
        // one stays in place for its own reader, even when a message came with it, as in the
        // second case.
        EXPECT_EQ(StreamPeekChunkTag(h), c.consumed ? 1234u : 1000u) << c.entry.kind;
        // An accepted entry replaces form and record kind in the descriptor; a refused one leaves
        // the old values.
        if (c.rc == 0) {
            EXPECT_EQ(desc.form, c.entry.kind);
            EXPECT_EQ(desc.recordKind, c.entry.codeWritten);
        } else {
            EXPECT_EQ(desc.form, 1);
            EXPECT_EQ(desc.recordKind, 4);
        }
        StreamRelease(h);
    }
}

TEST_F(DocEntryRecords, DamagedAndMissingRecords) {
    int rc = -1;
    const Bytes good = EntryBytes(Entry(1, 4, 4, 3, 3, 2, u"abc", u"de", u"f"), 9, &rc);
    // Gives back just the result and the action. The message is freed here, so damaged input can
    // be tried repeatedly without leaking.
    const auto read = [](const Bytes& b, int* action) {
        StreamHandle h = OpenOver(b);
        DocFormatDescriptor desc = {1, 9, 4, 5};
        int kind = 0;
        char16_t* message = nullptr;
        const int r = DocRecReadString(h, action, &kind, &desc, &message);
        KernelFree(message);
        StreamRelease(h);
        return r;
    };
    int action = -1;
    // The undamaged record must read first; otherwise the failures below would prove nothing about
    // the damage.
    EXPECT_EQ(read(good, &action), 0);
    // Each text's count running past the record.
    const size_t prefixes[3] = {8 + 16, 8 + 16 + 6, 8 + 16 + 6 + 6};
    for (size_t at : prefixes) {
        Bytes b = good;
        // The count becomes 64, far more than is left in this short record.
        b[at] = 0x40;
        EXPECT_EQ(read(b, &action), 39) << at;
    }
    // A record too short for its words.
    EXPECT_EQ(read(Chunk(902, Bytes(14)), &action), 39);
    // Another record.
    EXPECT_EQ(read(Chunk(903, Bytes(28)), &action), 39);
    // No record at all: the file was cut short.
    EXPECT_EQ(read(Bytes(), &action), 2);
    EXPECT_EQ(action, 3);
    // Five bytes are less than the 8 of a chunk header, which counts as a cut file just like no
    // bytes at all.
    EXPECT_EQ(read(Bytes(5), &action), 2);
    EXPECT_EQ(action, 3);
}

// --- Fonts and styles ---

class FontStyleFixture : public StreamTest {
  protected:
    // The order matters: the test faces have to be installed before the font table is built, since
    // Font looks the faces up in that table.
    void SetUp() override {
        StreamTest::SetUp();
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        ASSERT_TRUE(plattest::BuildTestFontTable());
    }
    // Undoes SetUp in reverse, so the table goes before the faces it was built with.
    void TearDown() override {
        plattest::FreeTestFontTable();
        fonts_.reset();
        StreamTest::TearDown();
    }
    // Font numbers of two installed faces whose UTF-8 names have odd and even lengths.
    int Font(const char16_t* face) {
        const int index = FontTableFind(face);
        // Index 0 fails as well. It would give number 1, the number that stands for a missing font
        // in these tests, so a real face could not be told from the fallback.
        EXPECT_GT(index, 0) << "face missing";
        // Table indexes start at 0 and font numbers at 1.
        return index + 1;
    }

  private:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};
using DocFontStyleRecords = FontStyleFixture;

// The caller keeps the tables and frees them; only the file kind varies here, because it decides
// whether styles are written.
Bytes WriteTables(const DocRecTables& t, int fileKind) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    DocFormatDescriptor desc = {1, 9, 4, fileKind};
    EXPECT_EQ(DocRecWriteFontsStyles(&t, &desc, h), 0);
    return sketchtest::TakeBytes(h);
}

// Reads fonts and styles from bytes into reader tables of a record kind code.
int ReadTables(const Bytes& b, int recordKind, DocRecTables* t) {
    // The caller must free the filled tables with DocRecTablesFree. The record kind decides how
    // font slots in style records are counted.
    DocFormatDescriptor desc = {1, 9, recordKind, 5};
    DocRecReadBegin(t, &desc);
    StreamHandle h = OpenOver(b);
    int rc = 0;
    // Results below 20 do not end the reading, and the highest one is kept, so a 3 from one style
    // is not hidden by a 0 from the next. Tag 0 means nothing is left; another kind of record also
    // ends the loop.
    while (rc < 20 && StreamPeekChunkTag(h)) {
        const uint32_t tag = StreamPeekChunkTag(h);
        if (tag == kSketchTagFonts)
            rc = std::max(rc, DocRecReadFonts(h, &desc, t));
        else if (tag == kSketchTagStyles)
            rc = std::max(rc, DocRecReadStyles(h, &desc, t));
        else
            break;
    }
    StreamRelease(h);
    return rc;
}

Bytes FontRecord(const std::string& name) {
    Bytes body = {0, 0};
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    // A 5-letter name gives 5 + 1 + 5 = 11, rounded down to 10. The word, name and NUL take 8, so
    // the resize adds two zeros and cannot cut the name.
    body.resize((name.size() + 1 + 5) & ~size_t(1), 0);
    return Chunk(1201, body);
}

TEST_F(DocFontStyleRecords, EqualStylesShareOneRecordAndFontsKeepFirstUseOrder) {
    ScopedSketch sketch;
    const int arial = Font(u"Arial");
    const int times = Font(u"Times New Roman");
    GObj* a = geomtest::FreePoint(0, 0);
    GObj* b = geomtest::FreePoint(1, 0);
    GObj* c = geomtest::FreePoint(2, 0);
    GObj* d = geomtest::FreePoint(3, 0);
    // The first object uses Times New Roman, so that font must get list index 0 even though Arial
    // is looked up first above.
    a->textStyle = {int16_t(times), 12, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    b->textStyle = {int16_t(arial), 10, 2, 1, 1, 1, 1, 1, 1, 1, 0};
    c->textStyle = a->textStyle;
    d->textStyle = a->textStyle;
    d->textStyle.steps = 1;  // the tail word counts
    // The style indexes start at 0 and are filled in by DocStylesCollect, which is how an object
    // later refers to its shared record.
    SketchWriteEntry entries[4] = {{a, 0, 0, 0}, {b, 0, 0, 0}, {c, 0, 0, 0}, {d, 0, 0, 0}};
    DocRecTables t = {};
    ASSERT_EQ(DocStylesCollect(entries, 4, &t), 0);
    // a and c share one style while b and d each need their own, giving three; a, c and d name the
    // same font, so two fonts are enough.
    EXPECT_EQ(t.styleCount, 3);
    EXPECT_EQ(entries[0].styleIndex, entries[2].styleIndex);
    EXPECT_NE(entries[0].styleIndex, entries[1].styleIndex);
    EXPECT_NE(entries[0].styleIndex, entries[3].styleIndex);
    ASSERT_EQ(t.fontCount, 2);
    EXPECT_EQ(t.fonts[0], times);
    EXPECT_EQ(t.fonts[1], arial);
    const Bytes out = WriteTables(t, 5);
    const auto records = Records(out);
    // Two font records come first, then three style records, so index 3 below is the second style,
    // the one of b.
    ASSERT_EQ(records.size(), 5u);
    // 1201 lengths: the UTF-8 name with NUL plus 5, rounded down to even; zeros after the name.
    for (int i = 0; i < 2; ++i) {
        const std::string name = i == 0 ? "Times New Roman" : "Arial";
        EXPECT_EQ(records[i].tag, 1201u);
        // "Times New Roman" has 15 letters, so 21 rounds down to 20; "Arial" gives 11 and so 10.
        EXPECT_EQ(records[i].body.size(), (name.size() + 1 + 5) & ~size_t(1)) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[i].body[2])), name);
        for (size_t k = 2 + name.size(); k < records[i].body.size(); ++k)
            EXPECT_EQ(records[i].body[k], 0);
    }
    EXPECT_EQ(records[2].tag, 1203u);
    EXPECT_EQ(LoadLe(&records[3].body[0], 2), 1u);  // b's font: list index 1
    EXPECT_EQ(LoadLe(&records[3].body[2], 2), 10u);
    // Read back: equal styles, fonts by name.
    DocRecTables r = {};
    EXPECT_EQ(ReadTables(out, 4, &r), 0);
    ASSERT_EQ(r.styleCount, 3);
    // Whole styles are compared, including the font number, which the reader had to find again
    // from the stored name.
    EXPECT_EQ(std::memcmp(&r.styles[0].style, &a->textStyle, sizeof(MfsStyle)), 0);
    EXPECT_EQ(std::memcmp(&r.styles[1].style, &b->textStyle, sizeof(MfsStyle)), 0);
    // d was collected separately because of this value, yet its record reads back the same as that
    // of a.
    EXPECT_EQ(r.styles[2].style.steps, 0);  // not stored
    DocRecTablesFree(&r);
    // The older form of the file kind below 4 writes no styles.
    EXPECT_EQ(Records(WriteTables(t, 1)).size(), 2u);
    DocRecTablesFree(&t);
}

TEST_F(DocFontStyleRecords, AnObjectLeftOutLeavesNoStyleOrFontBehind) {
    ScopedSketch sketch;
    const int times = Font(u"Times New Roman");
    // A point keeps the page's style of its text group, which the page carries (naming a font of
    // the table, as preferences do).
    for (MfsStyle& style : sketch->settings.textStyles) style.font = 1;
    GObj* p = geomtest::FreePoint(0, 0);
    // Makes sure the point does not use Times New Roman itself; otherwise the font counted below
    // would not show whether the table's font was dropped.
    ASSERT_NE(p->textStyle.font, times);
    // A table carries a text style of its own; with a class record that cannot be stored the page
    // leaves it out.
    gobjtest::ClassTableGuard rows;
    rows[kClassTable].storedRecord = [](PickleContext* ctx) { return PickleUnbuiltResult(ctx); };
    GObj* table = nullptr;
    // The first constraint row of the table class supplies a genus that fits; the loop stops once
    // an object was made.
    for (int row = 0; row < kConstraintCount && !table; ++row)
        if (ConstraintTable[row].objClass == kClassTable)
            table = gobjtest::FreeOfClass(kClassTable, ConstraintTable[row].genus);
    ASSERT_NE(table, nullptr);
    table->textStyle = {int16_t(times), 14, 2, 1, 1, 1, 1, 1, 1, 1, 0};
    int rc = -1;
    const Bytes first = sketchtest::Write(sketch.get(), 1, 2, &rc);
    // The write reports that something could not be stored but still delivers bytes, and those are
    // examined next.
    ASSERT_EQ(rc, kPickleCannotStore);
    int fonts = 0, styles = 0;
    for (const auto& r : Records(first)) {
        fonts += r.tag == 1201;
        styles += r.tag == 1203;
    }
    // The one font and one style belong to the point. If the lists still held what the omitted
    // table uses, both counts would be 2.
    EXPECT_EQ(fonts, 1);
    EXPECT_EQ(styles, 1);
    // What was written reads back and saves to the same bytes.
    SketchRecord* back = nullptr;
    EXPECT_EQ(sketchtest::Read(first, 1, 2, &back), 0);
    ASSERT_NE(back, nullptr);
    // An index that still counted the omitted object would show up here as different bytes.
    EXPECT_EQ(sketchtest::Write(back, 1, 2, &rc), first);
    SketchRecord* previous = nullptr;
    // The sketch read back is made current before it is destroyed, and the earlier one is put back
    // afterwards so that ScopedSketch finds it in place.
    SketchSetCurrent(back, &previous);
    SketchDestroy(back);
    SketchSetCurrent(previous, nullptr);
}

TEST_F(DocFontStyleRecords, FontsMissingOnEitherMachine) {
    const int arial = Font(u"Arial");
    const int times = Font(u"Times New Roman");
    DocRecTables t = {};
    // 30000 is not an installed font, and it stands in the middle so that a lost slot would shift
    // the one behind it.
    for (int id : {arial, 30000, times}) ASSERT_EQ(FontListAdd(&t, id, nullptr), 0);
    const Bytes out = WriteTables(t, 5);
    const auto records = Records(out);
    ASSERT_EQ(records.size(), 3u);
    // With an empty name the length is (0 + 1 + 5) = 6. Without this record, styles using index 2
    // for Times New Roman would point past the list.
    EXPECT_EQ(records[1].body, Bytes(6, 0));  // an empty name keeps the slot
    DocRecTables r = {};
    EXPECT_EQ(ReadTables(out, 4, &r), 0);
    ASSERT_EQ(r.fontCount, 3);
    EXPECT_EQ(r.fonts[0], arial);
    EXPECT_EQ(r.fonts[1], 1);
    EXPECT_EQ(r.fonts[2], times);
    DocRecTablesFree(&r);
    DocRecTablesFree(&t);
    // Names on the reading machine.
    const struct {
        std::string name;
        int font;
    } names[] = {
        {"Nije instaliran", 1},
        {"Geneva", FontArialIndex() + 1},
        {"Times", FontTimesIndex() + 1},
        {"arial", arial},
    };
    for (const auto& n : names) {
        DocRecTables rr = {};
        EXPECT_EQ(ReadTables(FontRecord(n.name), 4, &rr), 0);
        ASSERT_EQ(rr.fontCount, 1);
        EXPECT_EQ(rr.fonts[0], n.font) << n.name;
        DocRecTablesFree(&rr);
    }
}

TEST_F(DocFontStyleRecords, StyleRecordsAndTheirFonts) {
    const int times = Font(u"Times New Roman");
    auto style = [](uint16_t font, size_t size) {
        Bytes body;
        for (uint16_t w : {font, uint16_t(14), uint16_t(2), uint16_t(1), uint16_t(2), uint16_t(1),
                           uint16_t(1), uint16_t(6), uint16_t(7), uint16_t(8), uint16_t(9)}) {
            body.push_back(uint8_t(w));
            body.push_back(uint8_t(w >> 8));
        }
        // Eleven words make 22 bytes. Cutting to 20 drops the last word, and cutting to 18 also
        // drops the tenth, which is blue with the value 8.
        body.resize(size, 0);
        return Chunk(1203, body);
    };
    // With record kind 4, slots count from 0 and one beyond the list falls back to slot 0. With
    // record kind 1, slot 0 means the default font and slot 1 is the first listed one. A short
    // record gives 3 and a long one 4, but both still yield a style.
    const struct {
        Bytes bytes;
        int recordKind;
        int rc;
        int font;
        int blue;
    } cases[] = {
        {Concat({FontRecord("Times New Roman"), style(0, 20)}), 4, 0, times, 8},
        {Concat({FontRecord("Times New Roman"), style(5, 20)}), 4, 0, times, 8},  // slot 0
        {style(0, 20), 4, 0, 1, 8},                                               // no 1201: font 1
        {style(0, 20), 1, 0, 1, 8},  // record kind code 1: slot 0 the default font
        {Concat({FontRecord("Times New Roman"), style(1, 20)}), 1, 0, times, 8},
        {style(0, 18), 4, 3, 1, 0},  // missing words 0
        {style(0, 22), 4, 4, 1, 8},
    };
    for (const auto& c : cases) {
        DocRecTables r = {};
        EXPECT_EQ(ReadTables(c.bytes, c.recordKind, &r), c.rc);
        ASSERT_EQ(r.styleCount, 1);
        EXPECT_EQ(r.styles[0].style.font, c.font);
        EXPECT_EQ(r.styles[0].style.size, 14);
        EXPECT_EQ(r.styles[0].style.blue, c.blue);
        DocRecTablesFree(&r);
    }
}

TEST_F(DocFontStyleRecords, ObjectStyleRecords) {
    ScopedSketch sketch;
    const int times = Font(u"Times New Roman");
    DocRecTables t = {};
    ASSERT_EQ(FontListAdd(&t, times, nullptr), 0);
    // DocRecReadStyle6 is not given the tables, so it can find fonts only through the active list.
    DocRecTables* previous = DocRecTablesActivate(&t);
    // The first word holds flags, with 2 stored for set and 1 for clear: 0x05 sets the first and
    // third, 0x02 the second. Then come size and font slot, where slot 1 is the first listed font.
    // The two-byte record has neither, so size 12 and font 1 are used.
    const struct {
        Bytes record;
        MfsStyle style;
    } cases[] = {
        {Chunk(2006, {0x05, 0, 18, 0, 1, 0}), {int16_t(times), 18, 2, 1, 2, 1, 1, 1, 1, 1, 0}},
        {Chunk(2006, {0x02, 0, 9, 0, 9, 0}), {1, 9, 1, 2, 1, 1, 1, 1, 1, 1, 0}},  // beyond: 1
        {Chunk(2006, {0x00, 0}), {1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 0}},             // shorter
    };
    for (const auto& c : cases) {
        GObj* p = geomtest::FreePoint(0, 0);
        StreamHandle h = OpenOver(c.record);
        DocFormatDescriptor desc = {1, 3, 1, 1};
        EXPECT_EQ(DocRecReadStyle6(h, &desc, p), 0);
        EXPECT_EQ(std::memcmp(&p->textStyle, &c.style, sizeof(MfsStyle)), 0)
            << p->textStyle.font << " " << p->textStyle.size << " " << p->textStyle.bold;
        StreamRelease(h);
    }
    // Done before t is freed below, so the active list does not point at released tables.
    DocRecTablesActivate(previous);
    // 2008 names a listed style; beyond the list 4, the style stays.
    DocRecTables r = {};
    // The style record is all zeros, so it names font slot 0, Times New Roman, and has size 0.
    ASSERT_EQ(ReadTables(Concat({FontRecord("Times New Roman"), Chunk(1203, Bytes(20))}), 4, &r),
              0);
    for (const auto& [index, rc] : {std::pair{0, 0}, std::pair{1, 4}}) {
        StreamHandle h = OpenOver(Chunk(2008, {uint8_t(index), 0}));
        MfsStyle s = {};
        // 77 is a marker: it must be overwritten by the listed style and must survive when index 1
        // lies beyond the single entry.
        s.size = 77;
        EXPECT_EQ(DocRecReadStyleIndex(h, &r, &s), rc);
        EXPECT_EQ(s.font, rc ? 0 : times);
        EXPECT_EQ(s.size, rc ? 77 : 0);
        StreamRelease(h);
    }
    DocRecTablesFree(&r);
    DocRecTablesFree(&t);
}

TEST_F(DocFontStyleRecords, FontListLimitsFailuresAndCallbacks) {
    DocRecTables t = {};
    for (int i = 0; i < kFontListMax; ++i) ASSERT_EQ(FontListAdd(&t, i + 1, nullptr), 0);
    int index = -1;
    // The list is full, but number 5 is already at index 4, so the search has to come before the
    // limit check.
    EXPECT_EQ(FontListAdd(&t, 5, &index), 0);  // found, not added
    EXPECT_EQ(index, 4);
    // A new number in a full list gives 100 and leaves the count as it was.
    EXPECT_EQ(FontListAdd(&t, 40000, nullptr), 100);
    EXPECT_EQ(t.fontCount, kFontListMax);
    DocRecTablesFree(&t);
    // The callbacks without an active list pass values unchanged.
    EXPECT_EQ(FontListMapIdCallback(7, nullptr), 7);
    EXPECT_EQ(FontListIdAtCallback(3, nullptr), 3);
    // With no active list there is nowhere to add the font, and the call must simply return.
    FontListCollect(9);
    DocRecTables w = {};
    ASSERT_EQ(FontListAdd(&w, 20, nullptr), 0);
    DocRecTables* previous = DocRecTablesActivate(&w);
    // 20 is the first font in the list, so it maps to index 0.
    EXPECT_EQ(FontListMapIdCallback(20, nullptr), 0);
    // Collecting returns the number unchanged and adds it as a side effect, so 21 maps to index 1
    // on the next line and index 1 leads back to 21.
    EXPECT_EQ(FontListCollectCallback(21, nullptr), 21);
    EXPECT_EQ(FontListMapId(21), 1);
    EXPECT_EQ(FontListIdAtCallback(1, nullptr), 21);
    EXPECT_EQ(FontListIdAt(0x8001), 0x8001);  // bit 15 passes
    EXPECT_EQ(FontListIdAt(2), 2);            // beyond the list passes
    DocRecTablesActivate(previous);
    DocRecTablesFree(&w);
}

TEST_F(DocFontStyleRecords, CollectingWithoutMemoryFreesBothLists) {
    ScopedSketch sketch;
    std::vector<SketchWriteEntry> entries;
    for (int i = 0; i < 12; ++i) {
        GObj* p = geomtest::FreePoint(i, 0);
        // The sizes 9 to 20 all differ, so twelve styles are needed, while the fonts repeat after
        // five. Both lists therefore have to allocate.
        p->textStyle = {int16_t(1 + i % 5), int16_t(9 + i), 1, 1, 1, 1, 1, 1, 1, 1, 0};
        entries.push_back({p, 0, 0, 0});
    }
    // Each round lets one more allocation succeed before the rest fail, so every allocation in
    // turn is the first to fail, until a round completes.
    for (long failFrom = 0;; ++failFrom) {
        FailingAllocator fake;
        DocRecTables t = {};
        int rc = -1;
        {
            // The guard covers the freeing as well, so blocks from the test allocator also go back
            // to it.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(failFrom);
            rc = DocStylesCollect(entries.data(), int(entries.size()), &t);
            // After a failure the tables must be empty, with null pointers and no count, so that
            // the DocRecTablesFree below has nothing left to free twice.
            if (rc) {
                EXPECT_EQ(t.fonts, nullptr);
                EXPECT_EQ(t.styles, nullptr);
                EXPECT_EQ(t.styleCount, 0);
            }
            DocRecTablesFree(&t);
        }
        EXPECT_TRUE(rc == 0 || rc == 100) << failFrom;
        // Holds for failed and successful rounds alike, since the tables are freed in both.
        EXPECT_EQ(fake.liveBlocks(), 0u) << failFrom;
        if (rc == 0) break;
    }
}

}  // namespace
