// Shared pieces of the stream tests: a fixture that creates the stream table and checks that every
// test leaves it empty, record builders, and a temporary folder removed with its contents.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "docfile/stream.h"
#include "kernel/pagedarray.h"
#include "plat/fileio.h"

// Handles still open in the table.
inline int OpenStreams() {
    int open = 0;
    if (!StreamTable) return 0;
    for (int i = 1; i <= PagedArrayHighest(StreamTable); ++i)
        if (StreamSlotAt(StreamHandle(i))) ++open;
    return open;
}

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(StreamTableInit(), 0);
        // The first pages exist before a test installs a failing allocator, so that its count of
        // live blocks holds only what the streams themselves allocate.
        for (int i : {1, 15}) ASSERT_NE(PagedArrayAt(StreamTable, i), nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(OpenStreams(), 0) << "a test left a stream open";
        StreamTableFree();
    }
};

using Bytes = std::vector<uint8_t>;

inline void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A chunk as a padding stream lays it out; storedLength overrides the length word.
inline Bytes Chunk(uint32_t tag, const Bytes& body, int64_t storedLength = -1) {
    Bytes out;
    PutLe32(out, storedLength < 0 ? uint32_t(body.size()) : uint32_t(storedLength));
    PutLe32(out, tag);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Filled(size_t n, uint8_t seed = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i * 7);
    return out;
}

// A non-padding read stream over a copy of bytes, or a padding one with pad set.
inline StreamHandle OpenOver(const Bytes& bytes, bool pad = true) {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemoryCopy(uint32_t(bytes.size()), &h, bytes.data()), 0);
    if (h) StreamSlotAt(h)->pad = pad ? 1 : 0;
    return h;
}

inline std::u16string Wide(const std::string& path) {
    std::u16string out(plat::kPathUnits, u'\0');
    EXPECT_TRUE(plat::Utf8PathToWide(path, out.data(), out.size())) << path;
    out.resize(std::char_traits<char16_t>::length(out.data()));
    return out;
}

inline std::string Narrow(const char16_t* path) {
    std::string out;
    EXPECT_TRUE(plat::WidePathToUtf8(path, &out));
    return out;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/dvstreamXXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
