// Markup notation: the bounded reader, the writer and the plain-text form; see mfsmarkup.h.
#include "text/mfsmarkup.h"

#include <bit>
#include <cstring>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "text/descrsymbol.h"
#include "text/mfsmethods.h"

// Stored UTF-16 is little-endian; units are loaded in native order.
static_assert(std::endian::native == std::endian::little, "UTF-16 markup is read natively");

namespace {

// Elements being read on this thread, across nested reader calls (an argument callback that
// reads its argument continues the count).
thread_local int nesting = 0;

// A letter's index is the index of its 16-bit field counted from style.font: 'W' at 2 is the third
// field. The order must follow the fields, and the 11 letters match the loop in MfsStyleWrite.
constexpr char kStyleLetters[] = "P#WSUOTRGL+";

// --- Reading units ----------------------------------------------------------------------------

MfsParseContext* realContext(const MfsParseState* st) {
    // kMfsParseBytes1252 is a marker and not an object, so it must be filtered out before any
    // member is read.
    return st->context == kMfsParseBytes1252 ? nullptr : st->context;
}

// No context means UTF-16 and the marker means the fallback encoding. The marker is tested before
// the context is read.
int encodingOf(const MfsParseContext* ctx) {
    if (!ctx) return kEncodingUtf16;
    if (ctx == kMfsParseBytes1252) return kEncodingFallback;
    return ctx->encoding;
}

size_t unitsLeft(const MfsParseState* st) {
    // A half unit at the end is not counted: 5 bytes at 2 per unit leave 2 units.
    return st->cursor < st->end ? size_t(st->end - st->cursor) / size_t(st->unitSize) : 0;
}

// The raw unit i places ahead of the cursor; the caller has checked that it exists.
uint32_t rawAt(const MfsParseState* st, size_t i) {
    const uint8_t* p = st->cursor + i * size_t(st->unitSize);
    return st->unitSize == 2 ? LoadU16(p) : *p;
}

// Structural reads: -1 at the end, 0 for a unit above 255.
int peekAt(const MfsParseState* st, size_t i) {
    if (unitsLeft(st) <= i) return -1;
    uint32_t u = rawAt(st, i);
    // A wide unit becomes 0, which matches no structural character. Cut to its low byte, U+013C
    // would pass for "<".
    return u > 255 ? 0 : int(u);
}
int peek(const MfsParseState* st) {
    return peekAt(st, 0);
}
// Moves without a check; callers have looked ahead or compared with unitsLeft first.
void skip(MfsParseState* st, size_t units) {
    st->cursor += units * size_t(st->unitSize);
}
int next(MfsParseState* st) {
    int c = peek(st);
    // At the end the cursor stays put, so repeated reads keep giving -1.
    if (c >= 0) skip(st, 1);
    return c;
}

// Looks three units ahead and consumes nothing, so an element that begins with "<F" but has no 1
// after it still goes to the element reader.
bool lookingAtRowData(const MfsParseState* st) {
    return peekAt(st, 0) == '<' && peekAt(st, 1) == 'F' && peekAt(st, 2) == '1';
}

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Units to the first raw unit equal to `unit`, or -1 when the input ends first.
long scanTo(const MfsParseState* st, uint32_t unit) {
    // Compares raw units and leaves the cursor alone, so a wide unit inside quoted text is never
    // taken for the closing mark.
    size_t left = unitsLeft(st);
    for (size_t i = 0; i < left; ++i) {
        if (rawAt(st, i) == unit) return long(i);
    }
    return -1;
}

void noteLossy(MfsParseState* st) {
    // Without a real context there is nowhere to record the loss, and it is dropped.
    if (MfsParseContext* ctx = realContext(st)) ctx->lossy = 1;
}

MfsNode* lastChildOf(MfsNode* parent) {
    MfsNode* c = parent ? parent->firstChild : nullptr;
    while (c && c->next) c = c->next;
    return c;
}

// Frees what a failed element made: its node, and with a parent every child the parent gained
// after mark.
void discard(MfsNode* parent, MfsNode* mark, MfsNode* made) {
    // A node that hangs under the parent is left to the loop below, which would otherwise free it
    // a second time.
    if (made && (!parent || made->parent != parent)) MfsTreeFree(made);
    if (!parent) return;
    // A null mark means the parent had no children when the element began, so all it has now are
    // removed.
    MfsNode* c = mark ? mark->next : parent->firstChild;
    while (c) {
        MfsNode* nextChild = c->next;
        MfsTreeFree(c);
        c = nextChild;
    }
}

// A text run of count units at the cursor (UTF-16 copied, bytes converted), under the parent.
MfsNode* readRun(MfsParseState* st, MfsNode* parent, size_t count) {
    // Reads at the cursor without moving it; MfsTextParse steps past the text. Above
    // kMfsMaxTextLength, or without memory, the result is null.
    if (count == 0) return MfsNewTextNodeW(parent, nullptr, 0);
    if (count > size_t(kMfsMaxTextLength)) return nullptr;
    if (st->unitSize == 2) {
        MfsNode* node = MfsNewNode(kMfsText, parent, 0);
        if (!node) return nullptr;
        char16_t* text = MfsTextTake(node, int32_t(count));
        // The node exists before its buffer, so a failed buffer has to take the node with it, also
        // out of the parent.
        if (!text) {
            MfsTreeFree(node);
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i) text[i] = char16_t(rawAt(st, i));
        return node;
    }
    int lossy = 0;
    MfsNode* node = MfsNewRunFromBytes(parent, reinterpret_cast<const char*>(st->cursor),
                                       int32_t(count), encodingOf(st->context), &lossy);
    if (lossy) noteLossy(st);
    return node;
}

// Reads child elements under node while the next unit is "<". Result 0, 1 or the failing code.
int readChildren(MfsNode* node, MfsParseState* st) {
    int result = 0;
    while (peek(st) == '<') {
        MfsNode* child = nullptr;
        int rc = MfsParseElement(st, &child, node);
        // Codes from 2 up end the loop at once, while 1 is remembered and reading goes on.
        // Children already read stay under the node, and whoever finishes it frees them.
        if (rc >= 2) return rc;
        if (rc == 1) result = 1;
    }
    return result;
}

// Elements on the longest path down from a node, choice alternatives included.
int height(const MfsNode* node) {
    // A leaf has height 1. Alternatives count because they are written as nested elements too.
    int h = 0;
    for (const MfsNode* c = node->firstChild; c; c = c->next) {
        int ch = height(c);
        if (ch > h) h = ch;
    }
    if (node->type == kMfsChoice) {
        const auto* choice = static_cast<const MfsChoiceNode*>(node);
        for (int32_t i = 0; i < choice->altCount; ++i) {
            int ch = height(choice->alts[i].tree);
            if (ch > h) h = ch;
        }
    }
    return h + 1;
}

// Fixed arities that layout relies on, whatever callbacks added: one child for brackets, the
// radical and spans (an empty leaf, or a row around several), at least one row for a column,
// exactly two children for fractions and scripts (empty leaves appended; more is an error).
// What a mend adds counts towards the nesting limit, so that whatever was read writes back
// as markup that reads again.
int mendArity(MfsNode* node) {
    int n = MfsChildCount(node);
    // The element being finished is itself in the count, so at the limit not even one more leaf
    // may go below it.
    const bool full = nesting >= kMfsMaxNesting;
    switch (node->type) {
        case kMfsParens:
        case kMfsSquare:
        case kMfsCurly:
        case kMfsBars:
        case kMfsRadical:
        case kMfsStyleSpan:
            if (n == 0) {
                if (full) return 3;
                return MfsNewNode(kMfsEmpty, node, 0) ? 0 : 2;
            }
            if (n > 1) {
                int deepest = 0;
                for (MfsNode* c = node->firstChild; c; c = c->next) {
                    int h = height(c);
                    if (h > deepest) deepest = h;
                }
                // A row in between pushes every child one level down: at nesting 3 with children 2
                // high, the deepest element ends up at 6.
                if (nesting + 1 + deepest > kMfsMaxNesting) return 3;
                MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
                if (!row) return 2;
                // The whole list moves by its head, then each child gets its new parent. The
                // node's own list is emptied before the row is appended, so the row becomes its
                // only child.
                row->firstChild = node->firstChild;
                for (MfsNode* c = row->firstChild; c; c = c->next) c->parent = row;
                node->firstChild = nullptr;
                MfsAppendChild(node, row);
            }
            return 0;
        case kMfsColumn:
            if (n == 0 && full) return 3;
            return n == 0 && !MfsNewNode(kMfsEmpty, node, 0) ? 2 : 0;
        case kMfsFraction:
        case kMfsSuperscript:
        case kMfsSubscript:
            // A third child is an error, not something to drop, and at the nesting limit the
            // missing leaves cannot be added either.
            if (n > 2 || (n < 2 && full)) return 3;
            for (; n < 2; ++n) {
                if (!MfsNewNode(kMfsEmpty, node, 0)) return 2;
            }
            return 0;
        default:
            return 0;
    }
}

// Finishes a container whose body has been read: mends its arity, or frees it on failure.
int finishContainer(MfsNode* node, MfsNode** out, int rc) {
    // A body result of 1 survives a successful mend. From 2 up the node is freed with all that was
    // read into it, so callers receive either a complete container or null.
    if (rc < 2) {
        int mended = mendArity(node);
        if (mended >= 2) rc = mended;
    }
    if (rc >= 2) {
        MfsTreeFree(node);
        *out = nullptr;
        return rc;
    }
    *out = node;
    return rc;
}

// --- Row data ---------------------------------------------------------------------------------

// Row values collected while a column is read; applied when its body is complete.
struct RowData {
    uint16_t* values;  // per row index
    int32_t count;     // entries set or cleared
    int32_t capacity;
    int32_t created;  // 1 once a first group was read (not under kMfsIgnoreRowData)
    // Set by the first group that is read; widths in the groups nested in it are read and dropped.
    int32_t wrapWidth;
};

int setRowValue(RowData* rd, int32_t row, uint16_t value) {
    if (row >= rd->capacity) {
        // Grows in steps of 32: row 40 gives (40 / 32 + 1) * 32 = 64 entries.
        int32_t cap = (row / 32 + 1) * 32;
        // The pointer goes through a local, so after a failed growth the old block is still in rd
        // and MfsColumnParse can free it.
        void* block = rd->values;
        if (!KernelRealloc(1, size_t(cap) * sizeof(uint16_t), &block)) return 0;
        rd->values = static_cast<uint16_t*>(block);
        // New entries are cleared because rows may be skipped, and a skipped row has to read as 0.
        std::memset(rd->values + rd->capacity, 0, size_t(cap - rd->capacity) * sizeof(uint16_t));
        rd->capacity = cap;
    }
    rd->values[row] = value;
    if (row + 1 > rd->count) rd->count = row + 1;
    return 1;
}

// Reads one row-data group at "<F1", with its nested groups. Result 0, 2 or 3.
int readRowData(MfsParseState* st, RowData* rd) {
    // Nested groups recurse through this function, so they count towards the same limit as
    // elements.
    if (nesting >= kMfsMaxNesting) return 3;
    ++nesting;
    // Malformed is the default result. Each break leaves it standing unless a more exact code was
    // set, and all of them pass the decrement below.
    int rc = 3;
    const MfsParseContext* ctx = realContext(st);
    const uint16_t flags = ctx ? ctx->flags : 0;
    do {
        skip(st, 3);
        uint32_t length = MfsReadHex(st);
        // The length counts from the second "x" up to the unit after the last one. Using >= makes
        // sure that this unit exists before it is read.
        if (next(st) != 'x') break;
        // The group's end must lie inside the input, on "<" (a nested group) or ">".
        if (size_t(length) >= unitsLeft(st)) break;
        uint32_t end = rawAt(st, length);
        if (end != '>' && end != '<') break;
        if (next(st) != 'x') break;
        uint32_t wrap = MfsReadHex(st);
        if (next(st) != 'x' || wrap == 0) break;
        uint32_t value = MfsReadHex(st);
        if (next(st) != 'x') break;
        const bool ignore = (flags & kMfsIgnoreRowData) != 0;
        if (!ignore && !rd->created) {
            rd->created = 1;
            // The width is stored as 32-bit hex, so FFFFFFFF reads back as -1. It is kept only
            // with kMfsKeepWrapWidth and in range; otherwise the column gets -1.
            int32_t w = int32_t(wrap);
            bool valid = w == -1 || (w >= 1 && w <= 32767);
            rd->wrapWidth = (flags & kMfsKeepWrapWidth) && valid ? w : -1;
        }
        int32_t row = 0;
        bool bad = false;
        for (;;) {
            int c = next(st);
            if (c == 'x') break;
            if (c < 0) {
                bad = true;
                break;
            }
            // Under kMfsIgnoreRowData the mask is only stepped over up to its "x", without
            // checking its digits.
            if (ignore) continue;
            int d = hexValue(c);
            if (d < 0) {
                bad = true;
                break;
            }
            // Each digit covers four rows with its highest bit first: an A at the start of the
            // mask is 1010 and sets rows 0 and 2.
            for (int b = 0; b < 4; ++b) {
                if ((d & (8 >> b)) && !setRowValue(rd, row + b, uint16_t(value))) {
                    rc = 2;
                    bad = true;
                    break;
                }
            }
            if (bad) break;
            row += 4;
            // Stops before the next step of four could overflow the row number.
            if (row > INT32_MAX - 4) {
                bad = true;
                break;
            }
        }
        if (bad) break;
        // A group holds at most one nested group, just before its ">"; several values form a chain
        // going down.
        if (lookingAtRowData(st)) {
            int inner = readRowData(st, rd);
            if (inner != 0) {
                rc = inner;
                break;
            }
        }
        rc = next(st) == '>' ? 0 : 3;
    } while (false);
    --nesting;
    return rc;
}

// Gives a column one row value per boundary from what was read: values for rows it lacks are
// dropped, missing ones are 0.
int applyRowData(MfsColumnNode* col, const RowData* rd) {
    // Without a group the column keeps the row state it was created with.
    if (!rd->created) return 0;
    int rows = MfsChildCount(col);
    // Values belong to the gaps between rows: 3 rows have 2 boundaries, and of 5 values read only
    // 2 are copied.
    int32_t boundaries = rows > 0 ? rows - 1 : 0;
    int32_t cap = (boundaries / 32 + 1) * 32;
    // Allocated before the old block is released, so a failure leaves the column unchanged; the
    // zero fill supplies the missing values.
    auto* values = static_cast<uint16_t*>(KernelAlloc(size_t(cap) * sizeof(uint16_t), kAllocZero));
    if (!values) return 2;
    int32_t n = rd->count < boundaries ? rd->count : boundaries;
    if (n > 0) std::memcpy(values, rd->values, size_t(n) * sizeof(uint16_t));
    KernelFree(col->rowValues);
    col->rowValues = values;
    col->rowCapacity = cap;
    col->rowCount = boundaries;
    col->wrapWidth = rd->wrapWidth;
    return 0;
}

// --- Writing units ----------------------------------------------------------------------------

uint16_t writeFlags(const MfsWriteState* ws) {
    return ws->context ? ws->context->flags : 0;
}

void setWriteLossy(MfsWriteState* ws) {
    if (ws->context) ws->context->flags |= kMfsWriteLossy;
}

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Converts text to the state's byte encoding in chunks that never split a surrogate pair;
// puts the bytes when emit is set. Returns the byte count.
int32_t convertText(MfsWriteState* ws, const char16_t* text, int32_t length, bool emit) {
    constexpr int32_t kChunk = 64;
    // Four bytes for each unit of a chunk, more than UTF-8 ever needs for one UTF-16 unit.
    char bytes[kChunk * 4];
    int32_t total = 0;
    bool lost = false;
    for (int32_t at = 0; at < length;) {
        int32_t n = length - at < kChunk ? length - at : kChunk;
        // If the chunk would end on a high surrogate, that unit moves to the next chunk to meet
        // its other half. The test on n keeps each round moving forward.
        if (n > 1 && at + n < length && isHigh(text[at + n - 1])) --n;
        // For UTF-8, a surrogate without its partner counts as loss here, whatever the conversion
        // itself reports. A high one may look past the chunk, while a low one finds its partner
        // inside it.
        for (int32_t i = 0; i < n && ws->encoding == kEncodingUtf8; ++i) {
            char16_t u = text[at + i];
            bool paired = isHigh(u)  ? at + i + 1 < length && isLow(text[at + i + 1])
                          : isLow(u) ? i > 0 && isHigh(text[at + i - 1])
                                     : true;
            if (!paired) lost = true;
        }
        int loss = 0;
        char* dst = bytes;
        int got = CodePageFromWide(ws->encoding, int(sizeof bytes), text + at, n, &dst, &loss);
        if (loss) lost = true;
        if (emit) {
            for (int i = 0; i < got; ++i) MfsPutUnit(ws, static_cast<unsigned char>(bytes[i]));
        }
        total += got;
        at += n;
    }
    // The counting pass stays silent; only text that is really put out sets the flag.
    if (lost && emit) setWriteLossy(ws);
    return total;
}

// Writes a node in plain mode through its row.
void writePlainNode(MfsNode* node, MfsWriteState* ws) {
    // A missing node or a type without a plain form adds nothing.
    if (!node) return;
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    if (row && row->writePlain) row->writePlain(node, ws);
}

void putPlainChildren(MfsNode* node, MfsWriteState* ws) {
    for (MfsNode* c = node->firstChild; c; c = c->next) writePlainNode(c, ws);
}

// The item's stand-in tree, written and freed; false when the item has none.
bool writeItemTree(MfsNode* node, MfsWriteState* ws) {
    auto* item = static_cast<MfsItemNode*>(node);
    // The callback's tree belongs to the caller of the callback, so it is freed here after
    // writing.
    MfsNode* tree = item->tree ? item->tree(node) : nullptr;
    if (!tree) return false;
    MfsWriteNode(tree, ws);
    MfsTreeFree(tree);
    return true;
}

// Offers the node to the caller's override. True when the override wrote (or counted) it.
bool offerToOverride(MfsNode* node, MfsWriteState* ws) {
    MfsWriteContext* ctx = ws->context;
    if (!ctx || !ctx->override) return false;
    int32_t counted = 0;
    // The first call has no cursor and only counts. A zero result means the override does not want
    // this node, and the normal form is written.
    if (!ctx->override(node, nullptr, &counted, ctx)) return false;
    if (counted < 0) counted = 0;
    // The second call comes only when the whole counted output fits, because the override writes
    // to the buffer itself without the per-unit check of MfsPutUnit.
    if (ws->buffer && ws->length + size_t(counted) <= ws->capacity) {
        int32_t written = 0;
        void* cursor = ws->buffer + ws->length * size_t(ws->unitSize);
        if (!ctx->override(node, cursor, &written, ctx)) return false;
    }
    // What lies past the capacity is counted, never written.
    ws->length += size_t(counted);
    return true;
}

}  // namespace

