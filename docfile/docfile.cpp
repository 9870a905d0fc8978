// The document file; see docfile.h.
#include "docfile/docfile.h"

#include <algorithm>
#include <cstring>

#include "app/shellsvc.h"
#include "docfile/docentry.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "geometry/objclass.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kEndOfData = 25;
constexpr int kBusyGroupOpen = 1;  // string group 19: "Otvaranje…"
constexpr int kBusyGroupSave = 2;  // "Spremanje…"
// Bounds for a window size taken from a file header. A stored 10 becomes 50 and 65535 becomes
// 30000, which still fits the int16_t fields of the document.
constexpr int kWindowMin = 50;
constexpr int kWindowMax = 30000;

ToolDocList* toolsOf(DocRecord* doc) {
    return static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
}
int toolCountOf(DocRecord* doc) {
    ToolDocList* list = toolsOf(doc);
    // A document without a tool list counts as having no tools, so callers that go by the count
    // need no null test of their own.
    return list ? list->count : 0;
}

bool chunkAhead(StreamHandle handle) {
    uint32_t at = 0, size = 0;
    if (StreamTell(handle, &at) || StreamGetSize(handle, &size)) return false;
    // The answer is also false when position or size cannot be had, so callers treat an unusable
    // stream as one whose data has ended.
    return uint64_t(at) + 8 <= size;
}

uint32_t remaining(StreamHandle handle) {
    uint32_t at = 0, size = 0;
    if (StreamTell(handle, &at) || StreamGetSize(handle, &size) || at > size) return 0;
    return size - at;
}

// An entry record with the three message texts of string group 9 (0: empty).
DocEntryRecord entryOf(int kind, int written, int needed, int unknown, int tooNew, int newer,
                       int item1, int item2, int item3) {
    DocEntryRecord e = {};
    e.kind = kind;
    e.codeWritten = written;
    e.codeNeeded = needed;
    e.actionUnknown = unknown;
    e.actionTooNew = tooNew;
    e.actionNewer = newer;
    // An item of 0 loads nothing, and the zeroed record then leaves that text empty, so a reader
    // gets no message for that case.
    const int items[3] = {item1, item2, item3};
    for (int i = 0; i < 3; ++i)
        if (items[i]) StrGroupLoadW(kStrGroupAlertTexts, items[i], e.texts[i], kEntryTextUnits);
    return e;
}

// Both the entry records and word 11 of the file header take the encoding from here, which keeps
// the texts readable by the encoding the header announces.
int encodingOf(int saveType) {
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 1, saveType);
    return desc.encoding;
}

// Writes an element's entry record. The messages are the program's own texts: one that the
// encoding cannot hold whole (the Croatian texts in Windows-1252) loses nothing of the user's, so
// its 9 is not the document's.
int writeEntry(const DocEntryRecord& e, StreamHandle handle, int saveType) {
    const int rc = DocRecWriteString(&e, handle, encodingOf(saveType));
    return rc == kDocLossy ? 0 : rc;
}

int writeEmpty(uint32_t tag, StreamHandle handle) {
    return StreamWriteChunk(0, tag, nullptr, handle);
}

// Reads the next chunk into the scratch buffer; 39 when the data ends inside it.
int readRecord(StreamHandle handle, uint32_t* tag, uint32_t* length, void** body) {
    if (!chunkAhead(handle)) return kDocDamaged;
    // The body lies in a shared scratch buffer: use it before the next call, which reads another
    // record over it.
    const int rc = StreamReadChunkScratch(handle, tag, length, body);
    if (rc == kEndOfData) {
        StreamTakeError(handle);
        return kDocDamaged;
    }
    return rc;
}

// Destroys a sketch that no document holds, inside its own context.
void destroySketch(SketchRecord* sketch) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    SketchDestroy(sketch);
    // If the destroyed sketch was itself the current one, none is made current, so the kernel is
    // not left pointing at freed memory.
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

// Without a busy record the work simply goes on. False means the user stopped it, which callers
// turn into kDocCancelled.
bool keepGoing(BusyRecord* busy, int position) {
    return !busy || BusyStep(busy, position);
}

}  // namespace

// ---- writing

