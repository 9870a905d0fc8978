// The stored record of tables (tag 2317) and the tables of older documents; see table.h.
//
// Record, little-endian: tag, total size, header size (16), the header {left, top, rows, columns,
// live last row, 0, 0, 0} as i16, then every cell in row order as its markup (in the stream's text
// encoding) or "0" for an empty cell, padded with zeros to a multiple of 4 bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calc/table.h"
#include "docfile/docstyles.h"
#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

// Converts a table between its live object, its stored record and a record in another text
// encoding, and builds tables from two older layouts. TableStreamRecord picks the route by the
// kinds of the two sides: an object is encoded, a record is parsed into an object, and record to
// record is copied or parsed and encoded again. Parsing collects the cells in a TableCreation,
// which owns the node trees until they are taken over or freed. Results are numbers in which those
// from kPickleAbort up end the work, while lower warnings are merged with max and returned at the
// end. TableReadLegacy fills the same TableCreation from a stream.
constexpr int kHeaderSize = 16;
constexpr int kRecordHead = 12;
constexpr int kPickleBadPass = 31;
constexpr int kWarnInexact = kPickleTextLossy;
constexpr uint32_t kLegacyMaxLength = 64000;
constexpr int kLegacyMaxColumns = 20, kLegacyMaxRows = 50;

int loadMode() {
    return CurrentSketch ? CurrentSketch->loadMode : kLoadInteractive;
}

// Fonts are stored as the document's font numbers, but in tool documents and applied tools.
bool mapFonts() {
    // False in the two tool modes, where writer and reader both leave the font callback null, so
    // the two directions must keep using this same test.
    const int mode = loadMode();
    return mode != kLoadToolBuild && mode != kLoadToolApply;
}

size_t unitOf(int encoding) {
    return encoding == kEncodingUtf16 ? 2 : 1;
}

void appendEmptyCell(std::string* out, int encoding) {
    out->push_back('0');
    if (encoding == kEncodingUtf16) out->push_back('\0');
}

// The whole record for a header and the cells of its stored rows and columns. 0 or warning 9.
int encodeRecord(const int16_t header[8], const TableCell* cells, int cellColumns, int encoding,
                 std::string* out) {
    // The cell text is built first because the total at offset 4 needs its final length, padding
    // included. A 2 by 2 table of empty one-byte cells gives 4 bytes of text and a total of 12 +
    // 16 + 4 = 32.
    std::string text;
    int result = 0;
    const int rows = header[2], columns = header[3];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            MfsNode* node =
                cells ? cells[size_t(r) * size_t(cellColumns) + size_t(c)].node : nullptr;
            // Row 0 and column 0 are written as empty even when a node is there, which matches the
            // reader, where content in them is dropped.
            if (!node || r == 0 || c == 0) {
                appendEmptyCell(&text, encoding);
                continue;
            }
            MfsWriteContext wc{};
            wc.encoding = encoding;
            wc.font = mapFonts() ? FontListMapIdCallback : nullptr;
            // The first call has no buffer and just measures. It counts units, not bytes, so the
            // resize multiplies by the unit size.
            const size_t units = MfsWriteTemplate(node, nullptr, 0, &wc);
            const size_t at = text.size();
            text.resize(at + units * unitOf(encoding));
            // Cleared so that the lossy test below sees just the flags of the real write.
            wc.flags = 0;
            MfsWriteTemplate(node, text.data() + at, units, &wc);
            if (wc.flags & kMfsWriteLossy) result = kWarnInexact;
        }
    while (text.size() % 4) text.push_back('\0');
    out->assign(size_t(kRecordHead + kHeaderSize), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out->data());
    StoreU32(p, kTableStoredTag);
    // The total counts everything from the tag to the padding. A reader uses it to find the end of
    // the record.
    StoreU32(p + 4, uint32_t(kHeaderSize + kRecordHead + text.size()));
    StoreU32(p + 8, kHeaderSize);
    for (int i = 0; i < 8; ++i) StoreU16(p + kRecordHead + 2 * i, uint16_t(header[i]));
    out->append(text);
    return result;
}