// --- Reader entry points ----------------------------------------------------------------------

void MfsParseStateInit(MfsParseState* state, MfsParseContext* context, const void* text,
                       size_t length) {
    state->context = context;
    // The unit size must follow the encoding before the end is computed, since the length is given
    // in units. A null text becomes an empty input.
    state->unitSize = encodingOf(context) == kEncodingUtf16 ? 2 : 1;
    state->cursor = static_cast<const uint8_t*>(text);
    state->end = text ? state->cursor + length * size_t(state->unitSize) : state->cursor;
}

// Stops at the first unit that is no hex digit and leaves it unread. No digits at all read as 0,
// the form MfsPutHex gives zero; beyond eight digits only the low 32 bits remain.
uint32_t MfsReadHex(MfsParseState* state) {
    uint32_t value = 0;
    for (int d; (d = hexValue(peek(state))) >= 0; skip(state, 1)) value = value * 16 + uint32_t(d);
    return value;
}

// Reads one element from "<" to ">". Result 0 is success, 1 success with something replaced or
// defaulted, 2 lack of memory, 3 malformed or too deep. From 2 up nothing new is left in the tree
// and *out is null.
int MfsParseElement(MfsParseState* state, MfsNode** out, MfsNode* parent) {
    MfsNode* made = nullptr;
    if (nesting >= kMfsMaxNesting) {
        if (out) *out = nullptr;
        return 3;
    }
    ++nesting;
    // Only an argument callback leaves nodes under the parent that the failing element does
    // not free itself; what it adds follows the parent's last child of now.
    MfsNode* mark = nullptr;
    bool argument = false;
    int rc = 3;
    if (next(state) == '<') {
        int letter = next(state);
        int type = -1;
        // The first type in table order with this letter and a parse method is taken. A wide unit
        // arrives as 0 and is not looked up.
        for (int t = 0; t < kMfsTypeCount && letter > 0; ++t) {
            if (MfsNodeType[t].letter == letter && MfsNodeType[t].parse) {
                type = t;
                break;
            }
        }
        if (type >= 0) {
            argument = type == kMfsArgument;
            if (argument) mark = lastChildOf(parent);
            rc = MfsNodeType[type].parse(type, &made, parent, state);
            if (rc < 0) rc = 3;
            // The closing mark is checked here for every type, so parse methods must stop in front
            // of it.
            if (rc < 2 && next(state) != '>') rc = 3;
        }
    }
    --nesting;
    if (rc >= 2) {
        // Other elements own whatever they made, so only for an argument is the parent searched
        // for additions after the mark.
        discard(argument ? parent : nullptr, mark, made);
        made = nullptr;
    }
    if (out) *out = made;
    return rc;
}