int DocWriteFileHeader(int saveType, DocRecord* doc, StreamHandle handle, int toolCount) {
    static constexpr uint16_t kFileKinds[3] = {1, 4, 5};
    // The clamp keeps the index inside kFileKinds: type 0 writes file kind 1, type 1 writes 4 and
    // type 2 writes 5.
    const int type = std::clamp(saveType, 0, 2);
    if (int rc = StreamWrite(4, kDocMagic, handle)) return rc;
    DocFileHeader h = {};
    // Without a document the header describes a single page. Menus count at type 2 and tools from
    // type 1 on, the same choice writeBody makes; the counts must agree, because the reader takes
    // its number of elements from them.
    const int pages = doc ? doc->lists[kDocPages].count : 1;
    const int menus = doc && type == 2 ? doc->lists[kDocStoredRecords].count : 0;
    const int tools = type == 0 ? 0 : toolCount;
    h.words[0] = kFileKinds[type];
    h.words[1] = uint16_t(pages);
    h.words[2] = uint16_t(tools);
    h.words[3] = uint16_t(menus);
    h.words[6] = doc ? uint16_t(doc->pageTabs) : 0;
    h.words[7] = type == 0 ? 1 : 4;
    h.words[8] = doc ? uint16_t(std::max(DocFrontSketchIndex(doc), 0)) : 0;
    h.words[9] = doc ? uint16_t(doc->windowWidth) : 0;
    h.words[10] = doc ? uint16_t(doc->windowHeight) : 0;
    h.words[11] = uint16_t(encodingOf(type));
    h.words[12] = uint16_t(pages + tools + menus + (h.words[0] > 4 ? 1 : 0));
    // The extra one is the picture table, which exists at file kind 5. Two pages, one tool and no
    // menus at type 2 give 2 + 1 + 0 + 1 = 4, the number of entries DocReadFile then loops over.
    uint8_t body[kDocHeaderSize];
    for (int i = 0; i < 14; ++i) StoreLe(body + 2 * i, h.words[i], 2);
    return StreamWriteChunk(kDocHeaderSize, kDocTagHeader, body, handle);
}

int DocWritePage(int saveType, StreamHandle handle, SketchRecord* page, int single,
                 BusyRecord* busy) {
    const int code = DocFormatFieldCode(saveType, kEntryPage, 1);
    // If this page is the whole document, a reader that cannot read it has nothing left to open
    // and is told to refuse. With other elements present it opens a copy of the rest.
    const int refuse = single ? kEntryRefuse : kEntryCopy;
    const DocEntryRecord e = entryOf(kEntryPage, code, DocFormatFieldCode(saveType, kEntryPage, 0),
                                     refuse, refuse, kEntryShow, 0, 31, 32);
    int result = 0;
    // ResultMerge folds a code into result, and a true return ends the writing; warnings are
    // carried along. The element must come out as entry, sketch, then end record, as the reader
    // consumes them in that order.
    if (ResultMerge(&result, writeEntry(e, handle, saveType))) return result;
    if (ResultMerge(&result, SketchFileWrite(handle, page, 1, 0, saveType, busy))) return result;
    ResultMerge(&result, writeEmpty(kDocTagElementEnd, handle));
    return result;
}

int DocWritePictureTable(int saveType, StreamHandle handle, DocRecord* doc) {
    const DocEntryRecord e =
        entryOf(kEntryPictures, DocFormatFieldCode(saveType, kEntryPictures, 1),
                DocFormatFieldCode(saveType, kEntryPictures, 0), kEntryCopy, kEntryCopy,
                kEntryShow4, 81, 82, 83);
    int result = 0;
    if (ResultMerge(&result, writeEntry(e, handle, saveType))) return result;
    if (ResultMerge(&result, writeEmpty(kDocTagPictures, handle))) return result;
    auto pictures = [&](SketchRecord* page) {
        // The object list ends at null or at kNoLink, so both are tested. Objects of other classes
        // are passed over, and the false return tells the caller that result already holds the
        // reason to stop.
        for (GObj* o = page ? page->firstObject : nullptr; o && o != kNoLink; o = o->listNext)
            if (o->objClass == kClassPicture && ResultMerge(&result, PicCollectImage(o, handle)))
                return false;
        return true;
    };
    for (int i = 0; i < doc->lists[kDocPages].count; ++i)
        if (!pictures(DocSketchAt(doc, i))) return result;
    // Pictures inside tools go into the same table as those on pages, since tools are written as
    // sketches too and come later in the file.
    if (ToolDocList* list = toolsOf(doc)) {
        ToolListEntry* entries = ToolDocListEntries(list);
        for (int i = 0; i < list->count; ++i) {
            // A listed tool whose sketch is not there ends the write. std::max keeps a higher code
            // already merged.
            if (!entries[i].toolDoc) return std::max(result, kDocToolMissing);
            if (!pictures(entries[i].toolDoc)) return result;
        }
    }
    if (ResultMerge(&result, writeEmpty(kDocTagPicturesEnd, handle))) return result;
    ResultMerge(&result, writeEmpty(kDocTagElementEnd, handle));
    return result;
}

