// Undo records: every user action that changes a sketch leaves one record, a single kernel-heap
// block holding a header entry, an optional name entry, the action's typed entries and an end
// entry. Each entry is a 32-bit head (type << 24 | payload length) and its payload; object words
// in payloads are ObjRefs. Entries after a name entry may stand at any byte offset and are read
// and written through the load/store helpers.
//
// Header entry (type 31) payload: {next record (newer), previous record (older), u16 action kind
// (bit 15 adds the hidden word to the name), u16 name index (genus * 2 - 2, + 1 plural; 0xFFFE no
// genus), u32 serial (never 0, never repeated while the program runs)}. Name entry (type 32):
// UTF-16 with its terminator. End entry: type 30, length 0.
//
// A sketch's records form one list linked oldest to newest. undoTop is the last done record (its
// entries are applied), redoTop the first undone one (undoTop's successor); records up to undoTop
// are on the undo side, the later ones on the redo side. Objects an action removed are detached
// (kept out of the object list with their own links) inside its record and destroyed only when the
// record is discarded. A step applies every entry of a record or, when one fails, none: the
// entries applied before it are taken back, newest first, in the other direction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/texttemplate.h"

struct GObj;
struct SketchRecord;
struct UndoRecord;  // the record block; its layout is the entry sequence above

inline constexpr int kUndoEntryHeader = 31;
inline constexpr int kUndoEntryName = 32;
inline constexpr int kUndoEntryEnd = 30;
inline constexpr uint16_t kUndoNameNone = 0xFFFE;
inline constexpr uint16_t kUndoHiddenWord = 0x8000;    // action kind bit: adds group 8 item 0
inline constexpr uint32_t kUndoMaxPayload = 0xFFFFFF;  // an entry's length has 24 bits

// Result codes from this one on abort.
inline constexpr int kResultAbort = 20;

// Entry types that this module applies itself.
inline constexpr int kUndoCreated = 1;    // objects created
inline constexpr int kUndoDeleted = 2;    // objects deleted
inline constexpr int kUndoHidden = 7;     // objects hidden
inline constexpr int kUndoShown = 8;      // objects shown
inline constexpr int kUndoMoved = 21;     // moved objects (17 alike), then 22, 23 ..., 24
inline constexpr int kUndoStates = 22;    // the moved objects' pickled states
inline constexpr int kUndoValues = 23;    // {object, saved values words}
inline constexpr int kUndoParams = 24;    // 16-byte {object, 4 unused bytes, double}, 0-ended
inline constexpr int kUndoSelect = 26;    // objects to select (undo and redo)
inline constexpr int kUndoCallback = 27;  // {data, callback}
inline constexpr int kUndoReselect = 28;  // objects to select instead (undo only)
// The hidden value of each object of the type-7 entry just before it, one word each, which redo
// gives back (a construction hides its first parents with 4, not 1). Read with that entry;
// applied alone it does nothing.
inline constexpr int kUndoHiddenValues = 33;
// Where one step of a record ends and the next begins (length 0): a record joined from several
// steps undoes them newest first and redoes them oldest first, each step's entries in their order.
// Applied alone it does nothing.
inline constexpr int kUndoStepMark = 34;

// The name index of an action over count objects whose least common genus is genus: genus * 2 - 2,
// plus 1 for several. Genus 0 has no name of its own and is named as genus 1.
int UndoGenusNameIndex(int genus, int count);

