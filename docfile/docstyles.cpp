// The page's font and text-style records of the sketch stream; see docstyles.h.
#include "docfile/docstyles.h"

#include <algorithm>
#include <cstring>

#include "calc/calcsvc.h"
#include "docfile/sketchwrite.h"
#include "draw/fonttable.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/textstyle.h"
#include "text/mfsmarkup.h"

namespace {

// Lets objects share fonts and text styles in a sketch stream by storing list indices in place of
// full records. For writing, DocStylesCollect gathers the distinct styles and fonts into a
// DocRecTables, DocRecWriteFontsStyles writes those lists, and each object then stores a style
// index or a short six-byte style. Reading fills the same tables, and fonts must come before
// styles because a style's font is looked up as it arrives. The mapping functions and callbacks
// work on the table last passed to DocRecTablesActivate, so callers put the previous one back when
// done.
constexpr uint32_t kStyleStoredSize = 20;  // ten words
constexpr int kDefaultFont = 1;            // entry 0 of the font table, the default face
constexpr int kNameBuffer = 32 * 3 + 8;    // 32 UTF-16 units as UTF-8, flags and terminator

// Not owned. While it is null the mapping functions return their argument unchanged and collecting
// does nothing.
DocRecTables* active = nullptr;

bool sameStyle(const MfsStyle& a, const MfsStyle& b) {
    // Compares all bytes of the record, so styles that differ only in a member outside the ten
    // stored words still get separate entries.
    return std::memcmp(&a, &b, sizeof(MfsStyle)) == 0;
}

// Grows an array of kernel-heap items by half again (at least 8). False when memory runs out;
// the array is unchanged then.
template <class T>
bool grow(T** items, int32_t* capacity, int32_t count) {
    if (count < *capacity) return true;
    // From an empty array the capacity goes 8, 12, 18.
    const int32_t next = std::max<int32_t>(8, *capacity + *capacity / 2);
    auto* bigger = static_cast<T*>(KernelAlloc(sizeof(T) * size_t(next), 0));
    if (!bigger) return false;
    if (count) std::memcpy(bigger, *items, sizeof(T) * size_t(count));
    // The old array is freed only after the copy, so a failed allocation above leaves the caller's
    // pointer and capacity valid.
    KernelFree(*items);
    *items = bigger;
    *capacity = next;
    return true;
}

// The style words in stored order: the font as its list index, then the nine further words.
void storeStyle(uint8_t* body, const DocStyleEntry& e) {
    const MfsStyle& s = e.style;
    // The local font number is replaced by the list index, because it has meaning only in this
    // program's font table. body must hold 20 bytes.
    const int16_t words[10] = {int16_t(e.fontIndex), s.size,  s.bold, s.italic, s.underline,
                               s.overMark,           s.width, s.red,  s.green,  s.blue};
    for (int i = 0; i < 10; ++i) StoreLe(body + 2 * i, uint16_t(words[i]), 2);
}

// Applies a style to an object: through its class's text records when it has them; a label drawn
// in its object's style takes it too.
void applyStyle(GObj* obj, const MfsStyle& style) {
    const TextRecordOps* ops = GObjClassRows[obj->objClass].textRecords;
    if (ops && ops->applyStyle)
        ops->applyStyle(obj, &style);
    else
        obj->textStyle = style;
    GObjLabelTakesStyle(obj);
}

// The local font of a stored list index: beyond the list slot 0, or font 1 without one.
int16_t fontAt(const DocRecTables* t, int index) {
    // With fonts 5 and 7 listed, index 1 gives 7 and index 9 falls back to 5, so a bad index still
    // yields a usable font.
    if (index >= 0 && index < t->fontCount) return t->fonts[index];
    return t->fontCount > 0 ? t->fonts[0] : int16_t(kDefaultFont);
}

// Lists every font the object's markup names: its class writes the markup through a counting
// writer whose font callback adds each font to these tables.
void collectMarkupFonts(GObj* obj, DocRecTables* tables) {
    const TextRecordOps* ops = GObjClassRows[obj->objClass].textRecords;
    if (!ops || !ops->writeMarkup) return;
    // The callback has no access to the tables except through the active pointer, so they are
    // swapped in for the walk and the previous ones restored. A failure shows only in
    // tables->failed, which the caller must check.
    DocRecTables* previous = DocRecTablesActivate(tables);
    MfsWriteContext context{};
    context.font = FontListCollectCallback;
    context.encoding = kEncodingUtf16;
    MfsWriteState state{};
    state.context = &context;
    state.unitSize = 2;
    state.encoding = kEncodingUtf16;
    ops->writeMarkup(obj, &state);
    DocRecTablesActivate(previous);
}

}  // namespace

