// Value tables and iteration tables: entries, timed entries, layout, the copy text, numbers in
// cells, and the stored record with the older documents' reader.
#include "calc/table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calc/calcsvc.h"
#include "dialogs/dlgfield.h"
#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "geometry/textobj.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Move;

namespace {

constexpr int kDistance = 44;
constexpr int kValueTable = 105;
constexpr int kIterationTable = 106;

// The cast checks nothing, so obj must really be a table. The tests use it to read rows, columns,
// width and the timed-entry fields straight from the object.
TableObject* T(GObj* obj) {
    return reinterpret_cast<TableObject*>(obj);
}

// Writes the template twice: the call without a buffer yields the length that sizes the string,
// the second fills it with the same flags and encoding. A null node gives "", so a cell without a
// node compares equal to "".
std::string plain(MfsNode* node) {
    if (!node) return "";
    MfsWriteContext wc{};
    wc.flags = kMfsWritePlain;
    wc.encoding = kEncodingUtf8;
    std::string s(MfsWriteTemplate(node, nullptr, 0, &wc), '\0');
    MfsWriteTemplate(node, s.data(), s.size(), &wc);
    return s;
}

std::string cell(GObj* table, int r, int c) {
    TableCell* at = TableCellAt(table, r, c);
    return at ? plain(at->node) : "<none>";
}

// Widens char by char, so s must be plain ASCII; a multi-byte UTF-8 character would turn into
// several wrong code units. The tests hand the node on to TableSetCell and do not free it
// themselves.
MfsNode* text(const char* s) {
    std::u16string w(s, s + std::strlen(s));
    return MfsNewTextNodeW(nullptr, w.data(), int32_t(w.size()));
}

// The stream table for the copy text and the older records.
struct Streams {
    // Takes charge of the stream table only if none exists yet, so the destructor leaves a table
    // set up by someone else in place. EXPECT is used because the ASSERT macros return from the
    // function, which does not compile in a constructor.
    Streams() : own(!StreamTable) {
        if (own) {
            EXPECT_EQ(StreamTableInit(), 0);
        }
    }
    ~Streams() {
        if (own) StreamTableFree();
    }
    bool own;
};

// A table of two distances between free points: AB from (0, 0) to (30, 40) and CD.
struct TwoDistances {
    // Declared first so that it is initialised before the sketch and its objects and destroyed
    // after them. The members below depend on this order too: points, then the distances that use
    // them, then the table over both distances.
    Streams streams;
    calctest::CalcSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(30, 40);
    GObj* d1 = Build(kDistance, {a, b});
    GObj* d2 = Build(kDistance, {FreePoint(0, 0), FreePoint(0, 7)});
    // Two sources give three columns, because column 0 belongs to no source: AB is column 1 and CD
    // is column 2. Row 0 holds the column widths, row 1 the headers, and entries start at row 2,
    // hence the three rows of a new table.
    GObj* table = Build(kValueTable, {d1, d2});
};

}  // namespace

TEST(TableCells, NewTableShowsHeadersAndOneRowAndAddKeepsTheOldRow) {
    TwoDistances f;
    ASSERT_NE(f.table, nullptr);
    EXPECT_EQ(T(f.table)->rows, 3);
    EXPECT_EQ(T(f.table)->columns, 3);
    EXPECT_FALSE(cell(f.table, 1, 1).empty());
    EXPECT_FALSE(cell(f.table, 1, 2).empty());
    const std::string first = cell(f.table, 2, 1);
    // AB runs from (0, 0) to (30, 40), so its length is 50. A search is used instead of equality
    // so that decimals or a unit around the number do not matter.
    EXPECT_NE(first.find("50"), std::string::npos) << first;
    EXPECT_NE(cell(f.table, 2, 2).find('7'), std::string::npos);

    Move(f.b, 60, 80);
    // The live last row follows the source.
    EXPECT_NE(cell(f.table, 2, 1).find("100"), std::string::npos) << cell(f.table, 2, 1);
    // With the live row on, adding an entry freezes row 2 at 100 and puts a new live row 3 below
    // it. The move to (3, 4) then makes the distance 5, which must show up in row 3 alone.
    TableAddEntry(f.table);
    ASSERT_EQ(T(f.table)->rows, 4);
    Move(f.b, 3, 4);
    EXPECT_NE(cell(f.table, 2, 1).find("100"), std::string::npos)
        << "the recorded row keeps its value";
    EXPECT_NE(cell(f.table, 3, 1).find('5'), std::string::npos) << cell(f.table, 3, 1);
    EXPECT_EQ(cell(f.table, 3, 1).find("100"), std::string::npos);
}

TEST(TableCells, WithoutTheLiveRowNothingChangesUntilAnEntryIsAdded) {
    TwoDistances f;
    // Option 0 turns the live row off, so row 2 is a recorded entry from here on. The move to (60,
    // 80) must leave it at 50, and the added entry must come as a new row 3 with 100.
    TableSetDisplayOption(f.table, 0);
    const std::string before = cell(f.table, 2, 1);
    Move(f.b, 60, 80);
    EXPECT_EQ(cell(f.table, 2, 1), before);
    TableAddEntry(f.table);
    EXPECT_EQ(T(f.table)->rows, 4);
    EXPECT_EQ(cell(f.table, 2, 1), before);
    EXPECT_NE(cell(f.table, 3, 1).find("100"), std::string::npos);
}