// Action kinds (string group 8 items): the name an undo record is listed under.
inline constexpr int kUndoActionConstruct = 1;
inline constexpr int kUndoActionDelete = 2;
inline constexpr int kUndoActionMergePoints = 3;  // "Sjedinjene točke"
inline constexpr int kUndoActionMergeOnto = 4;    // "Sjedinite s"
inline constexpr int kUndoActionSplitPoint = 5;   // "Razjedinite točku"
inline constexpr int kUndoActionSplitFrom = 6;    // "Razjedinite od"
inline constexpr int kUndoActionScaleAxis = 17;   // a coordinate system's scale
inline constexpr int kUndoActionResizePicture = 18;
inline constexpr int kUndoActionReplacePicture = 19;
inline constexpr int kUndoActionAnimate = 21;
inline constexpr int kUndoActionTranslate = 22;   // a move or translation; 23 rotates, 24 dilates
inline constexpr int kUndoActionPaste = 27;       // "Zalijepite"
inline constexpr int kUndoActionChange = 28;      // "Promijenite": a restyle or property change
inline constexpr int kUndoActionAlign = 29;       // "Poravnajte"
inline constexpr int kUndoActionNewMark = 30;     // "Kreirajte oznaku"
inline constexpr int kUndoActionChangeMark = 31;  // "Promijenite oznaku"

// Payload length of the header entry: two record links, the two 16-bit words and the serial.
inline constexpr size_t kUndoHeaderLength = 2 * sizeof(void*) + 8;
// Payload length of a type-27 entry: the data and the callback.
inline constexpr size_t kUndoCallbackLength = 2 * sizeof(void*);

// The value savedMark takes when the record it named is freed: it equals no record and is not
// null, so the sketch never reads as saved again by accident.
inline UndoRecord* const kUndoSavedGone = reinterpret_cast<UndoRecord*>(intptr_t(-1));

// How a record is begun.
struct UndoDescriptor {
    int actionKind;        // group 8 item of the action name; 0 with a name text
    int nameIndex;         // genus name index; -1 from the selection, -2 none
    int hiddenWord;        // nonzero sets bit 15 of the action kind
    const char16_t* name;  // the action's name text, or null
};

// The callback of a type-27 entry: phase 0 discard on the redo side, 1 discard on the undo side,
// 2 undo, 3 redo, 4 fill out with the action name. For phases 2 and 3 it returns 0 or a result
// code; after succeeding it must be able to run the other of the two at once without failing.
using UndoActionCallback = int (*)(void* data, int phase, PlaceholderArg* out);

// --- Records ---

// A new record with its header (and name) entry, room for entryCount entry heads and payloadBytes
// of payload, and its end entry; cursor receives the address of the first entry. Name index -1
// takes the selection's least common genus (1 for none), plural for several objects. Null when
// out of memory or when the payload (or the name) passes kUndoMaxPayload bytes; callers report
// 100.
UndoRecord* UndoBeginRecord(const UndoDescriptor* descriptor, int entryCount, size_t payloadBytes,
                            uint8_t** cursor);
// Frees a record of UndoBeginRecord that was never committed; its entries are not discarded.
void UndoAbandonRecord(UndoRecord* record);
// Writes an entry head (type << 24 | length) and advances the cursor by 4.
void UndoWriteEntryHeader(uint8_t** cursor, int type, size_t length);
// Writes one entry of type listing count objects of the chain that starts at chain (linked by
// chainNext) and advances the cursor.
void UndoWriteObjectChain(GObj* chain, int type, uint8_t** cursor, int count);
// Discards every redo record, links record after undoTop and makes it undoTop; with performNow it
// becomes redoTop instead and is redone at once. Marks menu group 6 dirty on the front sketch.
// Returns 0, or with performNow the step's code (the record then stays on the redo side).
int UndoCommit(UndoRecord* record, int performNow);
// One committed record with one entry of type descriptor->actionKind over the chain's objects
// (linked by chainNext); name index -1 takes the chain's least common genus, plural for several.
// 0, 100 when the record cannot be allocated (nothing recorded), or the code of a failed
// perform-now step.
int UndoRecordObjectList(const UndoDescriptor* descriptor, GObj* chain, int performNow);
// Records an action of a callback (kind 0, no name) and commits it, performing it at once with
// performNow. 1 (a perform that fails leaves the record on the redo side, discarded in turn); or 0
// when the record cannot be allocated, the callback having been called at once with phase 0
// (performNow) or 1.
int UndoRegisterAction(UndoActionCallback callback, int performNow, void* data);