DocRecTables* DocRecTablesActivate(DocRecTables* tables) {
    DocRecTables* previous = active;
    active = tables;
    return previous;
}

MfsStyle ObjTextStyle(GObj* obj) {
    const TextRecordOps* ops = GObjClassRows[obj->objClass].textRecords;
    // A class's own style slot comes first; the object's general style serves when the class has
    // none or returns null.
    if (ops && ops->styleSlot)
        if (const StyleSlot* slot = ops->styleSlot(obj)) return *slot;
    return obj->textStyle;
}

int FontListFind(const DocRecTables* tables, int id) {
    for (int i = 0; i < tables->fontCount; ++i)
        if (tables->fonts[i] == id) return i;
    return -1;
}

int FontListAdd(DocRecTables* tables, int id, int* index) {
    const int found = FontListFind(tables, id);
    // A font already listed is not added again, and the caller receives its existing index.
    if (found >= 0) {
        if (index) *index = found;
        return 0;
    }
    // A full list is reported with the same code as lack of memory, so callers have one failure to
    // handle.
    if (tables->fontCount >= kFontListMax) return kPickleNoMemory;
    if (!grow(&tables->fonts, &tables->fontCapacity, tables->fontCount)) return kPickleNoMemory;
    tables->fonts[tables->fontCount] = int16_t(id);
    if (index) *index = tables->fontCount;
    ++tables->fontCount;
    return 0;
}

int FontListMapId(int id) {
    if (!active) return id;
    const int index = FontListFind(active, id);
    // A font missing from the list is passed through as its own number, so the list must be
    // collected before anything is mapped.
    return index >= 0 ? index : id;
}

int FontListIdAt(int index) {
    // With fonts 5 and 7 listed, 1 gives 7, while 2 and 0x8001 come back unchanged: values past
    // the list or with the top bit set are not indices here.
    if (!active || (index & 0x8000) || index < 0 || index >= active->fontCount) return index;
    return active->fonts[index];
}

void FontListCollect(int id) {
    if (!active || active->failed) return;
    // The callback's result is the font value and cannot carry an error, so the failure is kept in
    // the tables and stops further collecting.
    if (FontListAdd(active, id, nullptr)) active->failed = kPickleNoMemory;
}

int FontListMapIdCallback(int value, void*) {
    return FontListMapId(value);
}
int FontListIdAtCallback(int value, void*) {
    return FontListIdAt(value);
}
int FontListCollectCallback(int value, void*) {
    FontListCollect(value);
    return value;
}

void StyleCopy10(int16_t* destination, const int16_t* source) {
    // The move form allows source and destination to overlap.
    std::memmove(destination, source, 10 * sizeof(int16_t));
}

int DocStylesCollect(SketchWriteEntry* entries, int count, DocRecTables* tables) {
    // Old content is freed first, so the tables passed in must be zeroed or filled by an earlier
    // call, never uninitialised.
    DocRecTablesFree(tables);
    for (int i = 0; i < count; ++i) {
        GObj* obj = entries[i].object;
        // Objects that are left out or carry no text keep index 0, which for them does not stand
        // for a style.
        entries[i].styleIndex = 0;
        if (entries[i].leftOut || GObjClassRows[obj->objClass].textGroup >= kTextGroupCount)
            continue;
        const MfsStyle style = ObjTextStyle(obj);
        int found = -1;
        // Three objects with styles S, T, S get the indices 0, 1, 0, and only two styles are
        // written.
        for (int s = 0; s < tables->styleCount && found < 0; ++s)
            if (sameStyle(tables->styles[s].style, style)) found = s;
        if (found < 0) {
            int fontIndex = 0;
            // The font is added first because the style entry records its list index. If either
            // step fails both lists are dropped, so no half-built table is written.
            if (FontListAdd(tables, style.font, &fontIndex) ||
                !grow(&tables->styles, &tables->styleCapacity, tables->styleCount)) {
                DocRecTablesFree(tables);
                return kPickleNoMemory;
            }
            found = tables->styleCount++;
            tables->styles[found] = {style, fontIndex};
        }
        // The fonts named inside the object's own markup are listed too: the markup stores them
        // as list indices.
        collectMarkupFonts(obj, tables);
        if (tables->failed) {
            DocRecTablesFree(tables);
            return kPickleNoMemory;
        }
        entries[i].styleIndex = uint32_t(found);
    }
    if (tables->failed) {
        DocRecTablesFree(tables);
        return kPickleNoMemory;
    }
    return 0;
}

