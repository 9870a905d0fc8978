// The document entry record and the format codes; see docentry.h.
#include "docfile/docentry.h"

#include <algorithm>
#include <cstring>

#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/wstr.h"

namespace {

constexpr uint32_t kFixedPart = 16;  // six words and two zero words
constexpr int kEndOfData = 25;

// The bytes a text adds to the record's length: its stored bytes with the NUL rounded down to
// even; an empty text counts as its bare prefix, NUL and pad.
size_t lengthShare(size_t storedSize, size_t textBytes, int encoding) {
    // Three and four bytes both give 2 + 4 + 2 = 8, because the count with its NUL is rounded down
    // to even. UTF-16 texts and empty ones count as stored.
    if (encoding == kEncodingUtf16 || textBytes == 0) return storedSize;
    return 2 + ((textBytes + 1) & ~size_t(1)) + 2;
}

// Reads and discards records through the next 903 (inclusive). End of data stops quietly.
void consumeElement(StreamHandle handle) {
    if (DocSkipElement(handle) == 0) {
        void* body = nullptr;
        uint32_t tag = 0, length = 0;
        StreamReadChunkScratch(handle, &tag, &length, &body);
    }
    StreamTakeError(handle);
}

// Whether a whole chunk header lies ahead.
bool chunkAhead(StreamHandle handle) {
    uint32_t at = 0, size = 0;
    if (StreamTell(handle, &at) || StreamGetSize(handle, &size)) return false;
    // Summed in 64 bits so that a position near the 32-bit limit cannot wrap. With 100 bytes of
    // data, position 92 passes, as an empty chunk fits there, and 93 does not.
    return uint64_t(at) + 8 <= size;
}

}  // namespace

int DocFormatFieldCode(int saveType, int kind, int written) {
    if (kind < 0 || kind >= kEntryKinds) return 0;
    switch (saveType) {
        case 0:
            return kind <= 1 ? 1 : 0;
        case 1:
            return kind <= 2 ? 4 : 0;
        case 2:
            // The two rows may differ: kind 0 is written with code 5 but needs 4, so a reader at 4
            // can still read it and learns that the element is newer.
            return DocEntryCodes[written ? 0 : 1][kind];
        default:
            return 0;
    }
}

int DocRecWriteString(const DocEntryRecord* entry, StreamHandle handle, int encoding) {
    size_t room = kFixedPart;
    // This first pass has no destination and just measures; the 2 spare bytes per text cover what
    // lengthShare may add.
    for (int i = 0; i < 3; ++i)
        room += DocTextFromWide(encoding, entry->texts[i], 0, nullptr, nullptr) + 2;
    // Zero-filled: the record's length may pass the stored texts by 2 per odd-length text.
    auto* body = static_cast<uint8_t*>(KernelAlloc(room, kAllocZero));
    if (!body) return kPickleNoMemory;
    const int32_t words[6] = {entry->kind,          entry->codeWritten,  entry->codeNeeded,
                              entry->actionUnknown, entry->actionTooNew, entry->actionNewer};
    for (int i = 0; i < 6; ++i) StoreLe(body + 2 * i, uint16_t(words[i]), 2);
    size_t length = kFixedPart;
    uint8_t* at = body + kFixedPart;
    int lossy = 0;
    for (int i = 0; i < 3; ++i) {
        int lost = 0;
        const size_t size = DocTextFromWide(encoding, entry->texts[i], 0, at, &lost);
        if (lost) lossy = 1;
        // The byte count is read back from the prefix just stored. Three empty texts make 16 + 3 *
        // 4 = 28. An excess over the stored texts gathers as zeros at the end, since at advances
        // by the stored size.
        length += lengthShare(size, size_t(LoadLe(at, 2)), encoding);
        at += size;
    }
    const int rc = StreamWriteChunk(uint32_t(length), kDocTagEntry, body, handle);
    KernelFree(body);
    if (rc) return rc;
    return lossy ? kPickleTextLossy : 0;
}

