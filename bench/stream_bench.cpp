// Stream layer throughput on a mix of chunked records (bodies of 2 to 4096 bytes, about 1 MB in
// all), each path beside a bare baseline on the same bytes: writing to memory with
// StreamWriteChunk against copying into a presized buffer; reading back with
// StreamReadChunkHeader and StreamReadToBuffer against walking the headers in memory; the same
// on a file against plain fwrite and fread. All times are wall-clock; the counters give both paths'
// MB/s and the ratio of the stream path's time to the baseline's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docfile/stream.h"
#include "kernel/heap.h"
#include "plat/fileio.h"

namespace {

// One chunk to store: its tag and the length of its body, not counting the 8-byte header or the
// pad byte.
struct Record {
    uint32_t tag;
    uint32_t length;
};

// The workload both paths share. Bodies aren't kept per record: a record takes the first length
// bytes of body, so length must not exceed 4096.
struct Mix {
    std::vector<Record> records;
    std::vector<uint8_t> body;  // 4096 bytes every record's body is taken from
    size_t bytes = 0;           // the records as stored: headers, bodies and pad bytes
};

// Built on the first call and shared afterwards. The fixed seed gives the same records in each
// run, so figures from separate runs compare like with like.
const Mix& mix() {
    static const Mix m = [] {
        Mix m;
        m.body.resize(4096);
        for (size_t i = 0; i < m.body.size(); ++i) m.body[i] = uint8_t(i * 31 + 7);
        uint32_t seed = 12345;
        // Stops at the first record that reaches 1,048,576 bytes, so the total overshoots by at
        // most 4103.
        while (m.bytes < (1u << 20)) {
            seed = seed * 1103515245u + 12345u;
            // The remainder is 0 to 4094, which makes the length 2 to 4096 and keeps it within
            // body.
            uint32_t length = 2 + (seed >> 8) % 4095;
            m.records.push_back({1000 + (seed >> 4) % 100, length});
            // An odd body takes one pad byte: length 5 is stored as 8 + 5 + 1 = 14 bytes, length 6
            // also as 14.
            m.bytes += 8 + length + (length & 1);
        }
        return m;
    }();
    return m;
}

// The process id keeps concurrent runs apart. WriteFile and ReadFile share this one name within a
// process, and each removes the file when it is done.
std::string tempPath() {
    return "/tmp/dv_stream_bench_" + std::to_string(getpid()) + ".bin";
}

std::u16string wide(const std::string& path) {
    std::u16string out(plat::kPathUnits, u'\0');
    plat::Utf8PathToWide(path, out.data(), out.size());
    // Cuts the buffer at its first null, dropping the unused units after the path.
    out.resize(std::char_traits<char16_t>::length(out.data()));
    return out;
}

// Times the baseline over as many rounds as the benchmark ran and reports both figures.
template <class Baseline>
void compare(benchmark::State& state, double streamSeconds, Baseline baseline) {
    // Called after the state loop, so the baseline's time doesn't enter the benchmark's own
    // figure. The stream time covers the same number of rounds, which makes the two totals
    // directly comparable.
    const int64_t rounds = std::max<int64_t>(state.iterations(), 1);
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < rounds; ++i) baseline();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double megabytes = double(mix().bytes) * double(rounds) / 1e6;
    state.counters["stream_MB/s"] = streamSeconds > 0 ? megabytes / streamSeconds : 0;
    state.counters["baseline_MB/s"] = seconds > 0 ? megabytes / seconds : 0;
    // Above 1 the stream path is slower: 0.6 s against 0.4 s gives 1.5. A baseline time of zero
    // reports 0 in place of a division by zero.
    state.counters["ratio"] = seconds > 0 ? streamSeconds / seconds : 0;
    state.SetBytesProcessed(int64_t(mix().bytes) * state.iterations());
}

void writeRecords(StreamHandle h) {
    for (const Record& r : mix().records) StreamWriteChunk(r.length, r.tag, mix().body.data(), h);
}

// The records as one block, written by the stream layer itself.
std::vector<uint8_t> storedRecords() {
    StreamTableInit();
    StreamHandle h;
    StreamOpenMemory(0, 1, &h);
    writeRecords(h);
    uint32_t length;
    // The closed stream hands over its block, which is copied into the vector and must then be
    // freed here with KernelFree.
    auto* block = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
    std::vector<uint8_t> out(block, block + length);
    KernelFree(block);
    return out;
}

// Reads from the current position until a header or body read returns nonzero, which is how the
// end of the data ends the walk. Reading the padded length, not the plain one, leaves the stream
// at the next header.
void walkStream(StreamHandle h) {
    uint32_t padded;
    void* body;
    while (StreamReadChunkHeader(h, nullptr, nullptr, &padded) == 0 &&
           StreamReadToBuffer(padded, h, &body) == 0)
        benchmark::DoNotOptimize(body);
}

