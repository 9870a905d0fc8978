// The versioned entry record (902) that opens every element of a document file, and the format
// codes this version writes and needs per kind of element. A reader that meets an element written
// by a newer version learns from the entry what to do (refuse, read on, open as a copy) and which
// message to show, and skips what it cannot read up to the element's end record (903).
#pragma once

#include <cstdint>

#include "docfile/pickle.h"
#include "docfile/stream.h"

inline constexpr uint32_t kDocTagEntry = 902;
inline constexpr uint32_t kDocTagElementEnd = 903;

// Entry kinds.
inline constexpr int kEntryPage = 1;
inline constexpr int kEntryTool = 2;
inline constexpr int kEntryMenu = 3;
inline constexpr int kEntryReserved = 4;
inline constexpr int kEntryPictures = 5;
inline constexpr int kEntryKinds = 6;

// Entry actions.
inline constexpr int kEntryRefuse = 1;  // the document cannot be opened (38)
inline constexpr int kEntryShow = 2;    // read on, the message shown
inline constexpr int kEntryCopy = 3;    // open the document as a copy
inline constexpr int kEntryShow4 = 4;   // read on, the message shown

inline constexpr int kEntryTextUnits = 256;  // each message text, terminator included

// The codes of this version by entry kind: row 0 the codes written, row 1 the codes a reader needs.
// 0: the kind is unknown to this version.
inline constexpr int DocEntryCodes[2][kEntryKinds] = {{5, 4, 4, 1, 0, 5}, {4, 4, 4, 1, 0, 5}};

// The memory form of a 902 record.
struct DocEntryRecord {
    int32_t kind;           // kEntry...
    int32_t codeWritten;    // format code the element was written with
    int32_t codeNeeded;     // code a reader needs to read it fully
    int32_t actionUnknown;  // action of a reader that does not know the kind
    int32_t actionTooNew;   // action of a reader whose code is below codeNeeded
    int32_t actionNewer;    // action of a reader at least at codeNeeded, below codeWritten
    char16_t texts[3][kEntryTextUnits];  // messages for the three cases; empty allowed
};

// The entry code of an element kind at a save type: type 0 gives 1 for kinds 0 and 1; type 1 gives
// 4 for kinds 0 to 2; type 2 the written (written 1) or needed row; anything else 0.
int DocFormatFieldCode(int saveType, int kind, int written);

// Writes entry as record 902 with its texts in the encoding (8 copies UTF-16): the six words, two
// zero words, the three stored texts back to back, then zeros up to the record's length (16 plus,
// per text, its bytes with NUL rounded down to even, 4 for an empty text). 9 when a text lost
// characters, 100 without memory, else the stream's code.
int DocRecWriteString(const DocEntryRecord* entry, StreamHandle handle, int encoding);

// Reads the next record, which must be a 902 (39 otherwise; end of data: action 3, result 2),
// converting its texts from desc's encoding into 256 units (9 when a text lost characters or was
// cut; any text not ending inside the record is 39). With c this version's written code for the
// kind:
//   kind below 6, c nonzero: c below the needed code gives the too-new action, text 2 and 14 (38
//   when that action is 1 or the kind is 0); c below the written code gives the newer-readable
//   action and text 3, result 0; else no action, result 0.
//   otherwise: the unknown-kind action, text 1, 14.
// An action above 5 becomes 1; action 1 is 38. A nonempty text of an action 1 to 4 goes to
// *message as a new kernel-heap block (the caller frees it), else null. On result 0 (or 9) desc's
// form becomes the kind and its record kind code the written code; on any other result the
// element is consumed through its 903. *kind receives the entry's kind (0 when none was read).
int DocRecReadString(StreamHandle handle, int* action, int* kind, DocFormatDescriptor* desc,
                     char16_t** message);

// Skips records up to, not including, the next 903. 0, or 25 when the data ends first.
int DocSkipElement(StreamHandle handle);