int MfsParseTemplate(MfsParseContext* context, MfsNode** root, const void* text, size_t length) {
    // Reads a single element from the start of the text; units behind its closing mark are not
    // looked at.
    MfsParseState st;
    MfsParseStateInit(&st, context, text, length);
    MfsNode* made = nullptr;
    int rc = MfsParseElement(&st, &made, nullptr);
    // An argument callback may make nothing; a read that succeeds always gives a tree.
    if (rc < 2 && !made && !(made = MfsNewNode(kMfsEmpty, nullptr, 0))) rc = 2;
    if (root) *root = made;
    return rc;
}

int MfsParseTemplateZ(MfsParseContext* context, MfsNode** root, const void* text) {
    size_t n = 0;
    if (text) {
        // The terminator is one unit wide, so the encoding decides between counting 16-bit units
        // and bytes.
        if (encodingOf(context) == kEncodingUtf16) {
            const auto* p = static_cast<const char16_t*>(text);
            while (p[n]) ++n;
        } else {
            n = std::strlen(static_cast<const char*>(text));
        }
    }
    return MfsParseTemplate(context, root, text, n);
}

// --- Parse methods ----------------------------------------------------------------------------

int MfsContainerParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    // The node hangs under its parent from the start; when the body fails, finishContainer frees
    // it from there.
    MfsNode* node = MfsNewNode(type, parent, 0);
    if (!node) return 2;
    return finishContainer(node, out, readChildren(node, state));
}

int MfsColumnParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    MfsNode* node = MfsNewNode(type, parent, 0);
    if (!node) return 2;
    int rc = 0;
    // One unit gives the alignment. An unknown one is consumed as well, stands for centred and
    // makes the result 1; only the end of input is an error.
    switch (next(state)) {
        case -1:
            rc = 3;
            break;
        case 'L':
            node->typeParam = 0;
            break;
        case 'R':
            node->typeParam = 2;
            break;
        case 'C':
            node->typeParam = 1;
            break;
        default:
            node->typeParam = 1;
            rc = 1;
            break;
    }
    RowData rd{};
    // Row data may stand before, between or after the rows, so it is collected here and applied
    // once the rows are known.
    while (rc < 2 && peek(state) == '<') {
        if (lookingAtRowData(state)) {
            int r = readRowData(state, &rd);
            if (r >= 2) rc = r;
            continue;
        }
        MfsNode* child = nullptr;
        int r = MfsParseElement(state, &child, node);
        // A 1 is kept through later successes, and any code from 2 up replaces it and ends the
        // loop.
        if (r >= 2 || r == 1) rc = r >= 2 ? r : (rc == 0 ? 1 : rc);
    }
    // The mend comes before the row data because it can add a row, and the number of rows fixes
    // the number of boundaries.
    if (rc < 2) {
        int mended = mendArity(node);
        if (mended >= 2) rc = mended;
    }
    if (rc < 2) {
        int applied = applyRowData(static_cast<MfsColumnNode*>(node), &rd);
        if (applied >= 2) rc = applied;
    }
    // The collected values were copied into the column, so the block is freed on success and
    // failure alike.
    KernelFree(rd.values);
    if (rc >= 2) {
        MfsTreeFree(node);
        return rc;
    }
    *out = node;
    return rc;
}

int MfsStyleParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    MfsNode* node = MfsNewNode(type, parent, 0);
    if (!node) return 2;
    // The style is filled as an array of 16-bit fields that begins at font, indexed by letter.
    int16_t* fields = &static_cast<MfsStyleNode*>(node)->style.font;
    MfsParseContext* ctx = realContext(state);
    for (;;) {
        int c = peek(state);
        if (c == '<' || c == '>') break;
        if (c < 0) return finishContainer(node, out, 3);
        skip(state, 1);
        uint32_t value = MfsReadHex(state);
        // The zero test matters: strchr finds the terminator when asked for 0, which would give
        // index 11, past the last field.
        const char* at = c > 0 ? std::strchr(kStyleLetters, c) : nullptr;
        if (!at) continue;  // an unknown attribute's value is read and dropped
        int32_t v = int32_t(value);
        // The font number in the markup is the caller's; the context's callback turns it into the
        // one used here.
        if (at == kStyleLetters && ctx && ctx->font) v = ctx->font(v, ctx);
        // Only the low 16 bits are kept, so FFFFFFFF, the written form of a negative one, comes
        // back as -1. A repeated letter overwrites the earlier value.
        fields[at - kStyleLetters] = int16_t(v);
    }
    return finishContainer(node, out, readChildren(node, state));
}

int MfsTextParse(int, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    int c = peek(state);
    size_t count = 0;
    const uint8_t* start = nullptr;
    size_t after = 0;  // units to skip past the text
    // Quoted text runs to the next mark of the same kind, with no escape. The other form gives a
    // hex count and "x", after which any character may follow.
    if (c == '\'' || c == '"') {
        skip(state, 1);
        long n = scanTo(state, uint32_t(c));
        if (n < 0) return 3;
        count = size_t(n);
        // One more than the text, to step over the closing mark.
        after = count + 1;
    } else {
        uint32_t n = MfsReadHex(state);
        if (next(state) != 'x') return 3;
        // The count comes from the input, so it is compared with what is left before anything is
        // read.
        if (size_t(n) > unitsLeft(state)) return 3;
        count = n;
        after = count;
    }
    start = state->cursor;
    MfsNode* node = readRun(state, parent, count);
    state->cursor = start;
    skip(state, after);
    // The code is 2 for a run above the length limit too, not only for lack of memory.
    if (!node) return 2;
    *out = node;
    return 0;
}

int MfsSymbolParse(int, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = MfsNewSymbolNode(parent, int32_t(MfsReadHex(state)));
    return *out ? 0 : 2;
}

int MfsEmptyParse(int type, MfsNode** out, MfsNode* parent, MfsParseState*) {
    *out = MfsNewNode(type, parent, 0);
    return *out ? 0 : 2;
}

int MfsArgumentParse(int, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    int c = peek(state);
    if (c < 0) return 3;
    const uint8_t* text = state->cursor;
    size_t length = 0;
    // The empty form leaves the cursor on ">", where MfsParseElement expects it.
    if (c == '>') {
        length = 0;
    } else if (c == '\'' || c == '"' || c == '[') {
        skip(state, 1);
        long n = scanTo(state, c == '[' ? uint32_t(']') : uint32_t(c));
        if (n < 0) return 3;
        text = state->cursor;
        length = size_t(n);
        skip(state, length + 1);
    } else if (peekAt(state, 1) == '>') {
        length = 1;
        skip(state, 1);
    } else {
        uint32_t n = MfsReadHex(state);
        if (next(state) != 'x') return 3;
        if (size_t(n) > unitsLeft(state)) return 3;
        text = state->cursor;
        length = n;
        skip(state, length);
    }
    MfsParseContext* ctx = realContext(state);
    // With nobody to supply the argument an empty leaf takes its place, and the result 1 reports
    // it.
    if (!ctx || !ctx->argument) {
        *out = MfsNewNode(kMfsEmpty, parent, 0);
        return *out ? 1 : 2;
    }
    // The callback gets a pointer into the input with a length in units, not a terminated string.
    // The cursor is already past the argument, so a nested read there does not disturb this one.
    int rc = ctx->argument(out, text, int32_t(length), parent, ctx);
    return rc < 0 ? 3 : rc;
}

int MfsChoiceParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    uint32_t index = MfsReadHex(state);
    intptr_t sub = 0;
    if (peek(state) == 'x') {
        skip(state, 1);
        // Stored 32-bit; sign-extended into the creation parameter.
        sub = intptr_t(int32_t(MfsReadHex(state)));
    }
    MfsNode* node = MfsNewNode(type, parent, sub);
    if (!node) return 2;
    int rc = 0;
    while (peek(state) == '<') {
        MfsNode* alt = nullptr;
        // Alternatives are read without a parent and handed over afterwards; until
        // MfsChoiceAddAlternative succeeds they are still to be freed here.
        int r = MfsParseElement(state, &alt, nullptr);
        if (r >= 2) {
            MfsTreeFree(node);
            return r;
        }
        if (r == 1) rc = 1;
        if (!MfsChoiceAddAlternative(node, alt)) {
            MfsTreeFree(alt);
            MfsTreeFree(node);
            return 2;
        }
    }
    // Checked only now, when the number of alternatives is known. 0 selects none, and a 3 with two
    // alternatives is malformed. Every later use of typeParam - 1 as an index depends on this.
    if (index > uint32_t(static_cast<MfsChoiceNode*>(node)->altCount)) {
        MfsTreeFree(node);
        return 3;
    }
    node->typeParam = int32_t(index);
    *out = node;
    return rc;
}