// What an object stores: every row and column of a value table (only the sizing and header rows
// while a tool document is built), nothing of an iteration table.
void storedShape(GObj* obj, int16_t header[8]) {
    const TableObject* t = reinterpret_cast<const TableObject*>(obj);
    std::fill(header, header + 8, int16_t(0));
    header[0] = obj->bounds.left;
    header[1] = obj->bounds.top;
    // Without cells, or for constraint 106, rows and columns both stay 0. The reader accepts that
    // pair as a table without stored cells, but rejects a record where just one of them is 0.
    if (obj->constraint != 106 && t->cells) {
        // Dropping rows at the end keeps the cell indexing valid, since cells are found by row
        // times the column count.
        header[2] = int16_t(loadMode() == kLoadToolBuild ? std::min(t->rows, 2) : t->rows);
        header[3] = int16_t(t->columns);
    }
    header[4] = int16_t(t->lastRowOption ? 1 : 0);
}

// The checks of a record source: 0, 4 for a longer header, 39.
int checkRecord(const uint8_t* p, size_t size, size_t* total, size_t* headerSize) {
    // The length is tested before the tag and sizes are read, so a null or short source is never
    // dereferenced.
    if (!p || size < size_t(kRecordHead + kHeaderSize)) return kPickleBadRecord;
    if (LoadU32(p) != uint32_t(kTableStoredTag)) return kPickleBadRecord;
    *total = LoadU32(p + 4);
    *headerSize = LoadU32(p + 8);
    // The total may be smaller than the bytes at hand, since other data can follow, but it may not
    // exceed them. It must also leave room for the head and the header.
    if (*headerSize < size_t(kHeaderSize) || *total < *headerSize + kRecordHead || *total > size)
        return kPickleBadRecord;
    return *headerSize > size_t(kHeaderSize) ? kPickleLong : 0;
}

}  // namespace

int TableReadCells(const uint8_t* record, size_t size, int encoding, TableCreation* rec) {
    *rec = TableCreation{};
    size_t total = 0, headerSize = 0;
    int result = checkRecord(record, size, &total, &headerSize);
    if (result >= kPickleAbort) return result;
    const uint8_t* h = record + kRecordHead;
    rec->left = int16_t(LoadU16(h));
    rec->top = int16_t(LoadU16(h + 2));
    const int rows = int16_t(LoadU16(h + 4));
    const int columns = int16_t(LoadU16(h + 6));
    rec->lastRowOption = LoadU16(h + 8) ? 1 : 0;
    // Starts after the header size the record states, not after 16, so the extra fields of a
    // longer header are skipped.
    const uint8_t* text = record + kRecordHead + headerSize;
    const size_t textBytes = total - kRecordHead - headerSize;
    // The counts come from the file: each cell takes at least one byte of the cell text.
    if (rows < 0 || columns < 0 || (rows == 0) != (columns == 0) ||
        size_t(rows) * size_t(columns) > textBytes)
        return kPickleBadRecord;
    if (rows == 0) return result;
    int readRows = rows;
    auto* cells = static_cast<TableCell*>(
        KernelAlloc(size_t(rows) * size_t(columns) * sizeof(TableCell), kAllocZero));
    // When there is no room for the whole table, a second try keeps the first two rows. A table of
    // 100 rows then arrives with 2, and rec->rows tells the caller so.
    if (!cells && rows >= 3) {
        readRows = 2;
        cells = static_cast<TableCell*>(
            KernelAlloc(size_t(readRows) * size_t(columns) * sizeof(TableCell), kAllocZero));
    }
    if (!cells) return kPickleNoMemory;
    // Set before parsing starts, because fail frees through these fields. The zeroed block makes
    // cells not yet parsed null nodes.
    rec->rows = readRows;
    rec->columns = columns;
    rec->cells = cells;
    const size_t unit = unitOf(encoding);
    MfsParseContext ctx{};
    ctx.encoding = encoding;
    ctx.font = mapFonts() ? FontListIdAtCallback : nullptr;
    MfsParseState st{};
    // The length is passed in units, so for UTF-16 an odd last byte is left out.
    MfsParseStateInit(&st, &ctx, text, textBytes / unit);
    // Frees the trees parsed so far and clears the counts with the pointer, so the caller gets no
    // cells to free after an error.
    auto fail = [&](int code) {
        TableFreeCells(rec->rows, rec->columns, rec->cells);
        rec->cells = nullptr;
        rec->rows = rec->columns = 0;
        return code;
    };
    for (int i = 0; i < readRows * columns; ++i) {
        // A full unit must remain before it is read; text that ends before all cells are found
        // makes the record bad.
        if (st.cursor + unit > st.end) return fail(kPickleBadRecord);
        const uint32_t first = unit == 2 ? LoadU16(st.cursor) : *st.cursor;
        if (first == '0') {
            st.cursor += unit;
            continue;
        }
        MfsNode* node = nullptr;
        // Code 1 is kept as a warning, 2 means no memory, and 3 or more is a bad record.
        const int rc = MfsParseElement(&st, &node, nullptr);
        if (rc == 2) return fail(kPickleNoMemory);
        if (rc >= 3 || !node) return fail(kPickleBadRecord);
        if (rc == 1) result = std::max(result, kWarnInexact);
        // Row 0 and column 0 never hold content.
        if (i < columns || i % columns == 0) {
            MfsFreeTree(node);
            continue;
        }
        cells[i].node = node;
    }
    // Padding leaves at most 3 bytes: 5 bytes of text are padded to 8. More than that is reported
    // as extra data, except after the two-row fallback, where the unread rows are still there.
    if (readRows == rows && st.end - st.cursor > 3) result = std::max(result, int(kPickleLong));
    return result;
}

