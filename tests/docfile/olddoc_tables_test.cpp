// Tables of older documents: the table record read in either byte order becomes a value table on
// its stored sources, what cannot be kept is left out with the rest of the document read on, and
// damaged records end in a result code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/table.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "tests/docfile/olddoc_records.h"

namespace {

using namespace oldfixture;

using OldDocClassData = StreamTest;

// A table record in the file's byte order. The length word counts the record from itself on; then
// the column and data-row counts. Big-endian, the column descriptors {number, flag} follow inside
// the record after 32 bytes per column, 6 bytes apart, and the values (a float each, 6 bytes apart)
// after them; little-endian, the record holds at offset 13 the length of a block of its own that
// follows it, with the descriptors and values 5 bytes apart.
struct TableBytes {
    std::vector<int> numbers;  // column numbers of the descriptors
    std::vector<int> flags;    // their flag bytes (0 when missing)
    int dataRows = 2;
    std::vector<float> values;  // row after row
    int columnsField = -1;      // the stored column count, when not the descriptors' count
    int64_t lengthDelta = 0;    // added to the record's length word
    int64_t lengthWord = -1;    // the length word itself, when given
    int64_t blockDelta = 0;     // added to the little-endian block's length

    uint32_t Length(int64_t bytes) const {
        return uint32_t(lengthWord >= 0 ? lengthWord : bytes + lengthDelta);
    }
    Bytes Write(bool be) const {
        const int columns = columnsField >= 0 ? columnsField : int(numbers.size());
        Data items{be, {}};
        const int pad = be ? 3 : 2;
        for (size_t i = 0; i < numbers.size(); ++i)
            items.u16(numbers[i]).u8(i < flags.size() ? flags[i] : 0).zeros(size_t(pad));
        for (float v : values) items.f32(v).zeros(size_t(pad - 1));
        Data record{be, {}};
        if (be) {
            const size_t length = 10 + 32 * size_t(std::max(columns, 0)) + items.bytes.size();
            record.u32(Length(int64_t(length))).u16(columns).u16(dataRows);
            record.zeros(2 + 32 * size_t(std::max(columns, 0)));
            record.bytes.insert(record.bytes.end(), items.bytes.begin(), items.bytes.end());
        } else {
            record.u32(Length(17)).u16(columns).u16(dataRows).zeros(5);
            record.u32(uint32_t(int64_t(items.bytes.size()) + blockDelta));
            record.bytes.insert(record.bytes.end(), items.bytes.begin(), items.bytes.end());
        }
        return record.bytes;
    }
};

// A measurement of kind (0 the segment's length, 9 the circle's radius) on record `of`.
OldRecord Measurement(bool be, int kind, int of, const std::string& name, int16_t top) {
    OldRecord m;
    m.genus = 29;
    m.oldClass = 0;
    m.construction = 22;
    m.size = be ? 12 : 9;
    m.box[0] = 300;
    m.box[1] = top;
    m.parents = {of};
    m.data = MeasureData(be, kind, name);
    return m;
}

OldRecord Table(bool be, const TableBytes& t, std::vector<int> sources) {
    OldRecord r;
    r.genus = 18;
    r.oldClass = 4;
    r.construction = 27;
    r.size = be ? 12 : 9;
    r.colour = 4;
    r.box[0] = 200;
    r.box[1] = 150;
    r.box[2] = 320;
    r.box[3] = 210;
    r.parents = std::move(sources);
    // A label the class cannot show.
    r.label = "T";
    r.textFlags = 1;
    r.data = t.Write(be);
    return r;
}

// A free point after the table, to show that the reading went on in step.
OldRecord Point(bool be, float x, float y) {
    OldRecord p;
    p.size = be ? 12 : 9;
    Data d{be, {}};
    d.f32(x).f32(y).u16(0).u16(0);
    p.data = d.bytes;
    return p;
}

// Two data rows of the length (6) and the radius (7), the table (8), a point after it (9).
std::vector<OldRecord> Records(bool be, const TableBytes& t, std::vector<int> sources = {6, 7}) {
    return {Measurement(be, 0, 3, "a", 20), Measurement(be, 9, 4, "r", 40), Table(be, t, sources),
            Point(be, 7, 9)};
}

const TableBytes kSimple = {{1, 2}, {}, 2, {1.5f, -2.25f, 3.0f, 40.125f}};

// The copy text of the table's entry rows (headers left out).
std::string EntryRows(GObj* table) {
    void* block = nullptr;
    uint32_t length = 0;
    if (TableToText(&block, &length, table, '\t') != 0 || !block) return "?";
    std::string text(static_cast<const char*>(block), length ? length - 1 : 0);
    KernelFree(block);
    const size_t firstRow = text.find("\r\n");
    return firstRow == std::string::npos ? text : text.substr(firstRow + 2);
}

const TableObject* TableOf(GObj* obj) {
    return reinterpret_cast<const TableObject*>(obj);
}

TEST_F(OldDocClassData, ASimpleTableKeepsItsValuesInEitherLayout) {
    std::string dumps[2];
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, Records(be, kSimple)), &o);
        EXPECT_EQ(o.rc, kDocOlderFormat);
        ASSERT_EQ(objs.size(), 9u);
        GObj *length = objs[5], *radius = objs[6], *table = objs[7];
        EXPECT_EQ(table->objClass, kClassTable);
        EXPECT_EQ(table->constraint, 105);
        EXPECT_EQ(table->genus, 68);
        ASSERT_EQ(ArenaCountOf(table->parents), 2);
        EXPECT_EQ(GObjListAt(table->parents, 0), length);
        EXPECT_EQ(GObjListAt(table->parents, 1), radius);
        EXPECT_EQ(table->colour, 0x0000C0u);
        EXPECT_EQ(table->bounds.left, 200);
        EXPECT_EQ(table->bounds.top, 150);
        const TableObject* t = TableOf(table);
        EXPECT_EQ(t->rows, 4);
        EXPECT_EQ(t->columns, 3);
        EXPECT_EQ(t->lastRowOption, 0);
        EXPECT_EQ(table->label.shown, 0);
        // The stored values, as recorded; the live sources do not replace them.
        EXPECT_EQ(EntryRows(table), "1.5\t-2.25\r\n3.0\t40.125\r\n");
        // The record after the table was read in step.
        EXPECT_EQ(objs[8]->objClass, kClassPoint);
        EXPECT_EQ(PointObjPosition(objs[8]).x, 7);
        EXPECT_EQ(PointObjPosition(objs[8]).y, 9);
        dumps[be] = Dump(Page(o));
        ExpectSameAfterSaveAndReopen(o);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