TEST(TableCells, RemovalIsRefusedAtThreeRowsAndRemoveAllKeepsOneRow) {
    for (int live : {0, 1}) {
        SCOPED_TRACE(live);
        TwoDistances f;
        TableSetDisplayOption(f.table, live);
        // Three rows are the minimum, with or without the live row: a refused removal returns 0
        // and leaves the count alone. The while loop further down relies on that 0 to end.
        EXPECT_EQ(TableRemoveLastRow(f.table), 0);
        EXPECT_EQ(T(f.table)->rows, 3);
        for (int i = 0; i < 4; ++i) {
            // The positions (6, 8), (9, 12), (12, 16) and (15, 20) give the distances 10, 15, 20
            // and 25, so no two entries hold the same value. Four additions take the table from 3
            // rows to 7.
            Move(f.b, 3.0 * (i + 2), 4.0 * (i + 2));
            TableAddEntry(f.table);
        }
        EXPECT_EQ(T(f.table)->rows, 7);
        EXPECT_EQ(TableRemoveLastRow(f.table), 1);
        EXPECT_EQ(T(f.table)->rows, 6);
        while (TableRemoveLastRow(f.table)) {
        }
        EXPECT_EQ(T(f.table)->rows, 3);
        // The one row left shows the current values (the live row) or the first entry.
        EXPECT_FALSE(cell(f.table, 2, 1).empty());
        for (int c = 1; c < 3; ++c) EXPECT_EQ(cell(f.table, 3, c), "");
    }
}

TEST(TableCells, TimedEntriesComeOnlyWhileTheValuesChange) {
    FakeClock clock;
    TwoDistances f;
    TableSetDisplayOption(f.table, 0);
    // Asks for ten entries at least 1000 ms apart. The request adds no row itself; entries come
    // later from updates, when the time has passed and a value has changed.
    TableSetTimedEntries(f.table, 10, 1000);
    for (int s = 0; s < 10; ++s) {
        clock.AdvanceMs(1000);
        // Updates the table with time moving on but the sources standing still. The pending count
        // must stay at 10, so an idle second does not use up an entry.
        GObjUpdateFrom(f.table);
    }
    EXPECT_EQ(T(f.table)->rows, 3) << "nothing moved, nothing added";
    EXPECT_EQ(T(f.table)->pendingEntries, 10);
    // The first step puts b at (30, 40), where it already is, and the other fourteen change the
    // distance. That is more than the ten entries asked for, so 3 + 10 = 13 rows also shows that
    // adding stops once the pending count is 0.
    for (int s = 0; s < 15; ++s) {
        clock.AdvanceMs(1000);
        Move(f.b, 30 + s, 40);
    }
    EXPECT_EQ(T(f.table)->rows, 13) << "one entry per second until ten";
    EXPECT_EQ(T(f.table)->pendingEntries, 0);
    // Within one second only one entry comes.
    TableSetTimedEntries(f.table, 5, 1000);
    // The clock moves once for two moves of b. The first move takes the entry that is due, the
    // second finds no time passed since, so the rows go from 13 to 14 and not to 15.
    clock.AdvanceMs(1000);
    Move(f.b, 1, 1);
    Move(f.b, 2, 2);
    EXPECT_EQ(T(f.table)->rows, 14);
}

TEST(TableCells, LayoutIsClampedOnBothEdges) {
    TwoDistances f;
    const int w = T(f.table)->width;
    EXPECT_GT(w, 0);
    // Starts the table 10 units from the right limit and 5 from the bottom one, less than it
    // needs, so both far edges have to stop at 30000.
    f.table->bounds.left = 29990;
    f.table->bounds.top = 29995;
    TableLayout(f.table);
    EXPECT_EQ(f.table->bounds.right, 30000);
    EXPECT_EQ(f.table->bounds.bottom, 30000);
    // Back in open space the full width must return, which shows that the clamping cut the bounds
    // and not the stored column widths. As an example of the sum checked below, columns 40 and 30
    // wide give 3 + 41 + 31 = 75.
    f.table->bounds.left = 100;
    f.table->bounds.top = 50;
    TableLayout(f.table);
    EXPECT_EQ(f.table->bounds.right - f.table->bounds.left, w);
    // right = left + 3L + sum (w_c + L)
    EXPECT_EQ(w,
              3 + TableCellAt(f.table, 0, 1)->number + 1 + TableCellAt(f.table, 0, 2)->number + 1);
}

TEST(TableCells, IterationTableOfDepthThirtyKeepsTheLastLevel) {
    calctest::CalcSketch sketch;
    GObj* x = geomtest::ValueObject(2);
    GObj* y = geomtest::ValueObject(3);
    GObj* table = Build(kIterationTable, {x, y});
    ASSERT_NE(table, nullptr);
    // Depth 30 means 31 levels, since level 0 counts. They do not get a row each: two top rows,
    // levels 0 to 18 in rows 2 to 20, one ellipsis row 21 and the last level in row 22 make 23.
    ASSERT_EQ(TableReserveRows(table, 31), 1);
    EXPECT_EQ(T(table)->rows, 23);
    // Fills each level in turn, including 19 to 29, which have no row of their own. Row 21 must
    // still show the ellipsis afterwards and row 22 the final level, 30.
    for (int k = 0; k <= 30; ++k) TableFillRow(table, k, k);
    for (int level = 0; level <= 18; ++level)
        EXPECT_EQ(cell(table, level + 2, 1), std::to_string(level));
    // The three bytes are the UTF-8 form of the ellipsis character, matching the encoding that
    // plain() asks for.
    EXPECT_EQ(cell(table, 21, 1), "\xE2\x80\xA6");
    EXPECT_EQ(cell(table, 21, 2), "\xE2\x80\xA6");
    EXPECT_EQ(cell(table, 22, 1), "30");
    EXPECT_EQ(cell(table, 1, 1), "n");
}