// The data is written as it stands between the entry and the menu end record; a length of 0 gives
// an empty menu record, which the reader accepts.
int DocWriteMenuItem(int saveType, StreamHandle handle, const void* data, uint32_t length) {
    const DocEntryRecord e = entryOf(kEntryMenu, DocFormatFieldCode(saveType, kEntryMenu, 1),
                                     DocFormatFieldCode(saveType, kEntryMenu, 0), kEntryShow4,
                                     kEntryCopy, kEntryShow4, 78, 79, 80);
    int result = 0;
    if (ResultMerge(&result, writeEntry(e, handle, saveType))) return result;
    if (ResultMerge(&result, StreamWriteChunk(length, kDocTagMenu, data, handle))) return result;
    if (ResultMerge(&result, writeEmpty(kDocTagMenuEnd, handle))) return result;
    ResultMerge(&result, writeEmpty(kDocTagElementEnd, handle));
    return result;
}

namespace {

int writeTool(int saveType, StreamHandle handle, ToolListEntry* entry) {
    const DocEntryRecord e = entryOf(kEntryTool, DocFormatFieldCode(saveType, kEntryTool, 1),
                                     DocFormatFieldCode(saveType, kEntryTool, 0), kEntryCopy,
                                     kEntryCopy, kEntryShow4, 0, 33, 34);
    int result = 0;
    // The entry is held while its document is written.
    ++entry->useCount;
    // The chain stops at the first merge that returns true, so the end record follows a completed
    // sketch, while the count below is lowered on the failing path too.
    if (!ResultMerge(&result, writeEntry(e, handle, saveType)) &&
        !ResultMerge(&result, SketchFileWrite(handle, entry->toolDoc, 0, 0, saveType, nullptr)))
        ResultMerge(&result, writeEmpty(kDocTagElementEnd, handle));
    --entry->useCount;
    return result;
}

int writeBody(StreamHandle handle, DocRecord* doc, int saveType, DocSaveMarks* marks,
              BusyRecord* busy) {
    const int pages = doc->lists[kDocPages].count;
    const int tools = saveType == 0 ? 0 : toolCountOf(doc);
    const int menus = saveType == 2 ? doc->lists[kDocStoredRecords].count : 0;
    // Single means nothing but one page would be lost if a reader refused it; words held by the
    // document rule it out as well, although they are not written as elements here.
    const int single = pages == 1 && tools == 0 && menus == 0 && doc->lists[kDocWords].count == 0;
    int result = 0;
    // The previous version's form always warns; merged, so that a census of the write sees it.
    if (saveType == 0) ResultMerge(&result, kDocSaveOlder);
    if (ResultMerge(&result, DocWriteFileHeader(saveType, doc, handle, tools))) return result;
    // The table goes before the pages because their pictures name its images by number, so a
    // reader needs the images first.
    if (saveType == 2 && ResultMerge(&result, DocWritePictureTable(saveType, handle, doc)))
        return result;
    int step = 0;
    for (int i = 0; i < pages; ++i) {
        // step runs on through the tools below, towards the total of pages plus tools that
        // DocWriteFile gave BusyBegin.
        if (!keepGoing(busy, ++step)) return std::max(result, kDocCancelled);
        SketchRecord* page = DocSketchAt(doc, i);
        BtnUpdateLinks(page, 1);
        const int rc = DocWritePage(saveType, handle, page, single, busy);
        // Recorded before the result is tested, so that a page that failed is listed with its code
        // and DocMarkSaved can pass it over. The undo serial is the one at the time of writing,
        // whatever is edited later.
        if (marks) marks->pages.push_back({page, UndoTopSerial(page), rc});
        if (ResultMerge(&result, rc)) return result;
    }
    if (tools) {
        ToolListEntry* entries = ToolDocListEntries(toolsOf(doc));
        for (int i = 0; i < tools; ++i) {
            if (!keepGoing(busy, ++step)) return std::max(result, kDocCancelled);
            if (!entries[i].toolDoc) return std::max(result, kDocToolMissing);
            if (ResultMerge(&result, writeTool(saveType, handle, &entries[i]))) return result;
            // Set after a tool has been written, so the number is the length of the finished run
            // at the front of the list, even when a later tool fails.
            if (marks) marks->toolsWritten = i + 1;
        }
    }
    for (int i = 0; i < menus; ++i) {
        const DocStoredRecord& r =
            static_cast<DocStoredRecord*>(doc->lists[kDocStoredRecords].items)[i];
        if (ResultMerge(&result,
                        DocWriteMenuItem(saveType, handle, r.data, r.data ? uint32_t(r.size) : 0)))
            return result;
    }
    // This closing record is not counted in header word 12. DocReadFile looks for a chunk after
    // the last element and takes its absence as a file cut short.
    ResultMerge(&result, writeEmpty(kDocTagEnd, handle));
    return result;
}

}  // namespace