int MfsForeignParse(int, MfsNode** out, MfsNode* parent, MfsParseState* state) {
    *out = nullptr;
    int version = next(state);
    if (version < 0) return 3;
    uint32_t count = MfsReadHex(state);
    // A count of 0 may stand without its "x"; any other needs it.
    if (count != 0 && next(state) != 'x') return 3;
    if (size_t(count) > unitsLeft(state)) return 3;
    MfsNode* keep = nullptr;
    int rc = 0;
    if (version == 'P') {
        // The presentation: the last element of the counted units stands for the whole.
        MfsParseState inner = *state;
        // The inner reader ends with the counted units, so an element in there cannot run on into
        // the outer markup.
        inner.end = state->cursor + size_t(count) * size_t(state->unitSize);
        while (peek(&inner) == '<') {
            MfsNode* e = nullptr;
            int r = MfsParseElement(&inner, &e, nullptr);
            // Malformed content ends the search but not the element: the last good presentation is
            // kept. Other failures are passed up.
            if (r == 3) break;
            if (r >= 2) {
                MfsTreeFree(keep);
                return r;
            }
            if (r == 1) rc = 1;
            MfsTreeFree(keep);
            keep = e;
        }
    }
    // Steps over the counted units from where they began, however far the inner reader got.
    skip(state, count);
    while (peek(state) == '<') {
        MfsNode* dropped = nullptr;
        // Elements after the counted part are read only to find their end and then freed; an error
        // in them still fails the whole element.
        int r = MfsParseElement(state, &dropped, nullptr);
        if (r >= 2) {
            MfsTreeFree(keep);
            return r;
        }
        MfsTreeFree(dropped);
    }
    if (!keep) keep = MfsNewNode(kMfsEmpty, nullptr, 0);
    if (!keep) return 2;
    // Linked only at the very end, so the failures above had nothing to take out of the parent.
    if (parent) MfsAppendChild(parent, keep);
    *out = keep;
    return rc;
}

// --- Writer -----------------------------------------------------------------------------------

void MfsPutUnit(MfsWriteState* ws, uint16_t unit) {
    // Units past the capacity are counted but not stored, so a null buffer or one that is too
    // small still yields the full length.
    if (ws->buffer && ws->length < ws->capacity) {
        uint8_t* p = ws->buffer + ws->length * size_t(ws->unitSize);
        if (ws->unitSize == 2) {
            StoreU16(p, unit);
        } else {
            *p = uint8_t(unit);
        }
    }
    ++ws->length;
}

void MfsPutAscii(MfsWriteState* ws, const char* text) {
    // Passes bytes through unconverted, which also lets plain mode put ready UTF-8 sequences.
    for (; *text; ++text) MfsPutUnit(ws, uint8_t(*text));
}

// Zero produces no digits at all, which MfsReadHex reads back as 0.
void MfsPutHex(MfsWriteState* ws, uint32_t value) {
    char digits[9];
    int n = MfsWriteHexA(value, digits);
    for (int i = 0; i < n; ++i) MfsPutUnit(ws, uint8_t(digits[i]));
}

void MfsPutText(MfsWriteState* ws, const char16_t* text, int32_t length) {
    if (ws->unitSize == 2) {
        for (int32_t i = 0; i < length; ++i) MfsPutUnit(ws, text[i]);
        return;
    }
    convertText(ws, text, length, true);
}

int32_t MfsTextOutputLength(MfsWriteState* ws, const char16_t* text, int32_t length) {
    // Runs the same conversion without output, so a count written in front of a text agrees with
    // what MfsPutText then puts.
    return ws->unitSize == 2 ? length : convertText(ws, text, length, false);
}

int MfsWriteHexA(uint32_t value, char* cursor) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int n = 0;
    // Counts the digits first, because they are filled in from the last to the first. 1A3 takes 3
    // and 0 takes none. A null cursor only counts, and no terminator is written.
    for (uint32_t v = value; v; v >>= 4) ++n;
    for (int i = n - 1; cursor && i >= 0; --i, value >>= 4) cursor[i] = kDigits[value & 15];
    return n;
}

int MfsWriteHexW(uint32_t value, char16_t* cursor) {
    char digits[9];
    int n = MfsWriteHexA(value, digits);
    for (int i = 0; cursor && i < n; ++i) cursor[i] = char16_t(digits[i]);
    return n;
}

// The order of the cases decides: plain mode bypasses everything, skipped spans are never offered
// to the override, and the override comes before the special forms of items, choices and foreign
// elements.
void MfsWriteNode(MfsNode* node, MfsWriteState* ws) {
    if (!node) return;
    if (ws->plain) {
        writePlainNode(node, ws);
        return;
    }
    const uint16_t flags = writeFlags(ws);
    const int type = node->type;
    if (type == kMfsStyleSpan && (flags & kMfsWriteSkipStyle)) {
        // Only the span's own brackets and attributes are left out; its children are written in
        // its place.
        for (MfsNode* c = node->firstChild; c; c = c->next) MfsWriteNode(c, ws);
        return;
    }
    if (offerToOverride(node, ws)) return;
    if (type == kMfsInlineItem) {
        if (!writeItemTree(node, ws)) MfsPutAscii(ws, "<0>");
        return;
    }
    if (type == kMfsChoice && (flags & kMfsWriteChoicesResolved)) {
        MfsNode* selected = MfsChoiceSelected(node);
        if (selected) {
            MfsWriteNode(selected, ws);
        } else {
            MfsPutAscii(ws, "<0>");
        }
        return;
    }
    if (type == kMfsForeign) {
        // Foreign content is never kept; the node shows nothing and reads back as an empty leaf.
        MfsPutAscii(ws, "<0>");
        return;
    }
    const MfsNodeTypeRow* row = MfsTypeRow(type);
    // A column written as a row takes the letter H, drops its alignment letter and row data, and
    // gets a run of one space between its former rows.
    const bool columnAsRow = type == kMfsColumn && (flags & kMfsWriteColumnAsRow);
    MfsPutUnit(ws, '<');
    MfsPutUnit(ws, columnAsRow ? u'H' : row->letter);
    if (row->write && !columnAsRow) row->write(node, ws);
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        if (columnAsRow && c != node->firstChild) MfsPutAscii(ws, "<T1x >");
        MfsWriteNode(c, ws);
    }
    // Row data follows the rows but stands inside the column's brackets, where MfsColumnParse
    // picks it up.
    if (type == kMfsColumn && !columnAsRow) MfsWriteRowDataIfAny(node, ws);
    MfsPutUnit(ws, '>');
}

