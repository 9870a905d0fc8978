// Opening and saving documents; see docio.h.
#include "docfile/docio.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "docfile/docfile.h"
#include "docfile/fileops.h"
#include "draw/pixbuf.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "plat/fileio.h"

namespace {

constexpr int kFileOpenTwice = 6;
constexpr int kRefusedSketchSave = 42;

// The budget keeps twice the room of the pictures a document read may decode.
static_assert(kDocFileBudget >= 2 * 4 * uint64_t(kPixBufBudgetPixels));

// The extension of path's last part (after its last dot), or null.
const char16_t* extensionOf(const char16_t* path) {
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'/') name = p + 1;
    const char16_t* dot = nullptr;
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'.') dot = p;
    return dot ? dot + 1 : nullptr;
}

// Reads the file at path whole into a padding memory stream (*handle): the reader peeks and
// seeks record by record, which a file stream pays for in system calls. A file above the budget
// is refused by its length (22, as a folder is) and one whose beginning is no document's this
// program reads by that beginning's code (DocBeginningCheck), before more is read: a large file
// of another kind costs nothing. The file's close code is not used: the data is read.
int readWhole(const char16_t* path, StreamHandle* handle) {
    *handle = 0;
    StreamHandle file = 0;
    int code = StreamOpenRead(&file, path);
    uint32_t size = 0;
    void* block = nullptr;
    if (code == 0) code = StreamGetSize(file, &size);
    if (code == 0 && size > kDocFileBudget) code = ErrnoToFileError(EFBIG);
    if (code == 0) {
        uint8_t begin[kDocBeginningSize] = {};
        const uint32_t have = std::min(size, kDocBeginningSize);
        if (StreamRead(have, begin, file) != 0)
            code = kDocNotADocument;
        else if ((code = DocBeginningCheck(begin, have)) == 0)
            code = StreamSeek(file, 0, 0);
    }
    if (code == 0 && size) code = StreamReadAlloc(size, file, &block);
    if (file) StreamCloseFile(file, nullptr);
    if (code == 0 && !block) block = KernelAlloc(1, 0);
    if (code == 0 && !block) code = kFileOutOfMemory;
    if (code == 0) {
        code = StreamOpenMemoryOver(block, size, handle);
        if (code) KernelFree(block);
    }
    return code;
}

// The code of a file this program cannot read as a document, told by its name where that says
// more: "dvs" gives 42, an extension of no document 37.
int refusedByName(const char16_t* path, int code) {
    if (!path || !extensionOf(path)) return code;
    if (DocIoHasExtension(path, "dvs")) return kRefusedSketchSave;
    if (!DocIoHasExtension(path, "dv4") && !DocIoHasExtension(path, "dvn") &&
        !DocIoHasExtension(path, "dvx") && !DocIoHasExtension(path, "dvt"))
        return kDocNotADocument;
    return code;
}

bool writable(const char16_t* path) {
    std::string utf8;
    return plat::WidePathToUtf8(path, &utf8) && plat::FileAccess(utf8, W_OK) == 0;
}

}  // namespace

bool DocIoHasExtension(const char16_t* path, const char* ext) {
    const char16_t* e = path ? extensionOf(path) : nullptr;
    if (!e) return false;
    size_t i = 0;
    for (; e[i] && ext[i]; ++i) {
        char16_t c = e[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != char16_t(ext[i])) return false;
    }
    return e[i] == 0 && ext[i] == 0;
}

int DocIoOpen(const char16_t* path, StreamHandle given, int alreadyOpen, DocIoOpened* out) {
    *out = DocIoOpened{};
    StreamHandle handle = given;
    int code = 0;
    if (given) {
        code = StreamTakeError(given);
    } else {
        code = readWhole(path, &handle);
        if (code == kDocNotADocument || code == kDocOtherVersion || code == kDocVersion12)
            code = refusedByName(path, code);
    }
    if (code == 0) {
        int copy = 0;
        code = DocOpenFromStream(&out->doc, handle, &copy, &out->message, 0);
        out->openedAsCopy = copy;
        out->openedFormat = path && DocIoHasExtension(path, "dv4") ? 0 : 2;
        if (!out->openedAsCopy && alreadyOpen) {
            out->openedAsCopy = 1;
            if (code < kFileOpenTwice) code = kFileOpenTwice;
        }
        if (code >= 20) {
            code = refusedByName(path, code);
        } else if (!out->doc || !out->doc->frontPage) {
            code = kDocNoSketch;
            DocFree(out->doc);
            out->doc = nullptr;
        } else if (!out->openedAsCopy && path && writable(path)) {
            out->bound = 1;
        }
    }
    // A given stream is the caller's to close, but released here as the open procedure does.
    if (handle) StreamRelease(handle);
    return code;
}

bool DocIoSaveLoses(int result) {
    return result == kDocTextLossySave || result == kDocLostObjects || result == kDocSaveOlder ||
           result == kDocSaveReduced;
}

namespace {

struct SaveRun {
    DocRecord* doc;
    int saveType;
    DocIoAskLoss ask;
    DocSaveMarks marks;
    uint32_t warnings;  // bit c for each warning code c the write reported
};

int writeDocument(StreamHandle handle, const char16_t*, void* context) {
    auto* run = static_cast<SaveRun*>(context);
    ResultCensus census;
    ResultCensusBegin(&census);
    const int result = DocWriteFile(handle, run->doc, run->saveType, &run->marks);
    ResultCensusEnd(&census);
    run->warnings = census.warnings;
    return result;
}

// The user decides before a lossy file replaces the target, told of every kind of loss the write
// reported (its result keeps only the largest); a refusal is a cancel.
int askBeforeLoss(int result, void* context) {
    auto* run = static_cast<SaveRun*>(context);
    if (!run->ask || !DocIoSaveLoses(result)) return result;
    uint32_t seen = run->warnings | 1u << result;
    // Lost characters are told as the write's result tells them.
    if (seen & 1u << kDocLossy) seen = (seen & ~(1u << kDocLossy)) | 1u << kDocTextLossySave;
    int codes[kPickleAbort];
    int count = 0;
    for (int code = kPickleAbort - 1; code > 0; --code)
        if ((seen >> code & 1u) && DocIoSaveLoses(code)) codes[count++] = code;
    return run->ask(codes, count) ? result : kDocCancelled;
}

}  // namespace

int DocIoSave(const char16_t* path, DocRecord* doc, int saveType, DocIoAskLoss ask) {
    SaveRun run{doc, saveType, ask, {}, 0};
    const int result = StreamSaveBeside(path, writeDocument, &run, askBeforeLoss);
    if (result < 20) {
        run.marks.result = result;
        DocMarkSaved(doc, &run.marks);
    }
    return result;
}