int DocWriteFile(StreamHandle handle, DocRecord* doc, int saveType, DocSaveMarks* marks) {
    // Marks are cleared first, so nothing of an earlier save survives if this one ends early.
    if (marks) *marks = DocSaveMarks{};
    if (marks) marks->saveType = saveType;
    if (doc == FrontDoc) MenuMarkGroupDirty(kMenuGroupModified);
    BusyRecord* busy = nullptr;
    BusyBegin(kBusyGroupSave, doc->lists[kDocPages].count + toolCountOf(doc), 1, &busy);
    // The pages' pictures refer to the image table by number until the document is written.
    DocImageTableReset();
    int result = writeBody(handle, doc, saveType, marks, busy);
    // Images and busy record are released whatever writeBody returned; leaving early above these
    // lines would keep the image table alive after the write.
    PicReleaseImages();
    BusyEnd(busy);
    // Text loss gets a code of its own for saving. DocOpenFromStream does the same for opening, so
    // the two can be told apart.
    if (result == kDocLossy) result = kDocTextLossySave;
    if (marks) marks->result = result;
    return result;
}

namespace {

// The saved mark of a page written at p.position: the record of that serial, null for a page
// written without one, and a mark no record has when that record is gone.
UndoRecord* savedMarkOf(const DocSavedPage& p) {
    // Serial 0 means the page had no undo record when written, so its saved state is the null mark
    // rather than a lost one.
    if (p.position == 0) return nullptr;
    UndoRecord* r = UndoRecordOfSerial(p.page, p.position);
    return r ? r : kUndoSavedGone;
}

}  // namespace

void DocMarkSaved(DocRecord* doc, const DocSaveMarks* marks) {
    // A write that failed or was aborted moves no saved marks, so the document still counts as
    // unsaved.
    if (!doc || !marks || marks->result < 0 || ResultIsAbort(marks->result)) return;
    // Page marks move for type 2 alone, and for pages whose own result was 0. Pages are matched by
    // pointer against the document's present list before being touched, so one removed since the
    // write is not dereferenced.
    if (marks->saveType == 2)
        for (const DocSavedPage& p : marks->pages)
            for (int i = 0; p.result == 0 && i < doc->lists[kDocPages].count; ++i)
                if (DocSketchAt(doc, i) == p.page) p.page->savedMark = savedMarkOf(p);
    if (ToolDocList* list = toolsOf(doc)) {
        ToolListEntry* entries = ToolDocListEntries(list);
        // The smaller of the two counts guards against a list that shrank since the write. Bits
        // 0x01 and 0x04 are cleared for the tools that reached the file; the other flags stay.
        for (int i = 0; i < std::min(list->count, marks->toolsWritten); ++i)
            entries[i].flags &= uint8_t(~0x05);
    }
    // A save that ended with a warning leaves the document modified, so the user is still asked
    // about it.
    if (marks->result == 0) DocSetModified(doc, 0);
}

// ---- reading

int DocBeginningCheck(const uint8_t* begin, uint32_t have) {
    if (have < 4) return kDocNotADocument;
    if (std::memcmp(begin, kDocMagic, 4) == 0 || std::memcmp(begin, "DVNk", 4) == 0 ||
        std::memcmp(begin, "DVNc", 4) == 0)
        return 0;
    // The oldest documents: a zero word, then a big-endian version. Many files of other kinds
    // begin with zeros too, so the version decides before anything more is read.
    if (have < kDocBeginningSize || (LoadLe(begin, 4) & 0x00C0FFFF) != 0) return kDocNotADocument;
    // The mask above demanded that bytes 0 and 1 and the top two bits of byte 2 be zero. Bytes 00
    // 0B here give version 11, which is accepted; 9 gives kDocVersion12 and 13 gives
    // kDocOtherVersion.
    const int version = begin[4] << 8 | begin[5];
    if (version < 10) return kDocVersion12;
    if (version > 12) return kDocOtherVersion;
    return 0;
}

