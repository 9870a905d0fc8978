// Value tables through the sketch stream: a table of two distances with recorded entries saved as
// a page and as a clip at every save type and read back with its rows and cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calc/calcsvc.h"
#include "calc/table.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/mfsmarkup.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Move;

namespace {

using TableRecordStream = StreamTest;

// Collects the cells as plain UTF-8 text, row by row. Both indices start at 1, so five rows and
// three columns give 4 x 2 = 8 strings.
std::vector<std::string> Cells(GObj* table) {
    std::vector<std::string> out;
    const TableObject* t = reinterpret_cast<const TableObject*>(table);
    for (int r = 1; r < t->rows; ++r)
        for (int c = 1; c < t->columns; ++c) {
            MfsNode* node = TableCellAt(table, r, c)->node;
            MfsWriteContext wc{};
            wc.flags = kMfsWritePlain;
            wc.encoding = kEncodingUtf8;
            // The first call has no buffer and returns the length, the second fills the string. A
            // cell without a node counts as an empty string.
            std::string s(node ? MfsWriteTemplate(node, nullptr, 0, &wc) : 0, '\0');
            if (node) MfsWriteTemplate(node, s.data(), s.size(), &wc);
            out.push_back(s);
        }
    return out;
}

GObj* FindTable(SketchRecord* sketch) {
    for (GObj* o = sketch->firstObject; o; o = o->listNext)
        if (o->objClass == kClassTable) return o;
    return nullptr;
}

}  // namespace

TEST_F(TableRecordStream, ValueTablesSaveAndReadBackWithTheirEntries) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    ScopedSketch sketch;
    GObj* b = FreePoint(30, 40);
    GObj* d1 = Build(44, {FreePoint(0, 0), b});
    GObj* d2 = Build(44, {FreePoint(0, 0), FreePoint(0, 7)});
    GObj* table = Build(kRowValueTable, {d1, d2});
    ASSERT_NE(table, nullptr);
    TableSetDisplayOption(table, 0);
    // The first distance is recorded as 100 with b at (60, 80) and as 5 with b at (3, 4), while
    // the second stays 7. Entries that differ reveal rows that were swapped or lost.
    Move(b, 60, 80);
    TableAddEntry(table);
    Move(b, 3, 4);
    TableAddEntry(table);
    const std::vector<std::string> cells = Cells(table);
    ASSERT_EQ(cells.size(), 8u);
    for (int form : {1, 0}) {
        for (int saveType = 0; saveType < 3; saveType++) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", save type " << saveType);
            int rc = -1;
            const Bytes bytes = sketchtest::Write(sketch.get(), form, saveType, &rc);
            ASSERT_FALSE(bytes.empty());
            // The oldest form has no tables: they are left out.
            EXPECT_EQ(rc, saveType == 0 ? 13 : 0);
            // The oldest form keeps no table: no seed of it.
            if (saveType > 0)
                sketchtest::WriteFuzzSeed("DV_WRITE_TABLE_SEEDS", "table", form, saveType, bytes);
            SketchRecord* read = nullptr;
            rc = sketchtest::Read(bytes, form, saveType, &read);
            // A result code alone is not enough: the steps below need the sketch itself. Save type
            // 0 reports 13 when writing, yet its bytes still have to read back with 0.
            ASSERT_NE(read, nullptr) << rc;
            EXPECT_EQ(rc, 0);
            SketchRecord* previous = nullptr;
            // The invariant check takes no argument and works on the current sketch, so the one
            // just read has to be made current first.
            SketchSetCurrent(read, &previous);
            EXPECT_EQ(SketchCheckInvariants(), "");
            GObj* copy = FindTable(read);
            // A missing table is right for save type 0 alone. For a later type the check records
            // the failure, and the early way out keeps the code below from using a null table.
            if (saveType == 0 || !copy) {
                EXPECT_EQ(copy == nullptr, saveType == 0);
                SketchDestroy(read);
                SketchSetCurrent(previous, nullptr);
                continue;
            }
            EXPECT_EQ(reinterpret_cast<TableObject*>(copy)->rows, 5);
            EXPECT_EQ(reinterpret_cast<TableObject*>(copy)->lastRowOption, 0);
            EXPECT_EQ(Cells(copy), cells);
            EXPECT_GT(copy->bounds.right - copy->bounds.left, 10);
            // The pointer to the earlier sketch was saved above and is put back before the next
            // round writes.
            SketchDestroy(read);
            SketchSetCurrent(previous, nullptr);
        }
    }
}