TEST(TableCells, HeaderRefreshRebuildsTheHeadersFromTheSourcesNames) {
    TwoDistances f;
    // Without the live row, row 2 is a recorded entry, so the later check that it is unchanged
    // tests the refresh alone.
    TableSetDisplayOption(f.table, 0);
    const std::string header = cell(f.table, 1, 1);
    const std::string second = cell(f.table, 1, 2);
    const std::string entry = cell(f.table, 2, 1);
    const int rows = T(f.table)->rows;
    ASSERT_FALSE(header.empty());
    // A point renamed without telling its dependents: the header keeps the old name until
    // refreshed.
    ASSERT_EQ(LabelSetText(f.a, u"Z", 0), 0);
    // The label was set with 0 as the last argument, which does not pass the change on. The live
    // row test below uses 1 and sees its table follow at once.
    EXPECT_EQ(cell(f.table, 1, 1), header);
    // The refresh answers only a parent's changed label or an updated parent, never its own.
    EXPECT_EQ(TableRecordOps.mayRecompute(f.table, 0), 0);
    EXPECT_EQ(TableRecordOps.mayRecompute(f.table, 1), 1);
    EXPECT_EQ(TableRecordOps.mayRecompute(f.table, 2), 1);
    EXPECT_EQ(TableRecordOps.mayRecompute(f.table, 3), 0);
    // The pending entries are there only to be left alone: recompute must rebuild the headers
    // without treating the refresh as a change of value, so the count is still 5 afterwards.
    TableSetTimedEntries(f.table, 5, 1000);
    TableRecordOps.recompute(f.table);
    EXPECT_NE(cell(f.table, 1, 1), header);
    EXPECT_NE(cell(f.table, 1, 1).find("Z"), std::string::npos) << cell(f.table, 1, 1);
    // CD does not use the renamed point, so its rebuilt header has to come out the same as before.
    EXPECT_EQ(cell(f.table, 1, 2), second);
    EXPECT_EQ(cell(f.table, 2, 1), entry) << "the entries stay";
    EXPECT_EQ(T(f.table)->rows, rows) << "no timed entry is added by the refresh";
    EXPECT_EQ(T(f.table)->pendingEntries, 5);
    // A table inside a custom tool is left alone.
    f.table->toolIndex = 0;
    EXPECT_EQ(TableRecordOps.mayRecompute(f.table, 1), 0);
    // Calls recompute directly after the rename, past mayRecompute. The header must keep "Z", so
    // recompute itself has to leave a table with a tool index alone.
    LabelSetText(f.a, u"Y", 0);
    TableRecordOps.recompute(f.table);
    EXPECT_NE(cell(f.table, 1, 1).find("Z"), std::string::npos);
    f.table->toolIndex = -1;
}

// The live row shows what the sources show now: a source whose shown text holds names (a
// segment shows its end points' names) renamed with the change passed on fills the live row
// again, as a reopened document fills it; the entries keep what they showed.
TEST(TableCells, ARenamedSourceFillsTheLiveRowAgain) {
    Streams streams;
    calctest::CalcSketch sketch;
    GObj* a = FreePoint(0, 0);
    GObj* segment = Build(kRowSegment, {a, FreePoint(30, 40)});
    GObj* table = Build(kValueTable, {segment});
    ASSERT_NE(table, nullptr);
    // Recording an entry gives row 2 as the entry and row 3 as the live row, both filled from the
    // same unchanged segment. Any later difference between the two can therefore come only from
    // the rename.
    TableAddEntry(table);
    const int live = T(table)->rows - 1;
    // Below 3, the row read as live - 1 would be the header row and not an entry.
    ASSERT_GE(live, 3);
    const std::string before = cell(table, live, 1);
    const std::string entry = cell(table, live - 1, 1);
    ASSERT_EQ(entry, before);
    ASSERT_EQ(before.find("Z"), std::string::npos) << before;
    ASSERT_EQ(LabelSetText(a, u"Z", 1), 0);
    EXPECT_NE(cell(table, live, 1).find("Z"), std::string::npos) << cell(table, live, 1);
    EXPECT_EQ(cell(table, live - 1, 1), entry) << "the entries stay";
    EXPECT_EQ(T(table)->rows, live + 1);
}

TEST(TableText, CopyTextJoinsCellsWithTabsAndCutsLongCells) {
    TwoDistances f;
    TableSetDisplayOption(f.table, 0);
    TableSetCell(f.table, 1, 1, text("AB"));
    TableSetCell(f.table, 1, 2, text("CD"));
    TableSetCell(f.table, 2, 1, text("3.25 cm"));
    // A cell of 600 digits is too long for the copy text and comes out as a lone ellipsis, not as
    // its first digits.
    TableSetCell(f.table, 2, 2, text(std::string(600, '7').c_str()));
    void* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(TableToText(&block, &length, f.table, '\t'), 0);
    ASSERT_NE(block, nullptr);
    // Built with the explicit length because the length counts the closing zero byte, which a
    // string made from the pointer alone would lose. The caller owns the block and releases it
    // with KernelFree once it is copied.
    const std::string got(static_cast<const char*>(block), length);
    KernelFree(block);
    // Rows end in CR LF, and neither row 0 nor column 0 appears. "3.25 cm" is cut to its number so
    // that the pasted cell can be read as one, while the headers without a number stay whole.
    EXPECT_EQ(got, std::string("AB\tCD\r\n3.25\t\xE2\x80\xA6\r\n") + '\0');
}

