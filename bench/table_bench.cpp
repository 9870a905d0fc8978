// Cost of the copy text of a value table: TableToText of a table of 1,000 entry rows and two
// columns, beside a bare loop that joins the same cell texts with tabs and "\r\n" into a string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/sketch_page.h"
#include "calc/table.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"

namespace {

using benchpage::Fail;
using benchpage::Make;
using benchpage::Point;

constexpr int kDistance = 44;
constexpr int kValueTable = 105;

// std::to_string gives six decimals, so row 2, column 1 is 0.5 + 1 and reads "1.500000 cm". The
// text is plain ASCII, which lets it be widened and narrowed character by character.
std::u16string cellText(int row, int column) {
    const std::string s = std::to_string(row * 0.25 + column) + " cm";
    return std::u16string(s.begin(), s.end());
}

struct TableSketch {
    SketchRecord* sketch = nullptr;
    SketchRecord* previous = nullptr;
    bool ownStreams = false;
    GObj* table = nullptr;
    explicit TableSketch(int rows) {
        // Only a stream table created here is freed by the destructor; one that already exists is
        // left to its owner.
        ownStreams = !StreamTable;
        if (ownStreams && StreamTableInit() != 0) Fail("no stream table");
        sketch = SketchCreate(nullptr);
        if (!sketch) Fail("no sketch");
        // Keeps the sketch that was current so the destructor can put it back.
        SketchSetCurrent(sketch, &previous);
        GObj* d1 = Make(kDistance, {Point(0, 0), Point(30, 40)});
        GObj* d2 = Make(kDistance, {Point(0, 0), Point(0, 7)});
        table = Make(kValueTable, {d1, d2});
        // Two rows and one column come on top of the entries: 1000 entry rows need 1002 rows by 3
        // columns.
        if (!TableAllocCells(table, rows + 2, 3)) Fail("no cells");
        auto* t = reinterpret_cast<TableObject*>(table);
        t->rows = rows + 2;
        // Fills rows 2 to 1001 and columns 1 and 2, 2000 cells in all for 1000 entry rows.
        for (int r = 2; r < t->rows; ++r)
            for (int c = 1; c < 3; ++c) {
                TableCell* cell = TableCellAt(table, r, c);
                // The cell's earlier node is released before the pointer is overwritten, or it
                // would leak.
                MfsTreeFree(cell->node);
                const std::u16string text = cellText(r, c);
                cell->node = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
                if (!cell->node) Fail("no cell text");
            }
    }
    ~TableSketch() {
        SketchDestroy(sketch);
        SketchSetCurrent(previous, nullptr);
        if (ownStreams) StreamTableFree();
    }
};

void CopyText(benchmark::State& state) {
    TableSketch s(int(state.range(0)));
    uint32_t bytes = 0;
    for (auto _ : state) {
        void* block = nullptr;
        // Each call returns a new block that the caller frees, so the timed cost includes
        // KernelFree.
        if (TableToText(&block, &bytes, s.table, '\t') != 0) Fail("no copy text");
        benchmark::DoNotOptimize(block);
        KernelFree(block);
    }
    state.counters["bytes"] = bytes;
}

void CopyTextBare(benchmark::State& state) {
    const int rows = int(state.range(0));
    // The texts are made before the loop, leaving only the joining to be timed. They lie row by
    // row, column 1 before column 2.
    std::vector<std::string> cells;
    for (int r = 2; r < rows + 2; ++r)
        for (int c = 1; c < 3; ++c) {
            const std::u16string w = cellText(r, c);
            cells.emplace_back(w.begin(), w.end());
        }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        out.reserve(size_t(rows) * 24);
        for (size_t i = 0; i < cells.size(); ++i) {
            out += cells[i];
            // Even indexes are first columns and get a tab; odd ones end the row.
            out += i % 2 ? "\r\n" : "\t";
        }
        // The closing null is counted in the bytes counter too.
        out.push_back('\0');
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}

}  // namespace

// The argument is the number of entry rows, read back through state.range(0).
BENCHMARK(CopyText)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyTextBare)->Arg(1000)->Unit(benchmark::kMicrosecond);