int DocReadFileHeader(StreamHandle handle, DocRecord* doc, int* elementCount,
                      DocFormatDescriptor* desc, int* front, DocFileHeader* header) {
    *elementCount = 0;
    *front = 0;
    *header = {};
    *desc = {1, 3, 4, 4};
    uint8_t begin[kDocBeginningSize] = {};
    const uint32_t have = std::min<uint32_t>(remaining(handle), kDocBeginningSize);
    if (have < 4 || StreamRead(have, begin, handle)) return kDocNotADocument;
    if (const int refused = DocBeginningCheck(begin, have)) return refused;
    // These two tags carry no header chunk. One element is announced, the stream is left just
    // behind the tag, and the returned code sends DocReadFile down its older-format path.
    if (std::memcmp(begin, "DVNk", 4) == 0 || std::memcmp(begin, "DVNc", 4) == 0) {
        const bool tool = begin[3] == 'c';
        StreamSeek(handle, 4, 0);
        *desc = {1, 3, 1, 1};
        *elementCount = 1;
        return tool ? kDocOlderTool : kDocOlderFormat;
    }
    if (std::memcmp(begin, kDocMagic, 4) != 0) {
        // The oldest form at a version the older-format reader takes.
        StreamSeek(handle, 0, 0);
        *desc = {1, 2, 1, 1};
        *elementCount = 1;
        return kDocOlderFormat;
    }
    // The probe above may have read past the magic, so the position is set back to the first
    // chunk.
    StreamSeek(handle, 4, 0);
    if (!chunkAhead(handle)) return kDocDamaged;
    uint32_t tag = 0, length = 0, padded = 0;
    if (int rc = StreamReadChunkHeader(handle, &tag, &length, &padded))
        return rc == kEndOfData ? int(kDocDamaged) : rc;
    if (tag != kDocTagHeader) return kDocOtherVersion;
    int result = length < kDocHeaderSize ? kDocShort : length > kDocHeaderSize ? kDocLonger : 0;
    uint8_t body[kDocHeaderSize] = {};
    // A short header fills the front of the zeroed body and leaves the other words 0. With 24
    // bytes, words 12 and 13 are 0, so the element count comes from the sum of words 1 to 4.
    const uint32_t take = std::min(length, kDocHeaderSize);
    if (take && StreamRead(take, body, handle)) {
        StreamTakeError(handle);
        return kDocDamaged;
    }
    // Skips what a longer header holds beyond the known part, together with the pad, so that the
    // first entry is found at its place.
    if (padded > take && StreamSeek(handle, int32_t(padded - take), 1)) {
        StreamTakeError(handle);
        return kDocDamaged;
    }
    for (int i = 0; i < 14; ++i) header->words[i] = uint16_t(LoadLe(body + 2 * i, 2));
    const DocFileHeader& h = *header;
    const int fileKind = h.words[0];
    desc->fileKind = fileKind;
    desc->encoding = h.words[11];
    desc->recordKind = h.words[7];
    // A record kind above 5 ends the read, whereas a file kind above 5 merely adds a warning and
    // the elements are still tried.
    if (h.words[7] > 5) return kDocOtherVersion;
    if (fileKind > 5) ResultMerge(&result, kDocLonger);
    if (fileKind < 4) ResultMerge(&result, kDocFromOlder);
    *elementCount = fileKind > 4 && h.words[12] ? h.words[12]
                                                : h.words[1] + h.words[2] + h.words[3] + h.words[4];
    // The lists grow as elements arrive: a count from the header reserves nothing.
    doc->pageTabs = h.words[6];
    *front = h.words[8] < h.words[1] ? h.words[8] : 0;
    // A zero size was never recorded (a document without a window): it stays unknown.
    if (fileKind > 1 && h.words[9] && h.words[10]) {
        doc->windowWidth = int16_t(std::clamp<int>(h.words[9], kWindowMin, kWindowMax));
        doc->windowHeight = int16_t(std::clamp<int>(h.words[10], kWindowMin, kWindowMax));
    }
    return result;
}