// The length goes in as the size of the text and comes back as the part to keep. "3.25 cm" keeps 4
// characters and "-1e+5x" keeps 5, since signs and exponents count; a comma, a leading space, ^
// and * are accepted too. "AB" does not begin with a number and keeps its full length of 2.
TEST(TableText, NumberPrefix) {
    struct Case {
        const char* text;
        size_t length;
    } cases[] = {{"3.25 cm", 4}, {"AB", 2},     {"", 0},   {"-1e+5x", 5},
                 {"12", 2},      {"1,5 cm", 3}, {" 7", 2}, {"2^3*4y", 5}};
    for (const Case& c : cases) {
        size_t n = std::strlen(c.text);
        TableNumberPrefix(c.text, &n);
        EXPECT_EQ(n, c.length) << c.text;
    }
}

TEST(TableText, CellNumbersAndNumericColumns) {
    TwoDistances f;
    TableSetDisplayOption(f.table, 0);
    // The header is numeric while the entry below it is not, so column 2 would wrongly pass if the
    // header row were counted.
    TableSetCell(f.table, 1, 2, text("12"));
    TableSetCell(f.table, 2, 1, text("3.25 cm"));
    TableSetCell(f.table, 2, 2, text("x"));
    double v = 0;
    EXPECT_TRUE(TableCellNumber(&v, f.table, 2, 1));
    EXPECT_DOUBLE_EQ(v, 3.25);
    EXPECT_FALSE(TableCellNumber(&v, f.table, 2, 2));
    EXPECT_TRUE(TableColumnIsNumeric(f.table, 1));
    EXPECT_FALSE(TableColumnIsNumeric(f.table, 2)) << "headers are not entries";
    // All digits, but too long: such a cell is refused as a number and not read from a shortened
    // text.
    TableSetCell(f.table, 2, 1, text(std::string(600, '1').c_str()));
    EXPECT_FALSE(TableCellNumber(&v, f.table, 2, 1));
}

// --- Stored records
// -------------------------------------------------------------------------------

namespace {

// Runs the record writer twice on one context: the measure pass replaces the size of -1 with the
// real one, the buffer is made to fit, and the transfer pass writes into it. Skipping the first
// pass would ask the vector for an impossible size.
std::vector<uint8_t> writeRecord(GObj* table, int encoding = kEncodingUtf8, int* result = nullptr) {
    PickleContext ctx{};
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = table;
    ctx.destination.kind = kPickleSideRecord;
    ctx.destination.size = -1;
    ctx.destination.desc.encoding = encoding;
    EXPECT_LT(TableStreamRecord(&ctx), 20);
    std::vector<uint8_t> out(size_t(ctx.destination.size));
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = out.data();
    const int rc = TableStreamRecord(&ctx);
    if (result) *result = rc;
    return out;
}

// Reads straight from the caller's bytes; the cast is needed because the cursor type is not const.
// The size given is the exact length of the vector, which is the reader's limit in the truncation
// test.
int readRecord(GObj* table, const std::vector<uint8_t>& bytes, int encoding = kEncodingUtf8) {
    PickleContext ctx{};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.cursor = const_cast<uint8_t*>(bytes.data());
    ctx.source.size = int32_t(bytes.size());
    ctx.source.desc.encoding = encoding;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = table;
    return TableStreamRecord(&ctx);
}

// Builds a record by hand: tag at 0, total size at 4, header size at 8, header values from 12,
// then the cell text. With kCells and a 16-byte header, the 29 characters of text are padded to
// 32, so the total is 12 + 16 + 32 = 60.
std::vector<uint8_t> record(uint32_t headerSize, std::vector<int16_t> header,
                            const std::string& cells, uint32_t tag = 2317) {
    // Fits the values to the header size: 16 bytes hold eight, with missing ones set to zero, and
    // 12 bytes hold six. The cases can thus vary the header size without listing different values.
    header.resize(headerSize / 2);
    std::string text = cells;
    while (text.size() % 4) text.push_back('\0');
    std::vector<uint8_t> out(12 + headerSize + text.size());
    StoreU32(out.data(), tag);
    StoreU32(out.data() + 4, uint32_t(out.size()));
    StoreU32(out.data() + 8, headerSize);
    for (size_t i = 0; i < header.size(); ++i)
        StoreU16(out.data() + 12 + 2 * i, uint16_t(header[i]));
    std::memcpy(out.data() + 12 + headerSize, text.data(), text.size());
    return out;
}

// Rows 3, columns 3 (two sources) with the header and one entry.
const std::string kCells =
    "000"
    "0<T1xh><T1xk>"
    "0<T1x5><T1x7>";

}  // namespace