TEST_F(OldDocClassData, ATableThatIsNotSimpleFollowsItsSourcesInItsLastRow) {
    // Column numbers out of place, or a set flag: only the header and a live row are kept.
    const TableBytes cases[] = {
        {{2, 1}, {}, 1, {}},
        {{1, 2}, {0, 1}, 3, {}},
    };
    for (const TableBytes& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(be ? "big-endian" : "little-endian");
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, Records(be, c)), &o);
            EXPECT_EQ(o.rc, kDocOlderFormat);
            ASSERT_EQ(objs.size(), 9u);
            GObj* table = objs[7];
            EXPECT_EQ(table->objClass, kClassTable);
            const TableObject* t = TableOf(table);
            EXPECT_EQ(t->rows, 3);
            EXPECT_EQ(t->lastRowOption, 1);
            double a = 0;
            ASSERT_TRUE(CalcObjValue(objs[5], &a));
            // The live row shows the sources' values, whatever the record held.
            const std::string rows = EntryRows(table);
            EXPECT_NE(rows.find(std::to_string(int(a))), std::string::npos) << rows;
            ExpectSameAfterSaveAndReopen(o);
        }
}

TEST_F(OldDocClassData, TablesThatCannotBeKeptAreLeftOutAndTheReadingGoesOn) {
    struct Case {
        const char* name;
        TableBytes table;
        std::vector<int> sources;
        int construction = 27;
        bool sourceLeftOut = false;
    };
    TableBytes longRecord = kSimple;
    longRecord.lengthDelta = 64001;  // padded below so that the bytes are there
    const Case cases[] = {
        {"no column", {{}, {}, 2, {}, 0}, {6, 7}},
        {"21 columns", {{1, 2}, {}, 2, {}, 21}, {6, 7}},
        {"no data row", {{1, 2}, {}, 0, {}}, {6, 7}},
        {"51 data rows", {{1, 2}, {}, 51, {}}, {6, 7}},
        {"column number 0", {{0}, {}, 1, {}}, {6}},
        {"column number 21", {{1, 21}, {1}, 1, {}}, {6, 7}},
        {"more columns than sources", {{1, 3}, {}, 1, {}}, {6, 7}},
        {"fewer columns than sources", {{1}, {}, 1, {1}}, {6, 7}},
        {"a source left out", kSimple, {6, 7}, 27, true},
        {"not a table's construction", kSimple, {6, 7}, 22},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            std::vector<OldRecord> records = Records(be, c.table, c.sources);
            records[2].construction = c.construction;
            // A measurement kind without a translation leaves the radius out.
            if (c.sourceLeftOut) records[1].data = MeasureData(be, 30, "r");
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
            EXPECT_EQ(o.rc, 12);
            ASSERT_EQ(objs.size(), c.sourceLeftOut ? 7u : 8u);
            for (GObj* obj : objs) EXPECT_NE(obj->objClass, kClassTable);
            EXPECT_EQ(PointObjPosition(objs.back()).x, 7);
        }
    // A record longer than 64000 bytes is passed over whole.
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        std::vector<OldRecord> records = Records(be, longRecord);
        Bytes& data = records[2].data;
        data.insert(be ? data.end() : data.begin() + 17, 64001, 0);
        Opened o;
        const std::vector<GObj*> objs = OpenObjects(WithRecords(be, records), &o);
        EXPECT_EQ(o.rc, 12);
        ASSERT_EQ(objs.size(), 8u);
        EXPECT_EQ(PointObjPosition(objs[7]).x, 7);
    }
}