int DocRecWriteFontsStyles(const DocRecTables* tables, const DocFormatDescriptor* desc,
                           StreamHandle handle) {
    uint8_t body[kNameBuffer + 4];
    for (int i = 0; i < tables->fontCount; ++i) {
        // Cleared for each font, so that a shorter name carries no bytes of the one before and the
        // padding byte is zero.
        std::memset(body, 0, sizeof body);
        const int p = tables->fonts[i];
        int measured = p >= 1 ? FontNameToUtf8(p, nullptr) : 0;
        // A name too long for the buffer is treated like a font the table does not hold, which
        // keeps the second call within bounds.
        if (measured > kNameBuffer) measured = 0;
        // A font the table does not hold keeps its slot as an empty name, read back as font 1.
        if (measured > 0) FontNameToUtf8(p, body);
        const int nameBytes = measured > 0 ? measured - 4 : 1;
        // Four bytes are added to the name and the sum is rounded up to an even length: 5 name
        // bytes make 10, 6 also make 10, and the empty name's single byte makes 6.
        const uint32_t length = uint32_t(nameBytes + 5) & ~1u;
        if (int rc = StreamWriteChunk(length, kSketchTagFonts, body, handle)) return rc;
    }
    // Below file kind 4 the list of full style records is not written, only the fonts.
    if (desc->fileKind < 4) return 0;
    for (int i = 0; i < tables->styleCount; ++i) {
        storeStyle(body, tables->styles[i]);
        if (int rc = StreamWriteChunk(kStyleStoredSize, kSketchTagStyles, body, handle)) return rc;
    }
    return 0;
}

int DocRecWriteStyle6(uint32_t styleIndex, StreamHandle handle) {
    DocStyleEntry e = {};
    // Stands in when no table is active or the index is outside it: size 12, no flags, first font
    // of the list.
    e.style.size = 12;
    if (active && styleIndex < uint32_t(active->styleCount)) e = active->styles[styleIndex];
    // The value 2 means the attribute is on. Bold and underline without italic give 1 + 4 = 5.
    const int flags = (e.style.bold == 2 ? 1 : 0) | (e.style.italic == 2 ? 2 : 0) |
                      (e.style.underline == 2 ? 4 : 0);
    uint8_t body[6];
    StoreLe(body, uint16_t(flags), 2);
    StoreLe(body + 2, uint16_t(e.style.size), 2);
    // Font slots are stored from 1 here, unlike in the full style record, and DocRecReadStyle6
    // subtracts the 1 again.
    StoreLe(body + 4, uint16_t(e.fontIndex + 1), 2);
    return StreamWriteChunk(6, kSketchTagStyle6, body, handle);
}

int DocRecWriteStyleIndex(uint32_t styleIndex, StreamHandle handle) {
    uint8_t body[2];
    StoreLe(body, uint16_t(styleIndex), 2);
    return StreamWriteChunk(2, kSketchTagStyleIndex, body, handle);
}

MfsStyle DocAxisStyleFromOlder(const GObj* axis) {
    MfsStyle style = axis->textStyle;
    // Colour parts of a style run from 1 to 256, leaving 0 for no colour of its own. The axis
    // colour 0x0000FF gives red 256, green 1 and blue 1.
    style.red = int16_t((axis->colour & 0xFF) + 1);
    style.green = int16_t((axis->colour >> 8 & 0xFF) + 1);
    style.blue = int16_t((axis->colour >> 16 & 0xFF) + 1);
    DefaultFontSize(&style);
    return style;
}

bool DocAxisStyleReducedInOlder(const GObj* axis) {
    const MfsStyle& now = axis->textStyle;
    const MfsStyle back = DocAxisStyleFromOlder(axis);
    // Labels without a colour of their own are drawn in the axis's colour.
    const bool ownColour = now.red > 0 || now.green > 0 || now.blue > 0;
    // Builds the style an older file would give back and compares font, size and any colour of its
    // own. Bold and the other attributes are not compared.
    return now.font != back.font || now.size != back.size ||
           (ownColour && (now.red != back.red || now.green != back.green || now.blue != back.blue));
}

void DocRecReadBegin(DocRecTables* tables, const DocFormatDescriptor* desc) {
    *tables = {};
    // For these record kinds slot 0 is taken by the default font before reading starts, so the
    // first font in the stream lands in slot 1. The tables are overwritten above, not freed, and
    // must hold no arrays on entry.
    if (desc && desc->recordKind <= 2 && FontListAdd(tables, kDefaultFont, nullptr) == 0)
        tables->defaultSlot = 1;
}

int DocRecReadFonts(StreamHandle handle, const DocFormatDescriptor*, DocRecTables* tables) {
    int result = 0;
    // Peeking leaves the first chunk of another kind in the stream for the next reader.
    while (StreamPeekChunkTag(handle) == kSketchTagFonts) {
        void* raw = nullptr;
        uint32_t tag = 0, length = 0;
        if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) return rc;
        int p = kDefaultFont;
        FontIndexFromUtf8(static_cast<const uint8_t*>(raw), int(std::min<uint32_t>(length, 1024)),
                          &p);
        // Appends directly instead of through FontListAdd, which drops duplicates. Stored indices
        // count positions, so two names that resolve to the same local font must still fill two
        // slots.
        if (tables->fontCount >= kFontListMax ||
            !grow(&tables->fonts, &tables->fontCapacity, tables->fontCount))
            return kPickleNoMemory;
        tables->fonts[tables->fontCount++] = int16_t(p);
    }
    return result;
}