TEST(TableRecord, RoundTripIsByteIdentical) {
    TwoDistances f;
    // The header starts with left 11 and top 22, then 3 rows and 3 columns. In kCells a "0" is a
    // cell without text, so the nine cells are the whole of row 0 and column 0 empty and four
    // texts.
    const std::vector<uint8_t> fixture = record(16, {11, 22, 3, 3, 1, 0, 0, 0}, kCells);
    EXPECT_EQ(readRecord(f.table, fixture), 0);
    EXPECT_EQ(f.table->bounds.left, 11);
    EXPECT_EQ(cell(f.table, 1, 1), "h");
    EXPECT_EQ(cell(f.table, 2, 2), "7");
    EXPECT_EQ(writeRecord(f.table), fixture);
    // Through UTF-16 and back.
    const std::vector<uint8_t> wide = writeRecord(f.table, kEncodingUtf16);
    // A second table receives the UTF-16 form, so nothing left over from the first can make the
    // comparison pass. Written as UTF-8 again, it must match the original bytes.
    TwoDistances g;
    EXPECT_EQ(readRecord(g.table, wide, kEncodingUtf16), 0);
    EXPECT_EQ(writeRecord(g.table), fixture);
}

TEST(TableRecord, HeadersTagsSizesAndCells) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    };
    std::vector<uint8_t> overrun = record(16, {0, 0, 3, 3, 0}, kCells);
    // Makes the stored total four bytes larger than the data that is really there.
    StoreU32(overrun.data() + 4, uint32_t(overrun.size() + 4));
    // Surplus data gives kPickleLong: a 20-byte header or text after the ninth cell. Damage gives
    // kPickleBadRecord, including 30000 x 30000, which would mean 900 million cells, and 2 columns
    // where two sources need 3.
    const Case cases[] = {
        {"header 20", record(20, {0, 0, 3, 3, 0}, kCells), kPickleLong},
        {"header 12", record(12, {0, 0, 3, 3, 0}, kCells), kPickleBadRecord},
        {"wrong tag", record(16, {0, 0, 3, 3, 0}, kCells, 2316), kPickleBadRecord},
        {"total past the end", overrun, kPickleBadRecord},
        {"cell that does not parse",
         record(16, {0, 0, 3, 3, 0},
                "000"
                "0<Q1xh><T1xk>0<T1x5><T1x7>"),
         kPickleBadRecord},
        {"text ends early",
         record(16, {0, 0, 3, 3, 0},
                "000"
                "0<T1xh><T1xk>0"),
         kPickleBadRecord},
        {"huge rows x columns", record(16, {0, 0, 30000, 30000, 0}, kCells), kPickleBadRecord},
        {"negative rows", record(16, {0, 0, -3, 3, 0}, kCells), kPickleBadRecord},
        {"rows 0, columns 3", record(16, {0, 0, 0, 3, 0}, kCells), kPickleBadRecord},
        {"text after the last cell", record(16, {0, 0, 3, 3, 0}, kCells + "<T1xz>"), kPickleLong},
        {"columns that do not fit the sources", record(16, {0, 0, 3, 2, 0}, kCells),
         kPickleBadRecord},
    };
    for (const Case& c : cases) {
        TwoDistances f;
        EXPECT_EQ(readRecord(f.table, c.bytes), c.expected) << c.what;
        // Holds after the refused records too: a failed read must leave the table with at least
        // its two top rows, so the object can still be used and destroyed.
        EXPECT_GE(T(f.table)->rows, 2) << c.what;
    }
}

TEST(TableRecord, TruncatedAtEveryByteNeverReadsPast) {
    const std::vector<uint8_t> full = record(16, {0, 0, 3, 3, 1}, kCells);
    // Tries the lengths 0 to 59 of a 60-byte record. Even 57 to 59, which lose nothing but
    // padding, must be refused, because the stored total still says 60.
    for (size_t n = 0; n < full.size(); ++n) {
        TwoDistances f;
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        // Keeps spare capacity from hiding a read past the end, so a memory checker can notice it.
        cut.shrink_to_fit();
        const int rc = readRecord(f.table, cut);
        EXPECT_EQ(rc, kPickleBadRecord) << n;
    }
}

namespace {

// An older table record: length, columns at 4, data rows at 6; little-endian with a second
// descriptor block (5 bytes each) whose length is at offset 13, or big-endian with 6-byte
// descriptors at 10 + 32 x columns. Values follow the descriptors.
std::vector<uint8_t> legacy(bool big, int columns, int rows, std::vector<uint16_t> numbers,
                            std::vector<float> values) {
    // Grows the vector when the offset lies past its end, then stores the value in the byte order
    // asked for. This lets the code below write fields at fixed offsets without sizing the block
    // first.
    auto put16 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        if (v.size() < at + 2) v.resize(at + 2);
        if (big) {
            v[at] = uint8_t(x >> 8), v[at + 1] = uint8_t(x);
        } else {
            StoreU16(v.data() + at, uint16_t(x));
        }
    };
    auto put32 = [&](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        if (v.size() < at + 4) v.resize(at + 4);
        if (big) {
            for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
        } else {
            StoreU32(v.data() + at, x);
        }
    };
    const size_t stride = big ? 6 : 5;
    std::vector<uint8_t> descriptors;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Stores each number in the first two bytes of its slot; the resize fills the rest with
        // zeros and sets where the next slot starts.
        put16(descriptors, stride * i, numbers[i]);
        descriptors.resize(stride * (i + 1));
    }
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        // Copies the bits of the float, so that they can be written in either byte order like any
        // other 32-bit value. The value then takes one slot of the same 5 or 6 bytes as a
        // descriptor.
        std::memcpy(&bits, &values[i], 4);
        const size_t at = descriptors.size();
        put32(descriptors, at, bits);
        descriptors.resize(at + stride);
    }
    // The little-endian block is 17 bytes because its last field, the length at offset 13, takes
    // four. The big-endian one is 10 + 32 x 2 = 74 bytes for two columns.
    std::vector<uint8_t> rec(big ? 10 + 32 * size_t(columns) : 17, 0);
    put16(rec, 4, uint32_t(columns));
    put16(rec, 6, uint32_t(rows));
    if (big) {
        rec.insert(rec.end(), descriptors.begin(), descriptors.end());
    } else {
        put32(rec, 13, uint32_t(descriptors.size()));
    }
    // The place of this line matters: the big-endian length covers the descriptors already added,
    // while the little-endian one covers only the first block of 17. With two numbers and four
    // values that is 74 + 36 = 110 against 17, followed by a separate 30 bytes.
    put32(rec, 0, uint32_t(rec.size()));
    if (!big) rec.insert(rec.end(), descriptors.begin(), descriptors.end());
    return rec;
}

