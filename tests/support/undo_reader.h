// Test utility: reads an undo record block back into plain values.
//
//   UndoRecordView r = ReadUndoRecord(CurrentSketch->undoTop);
//   EXPECT_EQ(r.actionKind, 1);
//   ASSERT_EQ(r.entries.size(), 1u);
//   EXPECT_EQ(r.entries[0].type, 1);
//   EXPECT_EQ(r.entries[0].objects, std::vector<GObj*>{obj});
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GObj;
struct UndoRecord;

struct UndoEntryView {
    int type = 0;
    std::vector<uint8_t> payload;
    std::vector<GObj*> objects;  // the payload's object words, for the types that list objects
};

struct UndoRecordView {
    bool headerOk = false;  // the block starts with a header entry of the expected length
    UndoRecord* next = nullptr;
    UndoRecord* previous = nullptr;
    int actionKind = 0;       // without the hidden-word bit
    bool hiddenWord = false;  // bit 15 of the action kind
    int nameIndex = 0;        // 0xFFFE: no genus
    bool hasName = false;
    std::u16string name;
    std::vector<UndoEntryView> entries;  // between the header (and name) and the end entry
    bool ended = false;                  // an end entry was found
    size_t size = 0;                     // bytes up to and including the end entry
};

// Entry types whose payload is a list of object handles.
bool UndoEntryListsObjects(int type);

// Reads at most maxEntries entries (a guard against a broken block).
UndoRecordView ReadUndoRecord(const UndoRecord* record, int maxEntries = 100000);

// The records of the current sketch's undo side, oldest first.
std::vector<UndoRecord*> UndoHistory();
// Every record of the current sketch, undo and redo sides, oldest first.
std::vector<UndoRecord*> UndoAllRecords();
// "" when the current sketch's history is well formed, else what is wrong: the records' links
// agree both ways and end at both ends, every record reads back (header, end), undoTop is one of
// them or null, and redoTop is undoTop's successor (the oldest record when undoTop is null).
std::string UndoCheckHistory();