int DocSkipElement(StreamHandle handle) {
    for (;;) {
        if (!chunkAhead(handle)) return kEndOfData;
        if (StreamPeekChunkTag(handle) == kDocTagElementEnd) return 0;
        uint32_t tag = 0, length = 0, padded = 0;
        if (int rc = StreamReadChunkHeader(handle, &tag, &length, &padded)) return rc;
        // Skipping by the padded length lands on the next chunk header. The 903 is peeked at, not
        // read, so callers must consume it themselves.
        if (int rc = StreamSeek(handle, int32_t(padded), 1)) return rc;
    }
}

int DocRecReadString(StreamHandle handle, int* action, int* kind, DocFormatDescriptor* desc,
                     char16_t** message) {
    *action = 0;
    *kind = 0;
    *message = nullptr;
    // The data ends where an element was announced: the file was cut short.
    if (!chunkAhead(handle)) {
        *action = kEntryCopy;
        return kDocDamagedKept;
    }
    void* raw = nullptr;
    uint32_t tag = 0, length = 0;
    if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) {
        if (rc == kEndOfData) {
            StreamTakeError(handle);
            *action = kEntryCopy;
            return kDocDamagedKept;
        }
        return rc;
    }
    if (tag != kDocTagEntry || length < kFixedPart) return kPickleBadRecord;
    const auto* body = static_cast<const uint8_t*>(raw);
    DocEntryRecord entry = {};
    int32_t* words[6] = {&entry.kind,          &entry.codeWritten,  &entry.codeNeeded,
                         &entry.actionUnknown, &entry.actionTooNew, &entry.actionNewer};
    // Two-byte loads cannot give a negative number, so the kind needs just an upper bound before
    // it indexes the code table.
    for (int i = 0; i < 6; ++i) *words[i] = int32_t(LoadLe(body + 2 * i, 2));
    // Every text must end, with its pad, inside the record.
    size_t at = kFixedPart;
    int lossy = 0;
    for (int i = 0; i < 3; ++i) {
        // at starts at 16, no more than length, and grows by sizes checked against what is left,
        // so the unsigned difference cannot wrap.
        if (length - at < 2) return kPickleBadRecord;
        const size_t size = DocStoredTextSize(size_t(LoadLe(body + at, 2)));
        if (size > length - at) return kPickleBadRecord;
        int lost = 0;
        DocTextToWide(entry.texts[i], kEntryTextUnits, body + at, size, desc->encoding, &lost);
        if (lost) lossy = 1;
        at += size;
    }
    *kind = entry.kind;
    const int c = entry.kind < kEntryKinds ? DocEntryCodes[0][entry.kind] : 0;
    int result = 0;
    int text = -1;
    if (c != 0) {
        // For a page c is 4: an element needing 5 is too new, one needing 4 but written with 5 is
        // newer yet readable, and one written with 4 falls through with action 0.
        if (c < entry.codeNeeded) {
            *action = entry.actionTooNew;
            text = 1;
            result = entry.actionTooNew == kEntryRefuse || entry.kind == 0 ? 38 : 14;
        } else if (c < entry.codeWritten) {
            *action = entry.actionNewer;
            text = 2;
        }
    } else {
        *action = entry.actionUnknown;
        text = 0;
        result = 14;
    }
    // This also covers the newer-but-readable case, so a stored refusal there turns result 0 into
    // 38. Actions 0 and 5 pass unchanged and carry no message.
    if (*action > 5 || *action == kEntryRefuse) {
        *action = kEntryRefuse;
        result = 38;
    }
    if (*action >= 1 && *action <= 4 && text >= 0 && entry.texts[text][0]) {
        const int n = WStrLen(entry.texts[text]);
        auto* copy = static_cast<char16_t*>(KernelAlloc(size_t(n + 1) * 2, 0));
        if (!copy) return kPickleNoMemory;
        std::memcpy(copy, entry.texts[text], size_t(n + 1) * 2);
        *message = copy;
    }
    // On result 0 the stream stays just after the entry, where the element's own reader starts.
    // Otherwise the element is consumed here, so the caller can go straight to the next entry.
    if (result == 0) {
        desc->form = entry.kind;
        desc->recordKind = entry.codeWritten;
    } else {
        consumeElement(handle);
    }
    // A text loss shows when nothing worse happened: 14 and 38 both outrank 9.
    return std::max(result, lossy ? kPickleTextLossy : 0);
}
