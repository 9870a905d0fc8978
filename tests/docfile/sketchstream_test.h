// Shared pieces of the sketch stream tests: writing a page to bytes, reading bytes into a new
// sketch, walking the records of a stream, and the page builders of the round-trip table.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/docfile/stream_fixture.h"

namespace sketchtest {

// The content of a memory stream as bytes; the stream is closed either way.
inline Bytes TakeBytes(StreamHandle h) {
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    Bytes out;
    if (block) {
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
        KernelFree(block);
    } else {
        StreamRelease(h);
    }
    return out;
}

// Writes the sketch at a save type in document (form 1) or clip (form 0) form.
inline Bytes Write(SketchRecord* sketch, int form, int saveType, int* rc) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    *rc = SketchFileWrite(h, sketch, form, 0, saveType, nullptr);
    return TakeBytes(h);
}

// The page in document form at save type 2 without its window rectangle and its selection:
// choosing what to work on is no change of the document, and an undo step need not give it back.
inline Bytes PageBytes(SketchRecord* s) {
    const Rect16 window = s->window;
    GObj* const selection = s->selection;
    s->window = {};
    s->selection = nullptr;
    int rc = 0;
    Bytes bytes = Write(s, 1, 2, &rc);
    s->window = window;
    s->selection = selection;
    EXPECT_EQ(rc, 0);
    return bytes;
}

// With the environment variable env naming a folder, writes bytes there as the sketch stream fuzz
// seed name_t<save type>_doc or _clip: a first byte choosing the form and save type, then the
// stream.
inline void WriteFuzzSeed(const char* env, const std::string& name, int form, int saveType,
                          const Bytes& bytes) {
    const char* folder = std::getenv(env);
    if (!folder || saveType < 0) return;
    const std::string path = std::string(folder) + "/" + name + "_t" + std::to_string(saveType) +
                             (form == 1 ? "_doc" : "_clip");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const uint8_t first = uint8_t(saveType + 3 * (form == 1 ? 0 : 1));
        std::fwrite(&first, 1, 1, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The object lines of a dump (those that begin with an object's number).
inline std::string ObjectLines(const std::string& dump) {
    std::string out;
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(at, end - at);
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// Reads bytes as a stream of that form and save type; the new sketch (or null) in *out.
inline int Read(const Bytes& bytes, int form, int saveType, SketchRecord** out,
                DocRecord* doc = nullptr, int keepCalcLayout = 0) {
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, form == 1 ? 1 : 2, saveType);
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    if (!bytes.empty()) {
        EXPECT_EQ(StreamWrite(uint32_t(bytes.size()), bytes.data(), h), 0);
    }
    StreamSeek(h, 0, 0);
    const int rc = SketchFileRead(&desc, h, out, doc, nullptr, 0, nullptr, keepCalcLayout);
    StreamRelease(h);
    return rc;
}

// The page written as a document page (save type 2) and read back into a new sketch, which the
// caller destroys; null, with a test failure, when either step fails.
inline SketchRecord* WriteAndReadPage(SketchRecord* sketch) {
    int rc = -1;
    const Bytes bytes = Write(sketch, 1, 2, &rc);
    EXPECT_LT(rc, 20);
    SketchRecord* back = nullptr;
    EXPECT_LT(Read(bytes, 1, 2, &back), 20);
    return rc < 20 ? back : nullptr;
}

struct Record {
    uint32_t tag;
    Bytes body;
};

// The records of a padded stream, in order.
inline std::vector<Record> Records(const Bytes& b) {
    std::vector<Record> out;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const uint32_t length = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
        const uint32_t tag = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 |
                             uint32_t(b[at + 6]) << 16 | uint32_t(b[at + 7]) << 24;
        at += 8;
        if (at + length > b.size()) break;
        out.push_back({tag, Bytes(b.begin() + long(at), b.begin() + long(at + length))});
        at += length + (length & 1);
    }
    return out;
}

inline std::vector<uint32_t> Tags(const Bytes& b) {
    std::vector<uint32_t> tags;
    for (const Record& r : Records(b)) tags.push_back(r.tag);
    return tags;
}

// The stream made of these records, padded.
inline Bytes Join(const std::vector<Record>& records) {
    Bytes out;
    for (const Record& r : records) {
        const Bytes c = Chunk(r.tag, r.body);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline Bytes U32s(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) PutLe32(out, w);
    return out;
}

// While it lives, new objects take the program's creation style (width, dash and point size 2, as
// the preferences set them), which every save type holds; the tests' own style (all 0, which the
// older types read back otherwise, so a save in them reports a reduction) comes back at its end.
struct ProgramCreationStyle {
    int32_t kept[3];
    ProgramCreationStyle() {
        for (int i = 0; i < 3; ++i) {
            kept[i] = KernelPrefs.creationStyles[i];
            KernelPrefs.creationStyles[i] = 2;
        }
    }
    ~ProgramCreationStyle() {
        for (int i = 0; i < 3; ++i) KernelPrefs.creationStyles[i] = kept[i];
    }
    ProgramCreationStyle(const ProgramCreationStyle&) = delete;
    ProgramCreationStyle& operator=(const ProgramCreationStyle&) = delete;
};

}  // namespace sketchtest