int DocReadPage(StreamHandle handle, DocRecord* doc, const DocFormatDescriptor* desc, int olderKind,
                BusyRecord* busy) {
    SketchRecord* page = nullptr;
    const int result = SketchFileRead(desc, handle, &page, doc, nullptr, olderKind, busy, 0);
    // Without a page the result says why. With one, it may still hold a warning, which is returned
    // after the page has joined the document.
    if (!page) return result;
    if (!(page->sketchId & kDocPageIdBit)) page->sketchId = 0;
    // Until the insertion succeeds the page belongs to nobody else, so it is destroyed here when
    // the list cannot take it.
    if (DocInsertElement(kDocPages, page, doc, nullptr)) {
        destroySketch(page);
        return kPickleNoMemory;
    }
    return result;
}

int DocReadMenuItem(StreamHandle handle, DocRecord* doc) {
    uint32_t tag = 0, length = 0;
    void* body = nullptr;
    if (int rc = readRecord(handle, &tag, &length, &body)) return rc;
    if (tag != kDocTagMenu) return kDocDamaged;
    // Must come before the next readRecord, because body points into the scratch buffer which that
    // call fills again.
    if (int rc = DocAddStoredRecord(doc, body, length)) return rc;
    if (int rc = readRecord(handle, &tag, &length, &body)) return rc;
    return tag == kDocTagMenuEnd ? 0 : kDocDamaged;
}

int DocReadPictureTable(StreamHandle handle) {
    uint32_t tag = 0, length = 0;
    void* body = nullptr;
    if (int rc = readRecord(handle, &tag, &length, &body)) return rc;
    if (tag != kDocTagPictures) return kDocDamaged;
    int result = 0;
    for (;;) {
        if (!chunkAhead(handle)) return kDocDamaged;
        uint32_t padded = 0;
        if (int rc = StreamReadChunkHeader(handle, &tag, &length, &padded)) {
            StreamTakeError(handle);
            return rc == kEndOfData ? int(kDocDamaged) : rc;
        }
        if (tag == kDocTagPicturesEnd) {
            // The end record may carry a body of its own; it is stepped over so the element's 903
            // comes next.
            if (padded && StreamSeek(handle, int32_t(padded), 1)) return kDocDamaged;
            return result;
        }
        uint32_t start = 0;
        StreamTell(handle, &start);
        // Records with other tags are not an error: they fall through to the seek below and are
        // skipped by their length.
        if (tag == kDocTagPicture && ResultMerge(&result, PicReadImageRecord(handle, length)))
            return result;
        // Every record is consumed by its stored length, whatever the reader took.
        if (uint64_t(start) + padded > INT32_MAX ||
            StreamSeek(handle, int32_t(start + padded), 0)) {
            StreamTakeError(handle);
            return kDocDamaged;
        }
    }
}

int DocPageProgress(StreamHandle handle, BusyRecord* busy) {
    uint32_t at = 0;
    StreamTell(handle, &at);
    // One step stands for 16 bytes, matching the size / 16 given to BusyBegin: position 4096 is
    // step 256.
    return keepGoing(busy, int(at / 16)) ? 0 : kDocCancelled;
}