int DocRecReadStyles(StreamHandle handle, const DocFormatDescriptor*, DocRecTables* tables) {
    int result = 0;
    while (StreamPeekChunkTag(handle) == kSketchTagStyles) {
        void* raw = nullptr;
        uint32_t tag = 0, length = 0;
        if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) return rc;
        const auto* body = static_cast<const uint8_t*>(raw);
        int16_t words[10] = {};
        // Only whole words are taken: a 7-byte chunk gives 3 words and the rest stay 0. Short and
        // long records are reported in the result but still added, so later style indices keep
        // their meaning.
        const uint32_t have = std::min(length, kStyleStoredSize) / 2;
        for (uint32_t i = 0; i < have; ++i) words[i] = int16_t(LoadLe(body + 2 * i, 2));
        if (length < kStyleStoredSize) ResultMerge(&result, kPickleShort);
        if (length > kStyleStoredSize) ResultMerge(&result, kPickleLong);
        if (!grow(&tables->styles, &tables->styleCapacity, tables->styleCount))
            return kPickleNoMemory;
        MfsStyle s = {};
        // The cast keeps a stored index above 32767 from turning negative. The font list must be
        // complete by now, because the index is resolved here and not later.
        s.font = fontAt(tables, uint16_t(words[0]));
        s.size = words[1];
        s.bold = words[2];
        s.italic = words[3];
        s.underline = words[4];
        s.overMark = words[5];
        s.width = words[6];
        s.red = words[7];
        s.green = words[8];
        s.blue = words[9];
        tables->styles[tables->styleCount++] = {s, uint16_t(words[0])};
    }
    return result;
}

int DocRecReadStyle6(StreamHandle handle, const DocFormatDescriptor*, GObj* obj) {
    if (StreamPeekChunkTag(handle) != kSketchTagStyle6) return 0;
    void* raw = nullptr;
    uint32_t tag = 0, length = 0;
    if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) return rc;
    const auto* body = static_cast<const uint8_t*>(raw);
    // A chunk cut short leaves these values in place: no flags, size 12 and no font.
    int16_t record[3] = {0, 12, 0};
    for (uint32_t i = 0; i < std::min<uint32_t>(length, 6) / 2; ++i)
        record[i] = int16_t(LoadLe(body + 2 * i, 2));
    MfsStyle style = {1, 12, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // A stored 0 becomes -1, which the check below turns into the default font, as it does for an
    // index past the list.
    const int index = int(uint16_t(record[2])) - 1;
    style.font = active && index >= 0 && index < active->fontCount ? active->fonts[index]
                                                                   : int16_t(kDefaultFont);
    TableDefaultStyle(&style, record);
    // A null object is allowed: the chunk is still consumed, so the stream stays in step.
    if (obj) applyStyle(obj, style);
    return 0;
}

int DocRecReadStyleIndex(StreamHandle handle, const DocRecTables* tables, MfsStyle* style) {
    if (StreamPeekChunkTag(handle) != kSketchTagStyleIndex) return 0;
    void* raw = nullptr;
    uint32_t tag = 0, length = 0;
    if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) return rc;
    // On either refusal, and when the chunk is absent, the caller's style is left as it was, so it
    // needs a usable value beforehand.
    if (length < 2) return kPickleShort;
    const uint32_t index = uint32_t(LoadLe(static_cast<const uint8_t*>(raw), 2));
    if (index >= uint32_t(tables->styleCount)) return kPickleLong;
    *style = tables->styles[index].style;
    return 0;
}

int DocRecApplyStyle(const DocRecTables* tables, uint32_t index, GObj* obj) {
    // The index comes from a file and may name a style that was never read; the object then keeps
    // the style it has.
    if (index >= uint32_t(tables->styleCount)) return kPickleLong;
    applyStyle(obj, tables->styles[index].style);
    return 0;
}

void DocRecTablesFree(DocRecTables* tables) {
    // The struct is zeroed after the arrays are freed, so the tables can be freed again or filled
    // anew.
    KernelFree(tables->fonts);
    KernelFree(tables->styles);
    *tables = {};
}

void DocRecReadEnd(DocRecTables* tables) {
    // The active pointer is not cleared here, so tables still in use must first be swapped out
    // with DocRecTablesActivate.
    DocRecTablesFree(tables);
}