// Reads from a stream over a copy of the bytes and releases it whatever the result. The 5 passed
// in comes back as the left edge. After a successful read the caller owns rec->cells and must
// release them with TableFreeCells.
int readLegacy(const std::vector<uint8_t>& bytes, bool big, TableCreation* rec) {
    StreamHandle s = 0;
    EXPECT_EQ(StreamOpenMemoryCopy(uint32_t(bytes.size()), &s, bytes.data()), 0);
    const int rc = TableReadLegacy(s, rec, 5, 6, big ? 1 : 0);
    StreamRelease(s);
    return rc;
}

}  // namespace

TEST(TableRecord, OlderDocumentsInBothByteOrders) {
    Streams streams;
    calctest::CalcSketch sketch;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        TableCreation rec{};
        ASSERT_EQ(readLegacy(legacy(big, 2, 2, {1, 2}, {1.5f, 2.0f, 3.0f, 4.25f}), big, &rec), 0);
        // The record counts data rows and sources only; the reader adds the two top rows and the
        // first column, so 2 and 2 become 4 and 3.
        EXPECT_EQ(rec.rows, 4);
        EXPECT_EQ(rec.columns, 3);
        EXPECT_EQ(rec.lastRowOption, 0);
        EXPECT_EQ(rec.left, 5);
        ASSERT_NE(rec.cells, nullptr);
        // Cells lie row by row, so row 2, column 1 is at 2 x 3 + 1 = 7 and row 3, column 2 at 11.
        // Values such as 1.5 and 4.25 are exact in a float, so their texts carry no rounding.
        EXPECT_EQ(plain(rec.cells[2 * 3 + 1].node), "1.5");
        EXPECT_EQ(plain(rec.cells[3 * 3 + 2].node), "4.25");
        TableFreeCells(rec.rows, rec.columns, rec.cells);

        // Not simple: only the header rows and a live row.
        ASSERT_EQ(readLegacy(legacy(big, 2, 4, {2, 1}, {}), big, &rec), 0);
        // The four data rows of the record are not taken over: two top rows and one live row
        // remain.
        EXPECT_EQ(rec.rows, 3);
        EXPECT_EQ(rec.lastRowOption, 1);
        TableFreeCells(rec.rows, rec.columns, rec.cells);

        EXPECT_EQ(readLegacy(legacy(big, 2, 2, {1, 65535}, {}), big, &rec), kPickleUnknown);
        EXPECT_EQ(readLegacy(legacy(big, 21, 2, {}, {}), big, &rec), kPickleUnknown);
        EXPECT_EQ(readLegacy(legacy(big, 2, 51, {1, 2}, {}), big, &rec), kPickleUnknown);
        // rec has already been used for successful reads, so a refused one must leave cells null;
        // otherwise a caller could free cells that are gone.
        EXPECT_EQ(rec.cells, nullptr);

        const std::vector<uint8_t> full = legacy(big, 2, 2, {1, 2}, {1.5f, 2.0f, 3.0f, 4.25f});
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
            if (n >= 4) {
                // The length word still names the whole record: the stream ends early.
            }
            const int rc = readLegacy(cut, big, &rec);
            // Which code comes back depends on where the cut falls, so any value from 12 up counts
            // as a failure. Together with the null cells this means a cut record hands nothing
            // over to the caller.
            EXPECT_TRUE(rc >= 12) << n << " gave " << rc;
            EXPECT_EQ(rec.cells, nullptr) << n;
        }
    }
}

// --- Commands through the scripted dialogs
// --------------------------------------------------------

namespace {

// Builds on the two-distance sketch and replaces the shell services for its lifetime, so that
// dialogs are answered from a script. A point is selected beside the table, so the commands have
// to find the table within a mixed selection.
struct Commands : TwoDistances {
    ShellServicesGuard shell{RecordingShellServices()};
    Commands() {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        SelClearSelection();
        SelAddObject(a);
        SelAddObject(table);
    }
    // Drops callbacks that no dialog used, so they cannot run in a later test.
    ~Commands() { UiRunDialogScript().clear(); }
    // Runs a command with the dialog's fields seen and edited, answering ok.
    std::vector<FieldDescriptor> Run(void (*command)(int32_t), int ok, int count,
                                     std::function<void(FieldDescriptor*)> edit = {}) {
        std::vector<FieldDescriptor> seen;
        UiRunDialogScript().push_back([&seen, count, edit](void* data) {
            auto* f = static_cast<FieldDescriptor*>(data);
            // Copies the fields before edit changes them, so the result shows what the command
            // offered. The count must match the dialog's real number of fields, since the pointer
            // carries no length.
            seen.assign(f, f + count);
            if (edit) edit(f);
        });
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        command(0);
        // The callback refers to the local vector, so it must not outlive this call when the
        // command shows no dialog.
        UiRunDialogScript().clear();
        return seen;
    }
    // Gives the third argument of the latest dialog call, or -1 if none was logged since the log
    // was last cleared.
    int DialogKind() {
        const auto calls = ServiceLog().Calls("UiRunDialog");
        return calls.empty() ? -1 : int(std::get<int64_t>(calls.back().args[2]));
    }
};

}  // namespace