namespace {

// Reads the 903 after an element. The data ending there is a file cut short.
int readElementEnd(StreamHandle handle) {
    // No chunk at all means the element before it was complete, so what was read may be kept. A
    // wrong tag, or a record cut off inside, is reported as kDocDamaged instead.
    if (!chunkAhead(handle)) return kDocDamagedKept;
    uint32_t tag = 0, length = 0;
    void* body = nullptr;
    if (int rc = readRecord(handle, &tag, &length, &body)) return rc;
    return tag == kDocTagElementEnd ? 0 : kDocDamaged;
}

// A tool element: read into a sketch of no document and joined to the tool list. A tool that
// cannot be read is dropped with 14 and the element skipped, keeping what was read before it.
int readTool(StreamHandle handle, DocRecord* doc, const DocFormatDescriptor* desc,
             BusyRecord* busy) {
    uint32_t start = 0;
    StreamTell(handle, &start);
    SketchRecord* tool = nullptr;
    int result = SketchFileRead(desc, handle, &tool, nullptr, nullptr, 0, busy, 1);
    if (!tool) {
        // Lack of memory and a user's stop concern the whole read, so they are passed on instead
        // of costing just this tool.
        if (result == kPickleNoMemory || result == kDocCancelled) return result;
        // The pending stream result must be taken before seeking, as a sticky one would refuse the
        // seek. The skip then runs from the tool's start to just before its 903, which DocReadFile
        // reads next.
        StreamTakeError(handle);
        StreamSeek(handle, int32_t(start), 0);
        DocSkipElement(handle);
        StreamTakeError(handle);
        return kDocPartsSkipped;
    }
    // The tool joins its document's list; a current custom tool of that list follows a move.
    if (DocInsertElement(kDocToolDocs, tool, doc, nullptr)) {
        destroySketch(tool);
        return kPickleNoMemory;
    }
    return result;
}

// Whether a read kept anything worth opening: an object on a page, or a tool.
bool keptAnything(DocRecord* doc) {
    // Empty pages do not count, so a file cut off before its first object is reported as damaged
    // and does not open.
    for (int i = 0; i < doc->lists[kDocPages].count; ++i)
        if (GObj* first = DocSketchAt(doc, i)->firstObject; first && first != kNoLink) return true;
    return toolCountOf(doc) > 0;
}

int settleEncoding(StreamHandle handle, DocFormatDescriptor* desc) {
    // The order matters: a missing encoding is guessed first, the user's override then replaces
    // even a guess for file kinds below 5, and whatever results must be usable or the default
    // takes over with a warning of text loss.
    if (desc->encoding == 0) SketchFileSniffCreator(handle, desc);
    if (desc->fileKind < 5 && KernelPrefs.encodingOverride)
        desc->encoding = KernelPrefs.textEncoding;
    if (!CodePageUsable(desc->encoding)) {
        desc->encoding = CodePageDefaultIndex;
        return kDocLossy;
    }
    return 0;
}

}  // namespace