size_t MfsWriteTemplate(MfsNode* root, void* buffer, size_t capacity, MfsWriteContext* context) {
    // Cleared at the start, so afterwards the flag speaks only for this call.
    if (context) context->flags &= uint16_t(~kMfsWriteLossy);
    MfsWriteState ws{};
    ws.context = context;
    ws.buffer = static_cast<uint8_t*>(buffer);
    // Without a buffer nothing is stored and the result is the needed size in units. With one, a
    // result above the capacity means the output was cut.
    ws.capacity = buffer ? capacity : 0;
    const uint16_t flags = context ? context->flags : 0;
    // Plain text is always UTF-8 bytes, whatever encoding the context names.
    if (flags & kMfsWritePlain) {
        ws.plain = 1;
        ws.unitSize = 1;
        ws.encoding = kEncodingUtf8;
    } else {
        ws.encoding = context ? context->encoding : kEncodingUtf16;
        ws.unitSize = ws.encoding == kEncodingUtf16 ? 2 : 1;
    }
    MfsWriteNode(root, &ws);
    return ws.length;
}

// --- Write methods ----------------------------------------------------------------------------

void MfsColumnWrite(MfsNode* node, MfsWriteState* ws) {
    // Any value other than 0 and 2 is written as centred, matching the reader's default.
    MfsPutUnit(ws, node->typeParam == 0 ? u'L' : node->typeParam == 2 ? u'R' : u'C');
}

void MfsStyleWrite(MfsNode* node, MfsWriteState* ws) {
    const int16_t* fields = &static_cast<MfsStyleNode*>(node)->style.font;
    MfsWriteContext* ctx = ws->context;
    for (int i = 0; i < 11; ++i) {
        // Zero fields are left out, so a span with no attributes is written as its letter and
        // children alone.
        if (fields[i] == 0) continue;
        int32_t v = fields[i];
        if (i == 0 && ctx && ctx->font) v = ctx->font(v, ctx);
        MfsPutUnit(ws, uint8_t(kStyleLetters[i]));
        // Widened with its sign: -1 goes out as FFFFFFFF, and the reader's cut to 16 bits restores
        // it.
        MfsPutHex(ws, uint32_t(v));
    }
}

void MfsSymbolWrite(MfsNode* node, MfsWriteState* ws) {
    MfsPutHex(ws, uint32_t(node->typeParam));
}

void MfsChoiceWrite(MfsNode* node, MfsWriteState* ws) {
    auto* choice = static_cast<MfsChoiceNode*>(node);
    MfsPutHex(ws, uint32_t(node->typeParam));
    // The stored sub-value is 32-bit; a wider parameter (an address) is not written.
    if (node->param != 0 && node->param >= INT32_MIN && node->param <= INT32_MAX) {
        MfsPutUnit(ws, 'x');
        MfsPutHex(ws, uint32_t(int32_t(node->param)));
    }
    // All alternatives are written, not just the selected one, so the index in front stays
    // meaningful when read back.
    for (int32_t i = 0; i < choice->altCount; ++i) MfsWriteNode(choice->alts[i].tree, ws);
}

void MfsTextWrite(MfsNode* node, MfsWriteState* ws) {
    auto* t = static_cast<MfsTextNode*>(node);
    if (t->length == 0) {
        MfsPutAscii(ws, "''");
        return;
    }
    // Picks the mark that does not occur in the text, since the reader knows no escape: text with
    // an apostrophe gets double marks. With both kinds present it falls through to the counted
    // form.
    if (writeFlags(ws) & kMfsWriteQuote) {
        bool apostrophe = false;
        bool quotation = false;
        for (int32_t i = 0; i < t->length; ++i) {
            apostrophe = apostrophe || t->text[i] == u'\'';
            quotation = quotation || t->text[i] == u'"';
        }
        if (!apostrophe || !quotation) {
            const char16_t q = apostrophe ? u'"' : u'\'';
            MfsPutUnit(ws, q);
            MfsPutText(ws, t->text, t->length);
            MfsPutUnit(ws, q);
            return;
        }
    }
    // The count is in output units, not UTF-16 ones: a single é written as UTF-8 counts 2.
    MfsPutHex(ws, uint32_t(MfsTextOutputLength(ws, t->text, t->length)));
    MfsPutUnit(ws, 'x');
    MfsPutText(ws, t->text, t->length);
}

void MfsItemWrite(MfsNode* node, MfsWriteState* ws) {
    if (!writeItemTree(node, ws)) MfsPutAscii(ws, "<0>");
}

void MfsWriteRowDataIfAny(MfsNode* node, MfsWriteState* ws) {
    auto* col = static_cast<MfsColumnNode*>(node);
    int rows = MfsChildCount(node);
    // A wrap width of 0 must not be written, as readRowData rejects it, and fewer than two rows
    // have no boundary to describe.
    if (col->wrapWidth == 0 || rows < 2 || !col->rowValues) return;
    int32_t n = col->rowCount < rows - 1 ? col->rowCount : rows - 1;
    for (int32_t i = 0; i < n; ++i) {
        if (col->rowValues[i] != 0) {
            MfsWriteRowData(node, ws);
            return;
        }
    }
}

void MfsWriteRowData(MfsNode* node, MfsWriteState* ws) {
    auto* col = static_cast<MfsColumnNode*>(node);
    const int rows = MfsChildCount(node);
    const int32_t n = col->rowValues ? (col->rowCount < rows - 1 ? col->rowCount : rows - 1) : 0;
    // One digit for every four rows, rounded up: 5 rows take 2 digits. The last row has no
    // boundary after it, so its bit stays clear.
    const int32_t digits = (rows + 3) / 4;
    const uint32_t wrap = uint32_t(col->wrapWidth);
    // One group per distinct nonzero value, smallest first, each nested in the one before.
    int groups = 0;
    for (uint32_t floor = 0;;) {
        // Starts one above the largest 16-bit value, so finding it unchanged means no value above
        // the floor is left. Values 7, 3, 7 yield the group for 3 and then the one for 7.
        uint32_t value = 0x10000;
        for (int32_t i = 0; i < n; ++i) {
            if (col->rowValues[i] > floor && col->rowValues[i] < value) value = col->rowValues[i];
        }
        if (value == 0x10000) break;
        MfsPutAscii(ws, "<F1");
        MfsPutHex(
            ws, uint32_t(MfsWriteHexA(wrap, nullptr) + MfsWriteHexA(value, nullptr) + digits + 4));
        MfsPutAscii(ws, "xx");
        MfsPutHex(ws, wrap);
        MfsPutUnit(ws, 'x');
        MfsPutHex(ws, value);
        MfsPutUnit(ws, 'x');
        for (int32_t j = 0; j < digits; ++j) {
            int d = 0;
            for (int b = 0; b < 4; ++b) {
                int32_t r = j * 4 + b;
                // For four rows with values 7, 3, 7 the digit is 4 in the group for 3 and A in the
                // group for 7.
                if (r < n && col->rowValues[r] == value) d |= 8 >> b;
            }
            MfsPutUnit(ws, uint8_t("0123456789ABCDEF"[d]));
        }
        MfsPutUnit(ws, 'x');
        ++groups;
        floor = value;
    }
    // The groups are nested, so all of their closing marks come together at the end.
    for (int i = 0; i < groups; ++i) MfsPutUnit(ws, '>');
}