TEST(TableCommands, AddOneEntryOrSeveralTimedOnes) {
    Commands f;
    const std::vector<FieldDescriptor> seen = f.Run(TableAddEntriesCommand, 1, 3);
    EXPECT_EQ(f.DialogKind(), 16);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].value.i, 0) << "one entry preselected";
    EXPECT_EQ(seen[1].value.i, 10);
    EXPECT_EQ(seen[2].value.i, 1);
    EXPECT_EQ(T(f.table)->rows, 4);

    // The fields are the choice, the number of entries and the interval in seconds, which the
    // table keeps in milliseconds: 2 becomes 2000.
    f.Run(TableAddEntriesCommand, 1, 3, [](FieldDescriptor* d) {
        d[0].value.i = 1;
        d[1].value.i = 5;
        d[2].value.i = 2;
    });
    EXPECT_EQ(T(f.table)->rows, 4) << "timed entries come as the values change";
    EXPECT_EQ(T(f.table)->pendingEntries, 5);
    EXPECT_EQ(T(f.table)->entryInterval, 2000);
    // The next run starts from the pending count and the interval.
    const std::vector<FieldDescriptor> again = f.Run(TableAddEntriesCommand, 0, 3);
    EXPECT_EQ(again[1].value.i, 5);
    EXPECT_EQ(again[2].value.i, 2);
    EXPECT_EQ(T(f.table)->rows, 4) << "Cancel adds nothing";
}

TEST(TableCommands, RemoveTheLastEntryOrAllOfThem) {
    for (int live : {0, 1}) {
        SCOPED_TRACE(live);
        Commands f;
        TableSetDisplayOption(f.table, live);
        EXPECT_EQ(TableCanRemoveEntries(), 0);
        for (int i = 0; i < 3; ++i) {
            // The distances become 10, 15 and 20 while the rows go from 3 to 6. One removal leaves
            // 5, and choosing 1 in the dialog then takes the table down to 3.
            Move(f.b, 3.0 * (i + 2), 4.0 * (i + 2));
            TableAddEntry(f.table);
        }
        EXPECT_EQ(TableCanRemoveEntries(), 1);
        f.Run(TableRemoveEntriesCommand, 1, 1);
        EXPECT_EQ(f.DialogKind(), 17);
        EXPECT_EQ(T(f.table)->rows, 5);
        f.Run(TableRemoveEntriesCommand, 1, 1, [](FieldDescriptor* d) { d[0].value.i = 1; });
        EXPECT_EQ(T(f.table)->rows, 3);
        EXPECT_EQ(TableCanRemoveEntries(), 0);
        // One row is left, holding the current distance: b at (12, 16).
        EXPECT_NE(cell(f.table, 2, 1).find("20"), std::string::npos) << cell(f.table, 2, 1);
    }
}

// The entries are saved with the document: each entry added (by the command or timed) or removed
// marks it changed, so closing asks before they are lost; a refused removal marks nothing.
TEST(TableCommands, EveryChangeOfTheEntriesMarksTheDocumentChanged) {
    FakeClock clock;
    Commands f;
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    // Kept so that the global can be put back before the document is freed and does not point at
    // released memory.
    DocRecord* const previousDoc = CurrentDoc;
    CurrentDoc = doc;
    {
        DocServicesGuard docs(RecordingDocServices());
        // Counts the marks since the log was last cleared, so the expected numbers add up over the
        // steps: 1, then 3, then 4.
        auto marks = [] { return ServiceLog().Calls("DocSetModified").size(); };
        ServiceLog().Clear();
        f.Run(TableAddEntriesCommand, 1, 3);
        ASSERT_EQ(T(f.table)->rows, 4);
        EXPECT_EQ(marks(), 1u) << "one entry added";
        f.Run(TableAddEntriesCommand, 1, 3, [](FieldDescriptor* d) {
            d[0].value.i = 1;
            d[1].value.i = 2;
            d[2].value.i = 1;
        });
        // The first step leaves b at (30, 40), where it already is, so the two pending entries
        // come from the next two. Asking for timed entries marks nothing by itself: 1 + 2 = 3.
        for (int s = 0; s < 3; ++s) {
            clock.AdvanceMs(1000);
            Move(f.b, 30 + s, 40);
        }
        ASSERT_EQ(T(f.table)->rows, 6);
        EXPECT_EQ(marks(), 3u) << "two timed entries";
        f.Run(TableRemoveEntriesCommand, 1, 1);
        ASSERT_EQ(T(f.table)->rows, 5);
        EXPECT_EQ(marks(), 4u) << "the last entry removed";
        f.Run(TableRemoveEntriesCommand, 1, 1, [](FieldDescriptor* d) { d[0].value.i = 1; });
        ASSERT_EQ(T(f.table)->rows, 3);
        // A lower bound, because removing several rows may mark the document once or once for each
        // row.
        EXPECT_GE(marks(), 5u) << "all entries removed";
        const size_t before = marks();
        EXPECT_EQ(TableRemoveLastRow(f.table), 0);
        EXPECT_EQ(marks(), before) << "a refused removal changes nothing";
    }
    CurrentDoc = previousDoc;
    DocFree(doc);
}

