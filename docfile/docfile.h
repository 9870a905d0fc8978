// The document file: a whole DocRecord on disk. A 4-byte magic "DVN4", the 28-byte header chunk
// 900, the elements (each a 902 entry record, its body and an end record 903: the picture table,
// the pages in document form, the tool documents in clip form, the menu descriptions) and the end
// chunk 901. Older beginnings are recognised and handed to the older-format reader.
//
// Writing never marks anything saved: DocWriteFile records what it wrote, and DocMarkSaved applies
// the marks once the file is in its place, so a failed close or replace leaves the document
// exactly as unsaved as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/stream.h"

struct BusyRecord;
struct DocRecord;
struct SketchRecord;
struct UndoRecord;

inline constexpr uint32_t kDocTagHeader = 900;
inline constexpr uint32_t kDocTagEnd = 901;
inline constexpr uint32_t kDocTagMenu = 1004;
inline constexpr uint32_t kDocTagMenuEnd = 1005;
inline constexpr uint32_t kDocTagPictures = 1006;
inline constexpr uint32_t kDocTagPicturesEnd = 1007;
inline constexpr uint32_t kDocTagPicture = 1300;
inline constexpr uint32_t kDocHeaderSize = 28;
inline constexpr char kDocMagic[5] = "DVN4";

// Results of the document file beyond the stream's.
inline constexpr int kDocOlderFormat = 1;  // a previous-version document, opened as a copy
inline constexpr int kDocOlderTool = 2;    // a previous-version single-tool document (header)
inline constexpr int kDocShort = 3;        // the header is shorter than expected
inline constexpr int kDocLonger = 4;       // a header or element carries more than is read
inline constexpr int kDocSaveReduced = 5;  // objects saved in a reduced form
inline constexpr int kDocFromOlder = 7;    // saved for the previous version: opened as a copy
inline constexpr int kDocSaveOlder = 8;    // written in a previous version's form
inline constexpr int kDocLossy = kPickleTextLossy;  // texts lost characters
inline constexpr int kDocTextLossyOpen = 10;
inline constexpr int kDocTextLossySave = 11;
inline constexpr int kDocLostObjects = 13;   // objects left out of the chosen form
inline constexpr int kDocPartsSkipped = 14;  // an element could not be read
inline constexpr int kDocNotADocument = 37;
inline constexpr int kDocOtherVersion = 38;
inline constexpr int kDocDamaged = 39;
inline constexpr int kDocVersion12 = 41;
inline constexpr int kDocNoSketch = 44;
inline constexpr int kDocToolMissing = 204;
inline constexpr int kDocCancelled = 105;

// What a write did to each page and tool entry: applied by DocMarkSaved once the file is in place.
struct DocSavedPage {
    SketchRecord* page;  // the page written
    uint32_t position;   // the serial of its undoTop when written, 0 without one
    int32_t result;      // the page's own result
};
struct DocSaveMarks {
    int32_t saveType = 2;
    int32_t result = -1;  // the write's result; -1 before a write
    int32_t toolsWritten = 0;
    std::vector<DocSavedPage> pages;
};

// The header fields as stored (offsets 0 to 26, each u16).
struct DocFileHeader {
    uint16_t words[14];
};

// Writes a whole document at save type 0 (previous major version), 1 (compatible) or 2 (current)
// and fills *marks (may be null) with what was written; marks nothing itself. Returns the merged
// result: 9 is reported as 11; save type 0 always reports at least 8; 204 for a tool entry without
// its document; 105 when the user cancelled.
int DocWriteFile(StreamHandle handle, DocRecord* doc, int saveType, DocSaveMarks* marks);
// Applies the marks of a write whose file is now in place: at save type 2 each page written with
// result 0 is saved at its recorded position; written tool entries lose their change flags (bits 0
// and 2); a result of 0 clears the modified flag (menu group 4 for the front document).
void DocMarkSaved(DocRecord* doc, const DocSaveMarks* marks);
// Magic and chunk 900.
int DocWriteFileHeader(int saveType, DocRecord* doc, StreamHandle handle, int toolCount);
// One page element: entry, the page in document form, 903.
int DocWritePage(int saveType, StreamHandle handle, SketchRecord* page, int single,
                 BusyRecord* busy);
// The picture-table element (save type 2) of every page's and tool page's pictures.
int DocWritePictureTable(int saveType, StreamHandle handle, DocRecord* doc);
// One menu-description element (save type 2).
int DocWriteMenuItem(int saveType, StreamHandle handle, const void* data, uint32_t length);

// Bytes at a file's start that tell whether it is a document of any version.
inline constexpr uint32_t kDocBeginningSize = 6;
// Judges the first have bytes (up to kDocBeginningSize): 0 when they begin a document this
// program reads (the magics "DVN4", "DVNk" and "DVNc", or the oldest form's zero word with a
// version of 10 to 12); 41 for the zero word with a version below 10 (versions 1 and 2), 38 with
// one above 12; 37 for anything else, fewer than 4 bytes included.
int DocBeginningCheck(const uint8_t* begin, uint32_t have);

// Reads the magic and header (at most 28 bytes of chunk 900; shorter 3, longer 4; not 900 38; the
// data ending inside 39, before the magic is whole 37), fills the header image, the descriptor,
// the element count and the front index, and prepares doc (option word, window size held to 50 ...
// 30000). 0, 4 and 7 go on; 1 and 2 are the older beginnings; anything else stops.
int DocReadFileHeader(StreamHandle handle, DocRecord* doc, int* elementCount,
                      DocFormatDescriptor* desc, int* front, DocFileHeader* header);
// Reads a document into an empty doc. *openAsCopy is set when it must open as an untitled copy;
// *message receives the text of the entry whose result became the final one (a kernel-heap block
// the caller frees; null when none). A tools-only read skips pages. Data that ends before the end
// record is a damaged file: 2 above any other warning, with what was read kept; 39 when no object
// and no tool was read.
int DocReadFile(StreamHandle handle, DocRecord* doc, int* openAsCopy, char16_t** message,
                int toolsOnly);
// Creates the document (DocCreate), reads it and frees it on 20 and above (*doc null then);
// otherwise lets its window fit its frames. 9 is reported as 10. *message is handed out as by
// DocReadFile, also with a refusal, so that the shell can show why.
int DocOpenFromStream(DocRecord** doc, StreamHandle handle, int* openAsCopy, char16_t** message,
                      int toolsOnly);
// Reads one page (olderKind 1 or 2: through the older-format reader) and appends it; a page id of
// 0, without its top bit, or already used is replaced; the first page becomes the front page.
int DocReadPage(StreamHandle handle, DocRecord* doc, const DocFormatDescriptor* desc, int olderKind,
                BusyRecord* busy);
// 1004 handed to the document's stored records, then 1005; other tags 39.
int DocReadMenuItem(StreamHandle handle, DocRecord* doc);
// 1006, every record until 1007 consumed by its stored length (1300 to the picture store).
int DocReadPictureTable(StreamHandle handle);
// A progress step from the stream position.
int DocPageProgress(StreamHandle handle, BusyRecord* busy);
