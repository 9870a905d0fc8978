// Undo records: every user action that changes a sketch leaves one record, a single kernel-heap
// block holding a header entry, an optional name entry, the action's typed entries and an end
// entry. Each entry is a 32-bit head (type << 24 | payload length) and its payload; object words
// in payloads are ObjRefs. Entries after a name entry may stand at any byte offset and are read
// and written through the load/store helpers.
//
// Header entry (type 31) payload: {next record (newer), previous record (older), u16 action kind
// (bit 15 adds the hidden word to the name), u16 name index (genus * 2 - 2, + 1 plural; 0xFFFE no
// genus)}. Name entry (type 32): UTF-16 with its terminator. End entry: type 30, length 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct GObj;
struct SketchRecord;
struct UndoRecord;  // the record block; its layout is the entry sequence above

inline constexpr int kUndoEntryHeader = 31;
inline constexpr int kUndoEntryName = 32;
inline constexpr int kUndoEntryEnd = 30;
inline constexpr uint16_t kUndoNameNone = 0xFFFE;
inline constexpr uint16_t kUndoHiddenWord = 0x8000;  // action kind bit: adds group 8 item 0

// Payload length of the header entry: two record links and the two 16-bit words.
inline constexpr size_t kUndoHeaderLength = 2 * sizeof(void*) + 4;

// How a record is begun.
struct UndoDescriptor {
    int actionKind;        // group 8 item of the action name; 0 with a name text
    int nameIndex;         // genus name index; -1 from the selection, -2 none
    int hiddenWord;        // nonzero sets bit 15 of the action kind
    const char16_t* name;  // the action's name text, or null
};

// A new record with its header (and name) entry, room for entryCount entry heads and payloadBytes
// of payload, and its end entry; cursor receives the address of the first entry. Null when out
// of memory or when the payload passes 0xFFFFFF bytes.
UndoRecord* UndoBeginRecord(const UndoDescriptor* descriptor, int entryCount, size_t payloadBytes,
                            uint8_t** cursor);
// Writes one entry of type listing count objects of the chain that starts at chain (linked by
// chainNext) and advances the cursor.
void UndoWriteObjectChain(GObj* chain, int type, uint8_t** cursor, int count);
// Puts the record on top of the current sketch's undo history. Returns 0.
int UndoCommit(UndoRecord* record, int performNow);
// Frees every record of the sketch's history; returns the bytes freed.
size_t UndoClearAll(SketchRecord* sketch);

// The record's links (the header entry's payload).
UndoRecord* UndoRecordNext(const UndoRecord* record);
UndoRecord* UndoRecordPrevious(const UndoRecord* record);