// --- Plain-text methods -----------------------------------------------------------------------

void MfsGroupWritePlain(MfsNode* node, MfsWriteState* ws) {
    putPlainChildren(node, ws);
}

void MfsColumnWritePlain(MfsNode* node, MfsWriteState* ws) {
    auto* col = static_cast<MfsColumnNode*>(node);
    int32_t boundary = 0;
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        if (c != node->firstChild) {
            // A boundary without a stored value counts as 0, an ordinary line break.
            uint16_t value =
                col->rowValues && boundary < col->rowCount ? col->rowValues[boundary] : 0;
            ++boundary;
            // Values above 255 become a space and 2 to 255 stand for the character with that code.
            // With 0 the rows are parted by a line end, or by a space when columns are written as
            // rows.
            if (value > 255) {
                MfsPutUnit(ws, ' ');
            } else if (value > 1) {
                char16_t ch = value;
                MfsPutText(ws, &ch, 1);
            } else if (value == 0) {
                MfsPutAscii(ws, (writeFlags(ws) & kMfsWriteColumnAsRow) ? " " : "\r\n");
            }
            // Value 1 is a soft break without a character: nothing stands for it.
        }
        writePlainNode(c, ws);
    }
}

void MfsBracketWritePlain(MfsNode* node, MfsWriteState* ws) {
    if (node->type == kMfsRadical) {
        // The radical has no pair of bracket characters, so it is handled before MfsBracketChars
        // is asked. Its sign is given as UTF-8 bytes, which fits because plain output is UTF-8.
        MfsPutAscii(ws, "\xE2\x88\x9A(");
        putPlainChildren(node, ws);
        MfsPutUnit(ws, ')');
        return;
    }
    char16_t open;
    char16_t close;
    MfsBracketChars(node->type, &open, &close);
    MfsPutUnit(ws, open);
    putPlainChildren(node, ws);
    MfsPutUnit(ws, close);
}

void MfsFractionWritePlain(MfsNode* node, MfsWriteState* ws) {
    // The brackets keep the grouping once the layout is gone: a over b becomes (a/b). A missing
    // part leaves its side empty.
    MfsPutUnit(ws, '(');
    writePlainNode(node->firstChild, ws);
    MfsPutUnit(ws, '/');
    if (node->firstChild) writePlainNode(node->firstChild->next, ws);
    MfsPutUnit(ws, ')');
}

void MfsSuperscriptWritePlain(MfsNode* node, MfsWriteState* ws) {
    MfsPutUnit(ws, '(');
    writePlainNode(node->firstChild, ws);
    MfsPutUnit(ws, '^');
    if (node->firstChild) writePlainNode(node->firstChild->next, ws);
    MfsPutUnit(ws, ')');
}

void MfsSubscriptWritePlain(MfsNode* node, MfsWriteState* ws) {
    // The base is written bare and the index in square brackets, as in a[b].
    writePlainNode(node->firstChild, ws);
    MfsPutUnit(ws, '[');
    if (node->firstChild) writePlainNode(node->firstChild->next, ws);
    MfsPutUnit(ws, ']');
}

void MfsTextWritePlain(MfsNode* node, MfsWriteState* ws) {
    auto* t = static_cast<MfsTextNode*>(node);
    if (!(writeFlags(ws) & kMfsWriteAsciiMinus)) {
        MfsPutText(ws, t->text, t->length);
        return;
    }
    int32_t from = 0;
    // Runs one step past the text so that the piece after the last dash is put too. Each U+2013
    // splits the text: "a–b" goes out as "a", "-" and "b".
    for (int32_t i = 0; i <= t->length; ++i) {
        if (i < t->length && t->text[i] != u'\u2013') continue;
        MfsPutText(ws, t->text + from, i - from);
        if (i < t->length) MfsPutUnit(ws, '-');
        from = i + 1;
    }
}

void MfsSymbolWritePlain(MfsNode* node, MfsWriteState* ws) {
    const uint16_t flags = writeFlags(ws);
    // This symbol code gets the same treatment as U+2013 in text runs, so both come out as a plain
    // hyphen under the flag.
    if ((flags & kMfsWriteAsciiMinus) && node->typeParam == 0x103) {
        MfsPutUnit(ws, '-');
        return;
    }
    char bytes[kDescrSymbolTextMax];
    char* cursor = bytes;
    int n = DescrSymbolPlainText(node->typeParam, &cursor, (flags & kMfsWriteSymbolWords) ? 1 : 0);
    // The symbol's text arrives as bytes and is put out unchanged, without passing through
    // convertText.
    for (int i = 0; i < n; ++i) MfsPutUnit(ws, static_cast<unsigned char>(bytes[i]));
}

void MfsChoiceWritePlain(MfsNode* node, MfsWriteState* ws) {
    // Only the selected alternative shows; with none selected nothing is written.
    writePlainNode(MfsChoiceSelected(node), ws);
}

void MfsItemWritePlain(MfsNode* node, MfsWriteState* ws) {
    auto* item = static_cast<MfsItemNode*>(node);
    MfsNode* tree = item->tree ? item->tree(node) : nullptr;
    if (!tree) return;
    writePlainNode(tree, ws);
    MfsTreeFree(tree);
}