void WriteMemory(benchmark::State& state) {
    StreamTableInit();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        StreamHandle h;
        StreamOpenMemory(0, 1, &h);
        writeRecords(h);
        // Each round opens a new stream and releases it, so that setup and teardown count towards
        // the stream time.
        StreamRelease(h);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Allocated before the baseline is timed and exactly as large as the stored records, so the
    // copying loop needs no bounds check.
    std::vector<uint8_t> buffer(mix().bytes);
    compare(state, seconds, [&] {
        uint8_t* p = buffer.data();
        for (const Record& r : mix().records) {
            // Same layout as the stored chunks: length first, then tag, then body. For length 5, p
            // moves by 13 and then by 1 for the zero pad.
            std::memcpy(p, &r.length, 4);
            std::memcpy(p + 4, &r.tag, 4);
            std::memcpy(p + 8, mix().body.data(), r.length);
            p += 8 + r.length;
            if (r.length & 1) *p++ = 0;
        }
        benchmark::DoNotOptimize(buffer.data());
    });
}
BENCHMARK(WriteMemory)->UseRealTime();

void ReadMemory(benchmark::State& state) {
    // storedRecords also sets up the stream table, which the open below relies on.
    const std::vector<uint8_t> stored = storedRecords();
    StreamHandle h;
    StreamOpenMemoryCopy(uint32_t(stored.size()), &h, stored.data());
    // The stored records have a pad byte after odd bodies, so this is set before the first header
    // is read.
    StreamSlotAt(h)->pad = 1;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The previous walk left the stream at its end; without the rewind later rounds would read
        // nothing.
        StreamSeek(h, 0, 0);
        walkStream(h);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    StreamRelease(h);
    // Large enough for the longest padded body, since 4095 rounds up to 4096 and 4096 is already
    // even.
    std::vector<uint8_t> scratch(4096);
    compare(state, seconds, [&] {
        // Stops when fewer than 8 bytes, a whole header, are left.
        for (size_t at = 0; at + 8 <= stored.size();) {
            uint32_t length;
            std::memcpy(&length, &stored[at], 4);
            uint32_t padded = length + (length & 1);
            std::memcpy(scratch.data(), &stored[at + 8], padded);
            at += 8 + padded;
        }
        benchmark::DoNotOptimize(scratch.data());
    });
}
BENCHMARK(ReadMemory)->UseRealTime();

void WriteFile(benchmark::State& state) {
    StreamTableInit();
    const std::string path = tempPath();
    const std::u16string widePath = wide(path);
    auto start = std::chrono::steady_clock::now();
    // Opening and closing the file are part of each round, here and in the baseline, which
    // rewrites the same path.
    for (auto _ : state) {
        StreamHandle h;
        StreamOpenWrite(&h, widePath.c_str());
        writeRecords(h);
        StreamCloseFile(h, nullptr);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    compare(state, seconds, [&] {
        FILE* f = std::fopen(path.c_str(), "wb");
        static const uint8_t zero = 0;
        for (const Record& r : mix().records) {
            std::fwrite(&r.length, 4, 1, f);
            std::fwrite(&r.tag, 4, 1, f);
            std::fwrite(mix().body.data(), 1, r.length, f);
            if (r.length & 1) std::fwrite(&zero, 1, 1, f);
        }
        std::fclose(f);
    });
    std::remove(path.c_str());
}
BENCHMARK(WriteFile)->UseRealTime();

void ReadFile(benchmark::State& state) {
    const std::vector<uint8_t> stored = storedRecords();
    const std::string path = tempPath();
    const std::u16string widePath = wide(path);
    // The file is prepared once, before the clock starts, from bytes the stream layer produced.
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(stored.data(), 1, stored.size(), out);
    std::fclose(out);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        StreamHandle h;
        StreamOpenRead(&h, widePath.c_str());
        walkStream(h);
        StreamCloseFile(h, nullptr);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint8_t> scratch(4096);
    compare(state, seconds, [&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        uint32_t header[2];
        // header[0] is the length and header[1] the tag. A short read of the header ends the loop
        // at the end of the file.
        while (std::fread(header, 4, 2, f) == 2) {
            uint32_t padded = header[0] + (header[0] & 1);
            if (std::fread(scratch.data(), 1, padded, f) != padded) break;
        }
        std::fclose(f);
    });
    std::remove(path.c_str());
}
BENCHMARK(ReadFile)->UseRealTime();

}  // namespace