int TableStreamRecord(PickleContext* ctx) {
    if (ctx->pass != kPicklePassTransfer && ctx->pass != kPicklePassMeasure) return kPickleBadPass;
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    std::string bytes;
    int result = 0;
    size_t consumed = 0;
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        if (dst.kind == kPickleSideObject) return kPickleNoData;
        int16_t header[8];
        storedShape(src.obj, header);
        const TableObject* t = reinterpret_cast<const TableObject*>(src.obj);
        // The column count of the object is the row stride into its cells, while the header
        // decides how many rows are written.
        result = encodeRecord(header, t->cells, t->columns, dst.desc.encoding, &bytes);
    } else {
        // A null cursor with size 0 passes here and is then refused by checkRecord as a bad
        // record.
        if (src.size < 0 || (!src.cursor && src.size > 0)) return kPickleNoData;
        size_t total = 0, headerSize = 0;
        result = checkRecord(src.cursor, size_t(src.size), &total, &headerSize);
        if (result >= kPickleAbort) return result;
        // The source later moves by the stated total, not by its whole size, so it stops at
        // whatever follows the record.
        consumed = total;
        if (dst.kind == kPickleSideObject) {
            // Measuring towards an object checks the head of the record and leaves dst.size alone,
            // since no bytes are produced.
            if (ctx->pass == kPicklePassMeasure) return result;
            if (!dst.obj) return kPickleNoData;
            TableCreation rec{};
            const int rc = TableReadCells(src.cursor, size_t(src.size), src.desc.encoding, &rec);
            result = std::max(result, rc);
            // Returns before the object is touched, so a record that fails to parse leaves it as
            // it was.
            if (result >= kPickleAbort) return result;
            if (!TableTakeRecord(dst.obj, &rec)) return kPickleBadRecord;
            if (ctx->advance) src.cursor += consumed;
            return result;
        }
        if (src.desc.encoding == dst.desc.encoding || unitOf(src.desc.encoding) == 0) {
            // The cell text is copied unchanged under a 16-byte header.
            const size_t text = total - kRecordHead - headerSize;
            bytes.assign(size_t(kRecordHead + kHeaderSize), '\0');
            auto* p = reinterpret_cast<uint8_t*>(bytes.data());
            StoreU32(p, kTableStoredTag);
            StoreU32(p + 4, uint32_t(kRecordHead + kHeaderSize + text));
            StoreU32(p + 8, kHeaderSize);
            std::memcpy(p + kRecordHead, src.cursor + kRecordHead, kHeaderSize);
            bytes.append(reinterpret_cast<const char*>(src.cursor + kRecordHead + headerSize),
                         text);
        } else {
            // Another text encoding: the cells are read and written again.
            TableCreation rec{};
            const int rc = TableReadCells(src.cursor, size_t(src.size), src.desc.encoding, &rec);
            if (rc >= kPickleAbort) return rc;
            result = std::max(result, rc);
            int16_t header[8];
            for (int i = 0; i < 8; ++i)
                header[i] = int16_t(LoadU16(src.cursor + kRecordHead + 2 * i));
            // The counts come from what was read, not from the source, because the low-memory
            // fallback may have kept two rows. The old count would make encodeRecord run past the
            // cells.
            header[2] = int16_t(rec.rows);
            header[3] = int16_t(rec.columns);
            result = std::max(
                result, encodeRecord(header, rec.cells, rec.columns, dst.desc.encoding, &bytes));
            // The encoded bytes no longer need the trees, which still belong to this function.
            TableFreeCells(rec.rows, rec.columns, rec.cells);
        }
    }
    if (ctx->pass == kPicklePassMeasure) {
        // The size is that of the fully encoded record, so a buffer of this size passes the check
        // of the transfer pass.
        dst.size = int32_t(bytes.size());
        return result;
    }
    if (!dst.cursor) return kPickleNoData;
    // A negative size means the capacity is not checked; the caller must then provide enough room.
    if (dst.size >= 0 && size_t(dst.size) < bytes.size()) return kPickleBadRecord;
    std::memcpy(dst.cursor, bytes.data(), bytes.size());
    if (ctx->advance) {
        if (src.kind != kPickleSideObject) src.cursor += consumed;
        dst.cursor += bytes.size();
    }
    return result;
}