// Appends a type-27 entry of callback to the current sketch's undoTop as a step after the record's
// own, so that one step undoes the callback's action and then the record's, and redoes them the
// other way round (the block is replaced: a pointer to the old record is stale afterwards; its
// serial stays). 1; or 0 without a record or memory, the callback having been called at once with
// phase 1.
int UndoAppendAction(UndoActionCallback callback, void* data);

// Joins first and every newer record up to undoTop into one record begun with descriptor, each
// joined record a step of it (step marks between them), so that one step undoes them newest first
// and redoes them oldest first, as the records would have been stepped one by one. Nothing without
// a current sketch, with first null or undoTop, or while records wait on the redo side. 0; or 100
// when the record cannot be allocated, the records then staying as they were.
int UndoJoinRecords(UndoRecord* first, const UndoDescriptor* descriptor);
// As UndoJoinRecords, but undoTop becomes the first step and the records from first on follow it:
// for a record of the state from before all of them (its undo, run last, gives that state back).
int UndoJoinRecordsTopFirst(UndoRecord* first, const UndoDescriptor* descriptor);

// The saved-bytes block of UndoBlobCallback, from the run-time allocator, the bytes following it.
struct UndoBlob {
    void (*restore)(uint8_t* bytes, int isUndo);  // puts the saved bytes back
    int32_t actionKind;                           // group 8 item of the action name
    uint32_t size;                                // saved bytes behind the record
};
inline uint8_t* UndoBlobBytes(UndoBlob* blob) {
    return reinterpret_cast<uint8_t*>(blob + 1);
}
// A type-27 callback over an UndoBlob: phases 0 and 1 free it, 2 and 3 call restore(bytes, 1 / 0),
// 4 names the action kind (group 8).
int UndoBlobCallback(void* data, int phase, PlaceholderArg* out);

// --- Steps ---

// Undoes undoTop (undo 1) or redoes redoTop. The selection is cleared first. The record's steps
// (see kUndoStepMark) are applied newest first for undo and oldest first for redo, each step's
// entries in record order. Every entry is applied, or none: when one fails, those before it are
// taken back in the reverse order, the selection is cleared and the record stays where it was. 0;
// 101 when there is nothing to undo or redo; or the failing entry's code. Marks menu group 6 dirty
// on the front sketch.
int UndoStep(int undo);
// Moves undoTop to record, marking menu group 4 dirty when the history leaves or reaches savedMark.
void UndoSetHead(UndoRecord* record);
// After a successful step: undo makes the record redoTop and its predecessor undoTop; redo makes
// it undoTop and its successor redoTop.
void UndoAfterStep(int undo);
// Applies one entry whose payload starts at payload (the entries after it follow the payload).
// 0 or a result code; a failed apply has changed nothing. Types above 32 are ignored.
int UndoApplyEntry(int undo, int type, uint32_t length, uint8_t* payload);

// --- Freeing ---

// Runs the discard action of each entry of *record for its side (the steps of a joined record in
// the order separate records would be freed: newest first on the redo side, oldest first on the
// undo side), adds its size to *sizeOut,
// unlinks it (savedMark naming it becomes kUndoSavedGone), frees it and moves *record to its
// newer (towardsNewer) or older neighbour.
void UndoFreeRecord(UndoRecord** record, size_t* sizeOut, int towardsNewer, int redoSide);
// Frees every redo-side record of the sketch, newest first; redoTop becomes null.
void UndoClearRedo(SketchRecord* sketch, size_t* sizeOut);
// Frees every record of the sketch and returns the bytes freed. A sketch at its saved state stays
// saved.
size_t UndoClearAll(SketchRecord* sketch);
// Runs the discard action of the entry at entry (its head) for its side.
void UndoDiscardEntry(uint8_t* entry, int redoSide);