namespace {

// A value table without its live row whose entry rows 2 to 4 hold the texts given.
struct PlotData : Commands {
    // Two additions to the new table make rows 2, 3 and 4. Both lists need the same length, at
    // most three, because the second is read by the indexes of the first.
    PlotData(std::vector<const char*> first, std::vector<const char*> second) {
        TableSetDisplayOption(table, 0);
        TableAddEntry(table);
        TableAddEntry(table);
        for (size_t i = 0; i < first.size(); ++i) {
            TableSetCell(table, int(i) + 2, 1, text(first[i]));
            TableSetCell(table, int(i) + 2, 2, text(second[i]));
        }
        // Replaces the selection made by the base, so that the table alone is selected for
        // plotting.
        SelClearSelection();
        SelAddObject(table);
    }
    // Collects the listed objects made by one construction, in the order of the sketch's list,
    // which the tests rely on when they compare points by position.
    std::vector<GObj*> Made(int construction) {
        std::vector<GObj*> out;
        for (GObj* o = sketch->firstObject; o; o = o->listNext)
            if (GObjIsListed(o) && o->constraint == construction) out.push_back(o);
        return out;
    }
    // The plotted point's two stored values.
    static std::pair<double, double> Pair(GObj* o) {
        return {geomtest::PoolDouble(o, 0), geomtest::PoolDouble(o, 1)};
    }
};

}  // namespace

TEST(TableCommands, PlotDataUsesTheNumericRowsOfTheChosenColumns) {
    // The rows are (1, 3 cm), (2, 4) and (x, 5). The unit is ignored, giving the points (1, 3) and
    // (2, 4); the third row has no number in its first column and gives none.
    PlotData f({"1", "2", "x"}, {"3 cm", "4", "5"});
    std::string example;
    std::vector<uint8_t> usable;
    TablePlotDataRecord seen{};
    UiRunDialogScript().push_back([&](void* data) {
        auto* r = static_cast<TablePlotDataRecord*>(data);
        // The values are copied out here because the record is looked at only while the dialog
        // runs. The example caption must be made here as well, since outside the command
        // TableCaptionNew returns null.
        seen.x = r->x;
        seen.y = r->y;
        seen.form = r->form;
        usable = r->usable;
        MfsNode* caption = TableCaptionNew();
        example = plain(caption);
        MfsFreeTree(caption);
    });
    ServiceLog().Script("UiRunDialog", int64_t{1});
    TablePlotDataCommand(0);
    UiRunDialogScript().clear();
    EXPECT_EQ(f.DialogKind(), 18);
    EXPECT_EQ(seen.form, 0);
    EXPECT_EQ(TablePlotColumnOfItem(seen.x.item), 1);
    EXPECT_EQ(TablePlotColumnOfItem(seen.y.item), 2);
    EXPECT_EQ(usable, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(example.front(), '(');
    EXPECT_NE(example.find(", "), std::string::npos) << example;
    const std::vector<GObj*> points = f.Made(77);
    ASSERT_EQ(points.size(), 2u) << "the text row is left out";
    EXPECT_EQ(PlotData::Pair(points[0]), (std::pair<double, double>{1, 3}));
    EXPECT_EQ(PlotData::Pair(points[1]), (std::pair<double, double>{2, 4}));
    EXPECT_EQ(TableCaptionNew(), nullptr) << "no example outside the command";
}

TEST(TableCommands, PlotDataInPolarFormConvertsDegrees) {
    PlotData f({"2", "3", "4"}, {"90", "180", "x"});
    f.sketch.SetUnits(1, 0);
    UiRunDialogScript().push_back([](void* data) {
        auto* r = static_cast<TablePlotDataRecord*>(data);
        r->form = 1;
    });
    ServiceLog().Script("UiRunDialog", int64_t{1});
    TablePlotDataCommand(0);
    UiRunDialogScript().clear();
    // The polar form makes its points with construction 81 and not 77. The third row is left out
    // because its angle is not a number.
    const std::vector<GObj*> points = f.Made(81);
    ASSERT_EQ(points.size(), 2u);
    // The angle is stored in radians, 90 x pi / 180, about 1.5708. The first value is a distance
    // and stays as typed, 3 in the second point.
    EXPECT_DOUBLE_EQ(PlotData::Pair(points[0]).second, 90 * 0.017453292519943334);
    EXPECT_DOUBLE_EQ(PlotData::Pair(points[1]).first, 3);
}

TEST(TableCommands, PlotDataWithoutNumbersShowsAlert425AndNoDialog) {
    PlotData f({"a", "b", "c"}, {"x", "y", "z"});
    // Accepting is scripted although no dialog should come, so a dialog shown by mistake would be
    // confirmed and noticed. The kind -1 proves that none was asked for.
    ServiceLog().Script("UiRunDialog", int64_t{1});
    TablePlotDataCommand(0);
    EXPECT_EQ(f.DialogKind(), -1);
    EXPECT_TRUE(f.Made(77).empty());
    // Cancel plots nothing.
    PlotData g({"1", "2", "3"}, {"1", "2", "3"});
    ServiceLog().Script("UiRunDialog", int64_t{0});
    TablePlotDataCommand(0);
    // Building the second fixture cleared the log, so this 18 comes from the second run: the
    // dialog was shown, and its answer 0 stopped the plotting.
    EXPECT_EQ(g.DialogKind(), 18);
    EXPECT_TRUE(g.Made(77).empty());
}