// --- Older documents
// ------------------------------------------------------------------------------

namespace {

// Reads numbers at byte offsets in either byte order. Each read checks its bounds first and
// returns false past the end, leaving the output unchanged.
struct LegacyBytes {
    const uint8_t* data;
    size_t size;
    bool big;  // the other byte order
    bool u16(size_t at, uint32_t* v) const {
        if (at + 2 > size) return false;
        *v = big ? uint32_t(data[at]) << 8 | data[at + 1] : LoadU16(data + at);
        return true;
    }
    bool u32(size_t at, uint32_t* v) const {
        if (at + 4 > size) return false;
        *v = big ? uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                       uint32_t(data[at + 2]) << 8 | data[at + 3]
                 : LoadU32(data + at);
        return true;
    }
    bool f32(size_t at, float* v) const {
        uint32_t bits = 0;
        if (!u32(at, &bits)) return false;
        std::memcpy(v, &bits, 4);
        return true;
    }
};

}  // namespace

int TableReadLegacy(int16_t stream, TableCreation* rec, int left, int top, int byteSwapped) {
    *rec = TableCreation{};
    uint8_t head[4];
    int result = StreamRead(4, head, stream);
    if (result >= kPickleAbort) return result;
    const LegacyBytes lengthWord{head, 4, byteSwapped != 0};
    uint32_t length = 0;
    lengthWord.u32(0, &length);
    // Checked before the buffer is allocated, since the length comes straight from the stream.
    if (length > kLegacyMaxLength) return kPickleUnknown;
    // The length counts the record from its length word on.
    if (length < 4) return kPickleBadRecord;
    std::vector<uint8_t> record(length);
    std::memcpy(record.data(), head, 4);
    if (length > 4) {
        const int rc = StreamRead(length - 4, record.data() + 4, stream);
        // Here even a warning counts as failure, because the rest of the code needs the complete
        // record.
        if (rc) return rc >= kPickleAbort ? rc : int(kPickleBadRecord);
    }
    const LegacyBytes r{record.data(), record.size(), byteSwapped != 0};
    uint32_t columns = 0, dataRows = 0;
    if (!r.u16(4, &columns) || !r.u16(6, &dataRows)) return kPickleBadRecord;
    if (columns < 1 || columns > uint32_t(kLegacyMaxColumns)) return kPickleUnknown;
    if (dataRows < 1 || dataRows > uint32_t(kLegacyMaxRows)) return kPickleUnknown;
    // The descriptors: inside the record in the other byte order (6 bytes each), else a block of
    // their own (5 bytes each) whose length is stored at offset 13.
    std::vector<uint8_t> second;
    LegacyBytes block = r;
    size_t at = 0, stride = 0;
    if (byteSwapped) {
        // With 3 columns the descriptors start at 10 + 96 = 106 and take 18 bytes, so the values
        // start at 124. In the separate block they start at 0 and the values at 15.
        at = 10 + 32 * size_t(columns);
        stride = 6;
    } else {
        uint32_t blockLength = 0;
        if (!r.u32(13, &blockLength)) return kPickleBadRecord;
        if (blockLength > kLegacyMaxLength) return kPickleUnknown;
        second.resize(blockLength);
        if (blockLength) {
            const int rc = StreamRead(blockLength, second.data(), stream);
            if (rc) return rc >= kPickleAbort ? rc : int(kPickleBadRecord);
        }
        block = LegacyBytes{second.data(), second.size(), false};
        stride = 5;
    }
    // Stays true when the columns are numbered 1, 2, 3 and so on in order, all with flag 0. Any
    // other table keeps its shape but not its values.
    bool simple = true;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        uint32_t number = 0;
        const size_t d = at + stride * i;
        if (!block.u16(d, &number) || d + 3 > block.size) return kPickleBadRecord;
        const uint8_t flag = block.data[d + 2];
        if (number != i + 1 || flag != 0) simple = false;
        // The highest number sets the width, so columns numbered 2 and 5 give a table of 6
        // columns, with column 0 included.
        largest = std::max(largest, number);
    }
    // Column numbers start at 1; a table of no column or of more than 20 cannot be kept.
    if (largest < 1 || largest > uint32_t(kLegacyMaxColumns)) return kPickleUnknown;
    rec->left = left;
    rec->top = top;
    // A simple table gets two rows above its data: 10 data rows of 3 columns become 12 rows by 4
    // columns. Otherwise three empty rows are made and the last-row option is set.
    rec->rows = simple ? int(dataRows) + 2 : 3;
    rec->columns = int(largest) + 1;
    rec->lastRowOption = simple ? 0 : 1;
    rec->cells = static_cast<TableCell*>(
        KernelAlloc(size_t(rec->rows) * size_t(rec->columns) * sizeof(TableCell), kAllocZero));
    if (!rec->cells) return kPickleNoMemory;
    auto fail = [&](int code) {
        TableFreeCells(rec->rows, rec->columns, rec->cells);
        *rec = TableCreation{};
        return code;
    };
    if (simple && rec->rows > 2) {
        size_t value = at + stride * columns;
        // Values lie row by row, one per stride. The float takes the first 4 bytes, and the
        // remaining 1 or 2 are skipped.
        for (int row = 2; row < rec->rows; ++row)
            for (int c = 1; c < rec->columns; ++c, value += stride) {
                float f = 0;
                if (!block.f32(value, &f)) return fail(kPickleBadRecord);
                char16_t text[30];
                NumFormatValue(text, double(f), 30, 1);
                int32_t n = 0;
                while (n < 29 && text[n]) ++n;
                MfsNode* node = MfsNewTextNodeW(nullptr, text, n);
                if (!node) return fail(kPickleNoMemory);
                rec->cells[size_t(row) * size_t(rec->columns) + size_t(c)].node = node;
            }
    }
    return result;
}