int DocReadFile(StreamHandle handle, DocRecord* doc, int* openAsCopy, char16_t** message,
                int toolsOnly) {
    *openAsCopy = 0;
    *message = nullptr;
    int elements = 0, front = 0;
    DocFormatDescriptor header = {};
    DocFileHeader image = {};
    int result = DocReadFileHeader(handle, doc, &elements, &header, &front, &image);
    const int older = result == kDocOlderFormat || result == kDocOlderTool ? result : 0;
    if (older && toolsOnly) return result;
    // Just these three codes are warnings about the header; with anything else the header cannot
    // be relied on, and no element is read.
    if (!older && result != 0 && result != kDocShort && result != kDocLonger &&
        result != kDocFromOlder)
        return result;
    uint32_t size = 0;
    StreamGetSize(handle, &size);
    BusyRecord* busy = nullptr;
    BusyBegin(kBusyGroupOpen, int(size / 16), 1, &busy);
    ResultMerge(&result, settleEncoding(handle, &header));
    // Starts below every valid result, so the first entry's text is kept even at result 0. After
    // that a higher result replaces it, and an equal one leaves the earlier text in place.
    int messageResult = -1;
    char16_t* kept = nullptr;
    int elementsSeen = 0;
    bool damaged = false;  // the data ended before the end record
    for (int e = 0; e < elements && !ResultIsAbort(result); ++e) {
        if (DocPageProgress(handle, busy)) {
            ResultMerge(&result, kDocCancelled);
            break;
        }
        // A fresh copy per element, because DocRecReadString writes the element's own form and
        // record kind into it; the next element must start from the file's values.
        DocFormatDescriptor desc = header;
        int action = 0, kind = 0;
        int entryResult = 0;
        char16_t* text = nullptr;
        // Older files have no entry records, so the kind follows from the file's tag, and the
        // document opens as a copy.
        if (older) {
            kind = older == kDocOlderFormat ? kEntryPage : kEntryTool;
            action = kEntryCopy;
            desc.recordKind = older == kDocOlderFormat ? 1 : 0;
        } else {
            entryResult = DocRecReadString(handle, &action, &kind, &desc, &text);
        }
        ++elementsSeen;
        if (entryResult == kDocDamagedKept) {
            damaged = true;
            break;
        }
        if (entryResult > messageResult) {
            KernelFree(kept);
            kept = text;
            messageResult = entryResult;
        } else {
            KernelFree(text);
        }
        if (action == kEntryCopy) {
            *openAsCopy = 1;
            doc->modified = 1;
        }
        ResultMerge(&result, entryResult);
        // With 14, DocRecReadString has already consumed the element through its 903, so neither
        // its body nor an end record may be read here.
        if (entryResult != 0 && entryResult != kDocFromOlder && entryResult != kDocLossy) continue;
        int rc = 0;
        switch (kind) {
            case kEntryPage:
                // The skip stops before the 903, so the end record check below serves skipped and
                // read pages alike.
                rc = toolsOnly ? DocSkipElement(handle)
                               : DocReadPage(handle, doc, &desc, older, busy);
                break;
            case kEntryTool:
                if (older) {
                    // A single tool of the older format: this version does not read it.
                    rc = kDocOtherVersion;
                } else if (desc.recordKind < 4) {
                    // Tools written with a code below 4 are left out. The skip stops before the
                    // 903 and the loop carries on with the elements after it.
                    DocSkipElement(handle);
                    StreamTakeError(handle);
                    rc = kDocPartsSkipped;
                } else {
                    rc = readTool(handle, doc, &desc, busy);
                }
                break;
            case kEntryMenu:
                rc = DocReadMenuItem(handle, doc);
                break;
            case kEntryPictures:
                rc = DocReadPictureTable(handle);
                break;
            default:
                break;
        }
        // Data that ran out inside an element counts as a file cut short, so the elements before
        // it are kept.
        if (rc == kEndOfData) {
            StreamTakeError(handle);
            rc = kDocDamagedKept;
        }
        if (rc == kDocDamagedKept) {
            damaged = true;
            break;
        }
        if (ResultMerge(&result, rc)) break;
        if (!older && readElementEnd(handle) == kDocDamagedKept) {
            damaged = true;
            break;
        }
    }
    // Every element read, the end record must follow.
    if (!older && !damaged && !ResultIsAbort(result) && !chunkAhead(handle)) damaged = true;
    BusyEnd(busy);
    // The objects keep their own references of the image table's pictures.
    PicReleaseImages();
    if (!ResultIsAbort(result)) {
        const int pages = doc->lists[kDocPages].count;
        if (!toolsOnly) {
            // Done after the last element, when the pages are in the document, and again with 0
            // where the writer passed 1.
            for (int i = 0; i < pages; ++i) BtnUpdateLinks(DocSketchAt(doc, i), 0);
            // front was checked against the header's page count, not against the pages that
            // arrived, hence the null test.
            if (SketchRecord* page = DocSketchAt(doc, front)) doc->frontPage = page;
        }
        if (!toolsOnly && pages == 0 && toolCountOf(doc) > 0) ResultMerge(&result, kDocNoSketch);
    }
    if (damaged && !ResultIsAbort(result)) {
        // A damaged file says so above any other warning; with nothing read it does not open.
        result = keptAnything(doc) ? kDocDamagedKept : int(kDocDamaged);
    }
    if (!ResultIsAbort(result)) {
        // Only a read without a single warning gives an unmodified document; otherwise it opens as
        // a copy, so saving does not silently replace a file that was read incompletely.
        if (result == 0) {
            doc->modified = 0;
        } else {
            *openAsCopy = 1;
            doc->modified = 1;
            if (!kept && elementsSeen == 0) ResultMerge(&result, kDocOtherVersion);
        }
    }
    // A text belongs to the result of its entry. If that was 14 and a different code decided the
    // whole read, the text would explain the wrong thing, so it is freed; otherwise the caller
    // takes ownership.
    if (kept && messageResult == result) {
        *message = kept;
    } else {
        KernelFree(kept);
    }
    return result;
}

int DocOpenFromStream(DocRecord** doc, StreamHandle handle, int* openAsCopy, char16_t** message,
                      int toolsOnly) {
    *doc = nullptr;
    *openAsCopy = 0;
    *message = nullptr;
    DocRecord* d = nullptr;
    if (int rc = DocCreate(&d, nullptr)) return rc;
    int result;
    {
        // The document's pictures decode within one budget: past it the read ends out of memory.
        PixBufBudgetScope budget;
        result = DocReadFile(handle, d, openAsCopy, message, toolsOnly);
        if (PixBufBudgetExceeded() && !ResultIsAbort(result)) result = kPickleNoMemory;
    }
    // The half-read document is freed and *doc stays null, but a message set by DocReadFile still
    // goes to the caller, who must free it.
    if (ResultIsAbort(result)) {
        DocFree(d);
        return result;
    }
    AppDocFitFrames(d->owner);
    *doc = d;
    return result == kDocLossy ? kDocTextLossyOpen : result;
}
