// Undo records; see undo.h.
#include "kernel/undo.h"

#include <cstring>

#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "kernel/wstr.h"
#include "tools/toolsvc.h"

namespace {

constexpr size_t kMaxPayload = 0xFFFFFF;

uint8_t* bytesOf(const UndoRecord* record) {
    return reinterpret_cast<uint8_t*>(const_cast<UndoRecord*>(record));
}

void writeHead(uint8_t** cursor, int type, size_t length) {
    StoreU32(*cursor, uint32_t(type) << 24 | uint32_t(length));
    *cursor += 4;
}

void setLinks(UndoRecord* record, UndoRecord* next, UndoRecord* previous) {
    std::memcpy(bytesOf(record) + 4, &next, sizeof next);
    std::memcpy(bytesOf(record) + 4 + sizeof(void*), &previous, sizeof previous);
}

// The size of a record block: its entries up to and including the end entry.
size_t recordSize(const UndoRecord* record) {
    const uint8_t* start = bytesOf(record);
    const uint8_t* p = start;
    for (;;) {
        uint32_t head = LoadU32(p);
        p += 4 + (head & 0xFFFFFF);
        if (int(head >> 24) == kUndoEntryEnd) return size_t(p - start);
    }
}

// The name index of the selection: its least common genus, plural for several objects.
int selectionNameIndex() {
    int genus = 0;
    int count = 0;
    for (GObj* obj = CurrentSketch ? CurrentSketch->selection : nullptr; obj && obj != kNoLink;
         obj = obj->selNext) {
        genus = GenusCommonAncestor(genus, obj->genus);
        ++count;
    }
    if (genus == 0) genus = 1;
    return genus * 2 - 2 + (count > 1 ? 1 : 0);
}

}  // namespace

UndoRecord* UndoRecordNext(const UndoRecord* record) {
    UndoRecord* next;
    std::memcpy(&next, bytesOf(record) + 4, sizeof next);
    return next;
}

UndoRecord* UndoRecordPrevious(const UndoRecord* record) {
    UndoRecord* previous;
    std::memcpy(&previous, bytesOf(record) + 4 + sizeof(void*), sizeof previous);
    return previous;
}

UndoRecord* UndoBeginRecord(const UndoDescriptor* descriptor, int entryCount, size_t payloadBytes,
                            uint8_t** cursor) {
    if (payloadBytes > kMaxPayload || entryCount < 0) return nullptr;
    size_t nameBytes = descriptor->name ? (size_t(WStrLen(descriptor->name)) + 1) * 2 : 0;
    if (nameBytes > kMaxPayload) return nullptr;
    size_t size = 4 + kUndoHeaderLength + (descriptor->name ? 4 + nameBytes : 0) +
                  4 * size_t(entryCount) + payloadBytes + 4;
    auto* block = static_cast<uint8_t*>(KernelAlloc(size, kAllocZero));
    if (!block) return nullptr;
    auto* record = reinterpret_cast<UndoRecord*>(block);
    uint8_t* p = block;
    writeHead(&p, kUndoEntryHeader, kUndoHeaderLength);
    setLinks(record, nullptr, nullptr);
    p += 2 * sizeof(void*);
    uint16_t kind = descriptor->name ? 0 : uint16_t(descriptor->actionKind);
    if (descriptor->hiddenWord) kind |= kUndoHiddenWord;
    int nameIndex = descriptor->nameIndex == -1   ? selectionNameIndex()
                    : descriptor->nameIndex == -2 ? kUndoNameNone
                                                  : descriptor->nameIndex;
    StoreU16(p, kind);
    StoreU16(p + 2, uint16_t(nameIndex));
    p += 4;
    if (descriptor->name) {
        writeHead(&p, kUndoEntryName, nameBytes);
        std::memcpy(p, descriptor->name, nameBytes);
        p += nameBytes;
    }
    *cursor = p;
    p += 4 * size_t(entryCount) + payloadBytes;
    writeHead(&p, kUndoEntryEnd, 0);
    return record;
}

void UndoWriteObjectChain(GObj* chain, int type, uint8_t** cursor, int count) {
    writeHead(cursor, type, 4 * size_t(count));
    GObj* obj = chain;
    for (int i = 0; i < count; ++i) {
        StoreU32(*cursor, ObjRefOf(obj));
        *cursor += 4;
        if (obj) obj = obj->chainNext;
    }
}

// INTERIM: links the record as undoTop without performing it; redo discarding is not built.
int UndoCommit(UndoRecord* record, int) {
    SketchRecord* s = CurrentSketch;
    setLinks(record, nullptr, s->undoTop);
    if (s->undoTop) setLinks(s->undoTop, record, UndoRecordPrevious(s->undoTop));
    s->undoTop = record;
    s->redoTop = nullptr;
    if (SketchIsFront) MenuMarkGroupDirty(6);
    return 0;
}

// INTERIM: frees the records; the entries written so far (types 1, 7, 8 and 28 on the undo side)
// have no discard action, and nothing puts a record on the redo side yet.
size_t UndoClearAll(SketchRecord* sketch) {
    size_t freed = 0;
    UndoRecord* record = sketch->undoTop;
    while (record) {
        UndoRecord* previous = UndoRecordPrevious(record);
        freed += recordSize(record);
        KernelFree(record);
        record = previous;
    }
    sketch->undoTop = nullptr;
    sketch->redoTop = nullptr;
    return freed;
}
