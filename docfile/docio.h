// The file steps of opening and saving a document, without the toolkit: the shell shows the
// alerts and messages and sets its own flags from what these report.
//
// A save writes a temporary file beside the target, closes it (a failing close, as on a full disk,
// fails the save), and only then replaces the target; only after the replace does the document
// count as saved. Any failure leaves the target byte for byte as it was.
#pragma once

#include <cstdint>

#include "docfile/stream.h"

struct DocRecord;

// What an open produced.
struct DocIoOpened {
    DocRecord* doc = nullptr;     // the new document (the caller owns it), null on failure
    int32_t openedAsCopy = 0;     // open as an untitled copy
    int32_t openedFormat = 2;     // 0 when the file's name has the extension "dv4", else 2
    int32_t bound = 0;            // the document may be saved back to its path
    char16_t* message = nullptr;  // the reader's message (kernel heap; the caller frees it)
};

// The largest file opened as a document, in bytes. A file is read whole into memory before its
// records are read, so the open of a larger one would take its size in memory at once. What this
// program writes stays far below: objects of a few hundred bytes each, and pictures of at most
// kPixBufBudgetPixels in all (a read decodes no more), 512 MiB at four bytes a pixel.
inline constexpr uint32_t kDocFileBudget = uint32_t(1) << 30;

// Opens a document from path, or from a given stream (then path only names it; the stream is
// released). alreadyOpen: another open document has this file (the copy flag and at least 6).
// Returns the code: 24 for a missing file; 22 for a folder, a path that is no regular file (a
// named pipe, a device, a socket) and a file above kDocFileBudget, none of them read. A file read
// only as far as its beginning when that is no document's this program reads (DocBeginningCheck:
// 37, 38 or 41). On a refused beginning or a failed read, "dvs" gives 42 and extensions other than
// dv4, dvn, dvx and dvt give 37; a document without a front page is 44 (freed). Warnings keep the
// document.
int DocIoOpen(const char16_t* path, StreamHandle given, int alreadyOpen, DocIoOpened* out);

// The write results that tell of content the chosen form cannot hold: 11 characters lost, 13
// objects left out, 8 a previous version's form, 5 objects reduced.
bool DocIoSaveLoses(int result);
// Asked once before a file whose write lost content (DocIoSaveLoses) replaces the target, with
// every kind of loss the write reported: codes holds count (at least 1) of them, each once,
// largest first. True saves it anyway, false keeps the target.
using DocIoAskLoss = bool (*)(const int* codes, int count);

// Saves doc at save type 0, 1 or 2 to path through a temporary file beside it
// (StreamSaveBeside). When the write lost content and ask is given, ask decides before the
// replace, told of each kind lost, not only of the largest code; a refusal gives 105 with the
// target byte for byte as it was. Returns the merged code of the write, the close and the
// replace. At 20 and above no temporary file stays and the target is untouched; below 20 the
// document is marked saved as the write allows (a lossy write leaves it modified).
int DocIoSave(const char16_t* path, DocRecord* doc, int saveType, DocIoAskLoss ask = nullptr);

// Whether the file name (the last part of path) has the extension ext (lower-case ASCII, without
// the dot) in any case.
bool DocIoHasExtension(const char16_t* path, const char* ext);
