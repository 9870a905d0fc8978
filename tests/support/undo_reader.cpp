/*
 * Decodes undo record blocks into plain values and checks the doubly linked chain they form. A
 * block is a run of entries, each a 32-bit word followed by its payload, and the first payload
 * holds the links to the neighbouring records. The history functions work on CurrentSketch, whose
 * undo and redo sides are two parts of one chain, and the check compares that chain with each
 * record as decoded.
 */
#include "tests/support/undo_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/loadstore.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"

bool UndoEntryListsObjects(int type) {
    switch (type) {
        case 1:
        case 2:
        case 7:
        case 8:
        case 17:
        case 21:
        case 26:
        case 28:
            return true;
        default:
            return false;
    }
}

UndoRecordView ReadUndoRecord(const UndoRecord* record, int maxEntries) {
    UndoRecordView v;
    if (!record) return v;
    const auto* start = reinterpret_cast<const uint8_t*>(record);
    const uint8_t* p = start;
    uint32_t head = LoadU32(p);
    v.headerOk = int(head >> 24) == kUndoEntryHeader && (head & 0xFFFFFF) == kUndoHeaderLength;
    // Copied bytewise because the links start 4 bytes into the block, which need not be aligned
    // for a pointer.
    std::memcpy(&v.next, p + 4, sizeof v.next);
    std::memcpy(&v.previous, p + 4 + sizeof(void*), sizeof v.previous);
    uint16_t kind = LoadU16(p + 4 + 2 * sizeof(void*));
    v.actionKind = kind & 0x7FFF;
    v.hiddenWord = (kind & 0x8000) != 0;
    v.nameIndex = LoadU16(p + 6 + 2 * sizeof(void*));
    p += 4 + (head & 0xFFFFFF);
    for (int n = 0; n < maxEntries; ++n) {
        head = LoadU32(p);
        // The top byte is the type and the low 24 bits the payload length, without the word
        // itself: 0x01000008 is type 1 with two 4-byte handles, and the next entry starts 12 bytes
        // on.
        const int type = int(head >> 24);
        const size_t length = head & 0xFFFFFF;
        const uint8_t* payload = p + 4;
        p += 4 + length;
        if (type == kUndoEntryEnd) {
            v.ended = true;
            break;
        }
        // Only a name that comes before every other entry becomes the record's name; a later one
        // is kept as an ordinary entry.
        if (type == kUndoEntryName && v.entries.empty() && !v.hasName) {
            v.hasName = true;
            for (size_t i = 0; i + 1 < length; i += 2) {
                char16_t c = char16_t(LoadU16(payload + i));
                if (!c) break;
                v.name.push_back(c);
            }
            continue;
        }
        UndoEntryView e;
        e.type = type;
        e.payload.assign(payload, payload + length);
        if (UndoEntryListsObjects(type))
            for (size_t i = 0; i + 4 <= length; i += 4)
                e.objects.push_back(ObjRefDeref(LoadU32(payload + i)));
        v.entries.push_back(std::move(e));
    }
    v.size = size_t(p - start);
    return v;
}

std::vector<UndoRecord*> UndoHistory() {
    std::vector<UndoRecord*> out;
    for (UndoRecord* r = CurrentSketch ? CurrentSketch->undoTop : nullptr; r;
         r = UndoRecordPrevious(r))
        out.push_back(r);
    // The walk goes from newest to oldest, so the order is turned round.
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<UndoRecord*> UndoAllRecords() {
    std::vector<UndoRecord*> out;
    SketchRecord* s = CurrentSketch;
    if (!s) return out;
    UndoRecord* any = s->undoTop ? s->undoTop : s->redoTop;
    if (!any) return out;
    // Back to the oldest record first; the step limit ends the walk if the links form a ring.
    for (size_t steps = 0; UndoRecordPrevious(any) && steps < 10000000; ++steps)
        any = UndoRecordPrevious(any);
    for (UndoRecord* r = any; r && out.size() < 10000000; r = UndoRecordNext(r)) out.push_back(r);
    return out;
}

std::string UndoCheckHistory() {
    SketchRecord* s = CurrentSketch;
    if (!s) return "no current sketch";
    std::string err;
    std::vector<UndoRecord*> all = UndoAllRecords();
    if (all.size() >= 10000000) return "the history does not end";
    bool undoFound = s->undoTop == nullptr;
    for (size_t i = 0; i < all.size(); ++i) {
        UndoRecordView v = ReadUndoRecord(all[i]);
        if (!v.headerOk) err += "a record without its header; ";
        if (!v.ended) err += "a record without its end; ";
        // The list was gathered through the next links, so this tests the opposite direction; the
        // oldest record must have no predecessor.
        if (v.previous != (i ? all[i - 1] : nullptr)) err += "links disagree; ";
        if (all[i] == s->undoTop) undoFound = true;
    }
    if (!undoFound) err += "undoTop is not in the history; ";
    // With records A, B, C and undoTop at B, redoTop must be C; at C it must be null, and with
    // undoTop null it must be A.
    UndoRecord* expectedRedo =
        s->undoTop ? UndoRecordNext(s->undoTop) : (all.empty() ? nullptr : all.front());
    if (s->redoTop != expectedRedo) err += "redoTop is not undoTop's successor; ";
    return err;
}