TEST_F(OldDocClassData, DamagedTableRecordsEndTheReading) {
    struct Case {
        const char* name;
        TableBytes table;
        int rc;
    };
    auto with = [](auto edit) {
        TableBytes t = kSimple;
        edit(t);
        return t;
    };
    const Case cases[] = {
        {"a length shorter than its word", with([](TableBytes& t) { t.lengthWord = 2; }), 39},
        {"a length word beyond any record", with([](TableBytes& t) { t.lengthDelta = -100; }), 39},
        {"values cut short", with([](TableBytes& t) { t.values.pop_back(); }), 39},
        // The data ends inside the table: what was read before it is kept.
        {"a record past the end", with([](TableBytes& t) { t.lengthDelta = 60000; }), 2},
    };
    for (const Case& c : cases)
        for (bool be : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (be ? ", big-endian" : ", little-endian"));
            TableBytes t = c.table;
            Opened o;
            const std::vector<GObj*> objs = OpenObjects(WithRecords(be, Records(be, t)), &o);
            EXPECT_EQ(o.rc, c.rc);
            if (c.rc == 2) {
                EXPECT_EQ(objs.size(), 7u);
            } else {
                EXPECT_EQ(o.doc, nullptr);
            }
        }
    // The little-endian block of descriptors and values past the end of the data: too long to
    // keep, and no table to pass over.
    TableBytes block = kSimple;
    block.blockDelta = 100000;
    Opened o;
    OpenObjects(WithRecords(false, Records(false, block)), &o);
    EXPECT_EQ(o.rc, 39);
    EXPECT_EQ(o.doc, nullptr);
}

TEST_F(OldDocClassData, EveryAllocationFailureOfATableGives100AndLeavesNothing) {
    FailEveryAllocation(WithRecords(false, Records(false, kSimple)));
    FailEveryAllocation(WithRecords(true, Records(true, TableBytes{{2, 1}, {}, 1, {}})));
}

}  // namespace