// --- Detaching objects ---

// Takes obj out of the sketch for an undoable removal: unselects it, invalidates it, unlinks it
// from its parents' children lists, takes it out of the object list and its ring (its list
// predecessor kept in ringNext) and tells the marked slots markCode. Allocates nothing. A listed
// child still attached would be detached the same way and destroyed; that never happens (checked
// builds stop). Children outside the object list stay on its children list, their maker's.
// Nothing for an object that is not listed.
void UndoDetachObject(GObj* obj, int markCode);
// Puts a detached object back after the predecessor kept in ringNext: relinks it to its parents'
// children first, then lists it, refreshes its label and text and invalidates it. 0, or 100 when
// a children list cannot grow: obj then stays detached as it was.
int UndoReattachObject(GObj* obj);
// UndoReattachObject that also puts obj back at the ring place it was detached from. Objects
// detached in one pass and put back last first stand exactly as before.
int UndoReattachObjectExact(GObj* obj);
// Detaches obj for a deletion with its listed descendants (children outside the object list are
// stepped over), children before parents, and the parents its construction's delete rule takes,
// appending each detached object to the chain *first ... *last (chainNext; *first null for a new
// chain). 0; or 100 when the walk runs out of memory, the chain
// then holding what was detached so far.
int UndoCollectForDelete(GObj* obj, GObj** first, GObj** last);

// --- Names and commands ---

// Fills the Edit menu text: text holds the template (256 units, "^A^B|b ^C" placeholders) and
// receives the expansion for undoTop (commandItem 68) or redoTop (any other item), cut to 255
// characters. Without the record the text stays.
void UndoActionName(char16_t* text, int commandItem);
inline constexpr int kUndoCommandItem = 68;

// The Undo, Redo, Undo All and Redo All command: bit 0 redoes, bit 9 repeats while steps succeed
// and records remain, one step per 50 ms, redrawing between steps. Ends activities first; an
// active text editor undoes or redoes in place instead. Returns the last step's code.
int UndoRedoCommand(int bits);
inline constexpr int kUndoCommandRedo = 0x001;
inline constexpr int kUndoCommandAll = 0x200;
inline constexpr int kUndoAllIntervalMs = 50;

// --- Entry types of other subsystems ---

// Apply and discard of the entry types 9 to 16 and 18 to 20. The default record hands them to
// their subsystems' handlers; tests install their own. An apply returns 0 or a result code and
// changes nothing when it fails; after one has succeeded, applying the same entry in the other
// direction at once must not fail (a step takes earlier entries back that way).
struct UndoEntryHandlers {
    int (*apply)(int type, int undo, uint8_t* payload, uint32_t length);
    void (*discard)(int type, int redoSide, uint8_t* payload, uint32_t length);
};
// Installs a record (null: the default) and returns the previous one.
const UndoEntryHandlers* UndoEntryHandlersInstall(const UndoEntryHandlers* handlers);

// The record's links (the header entry's payload).
UndoRecord* UndoRecordNext(const UndoRecord* record);
UndoRecord* UndoRecordPrevious(const UndoRecord* record);
// The record's serial: a holder that keeps a serial rather than the record's address notices a
// record freed under it, even when a new record takes the same address.
uint32_t UndoRecordSerial(const UndoRecord* record);
// The serial of sketch's undoTop; 0 without one.
uint32_t UndoTopSerial(const SketchRecord* sketch);
// The record of sketch's undo side (undoTop and older) whose serial is serial, or null when none
// has it (0 never names a record).
UndoRecord* UndoRecordOfSerial(const SketchRecord* sketch, uint32_t serial);
// Names the record after a genus name index (UndoGenusNameIndex), as a command whose objects
// changed kind after the record was made names them as they ended.
void UndoSetNameIndex(UndoRecord* record, int nameIndex);
