// Cost of saving and opening a document file whose page holds 10,000 objects of the round-trip
// mix, each path beside a bare baseline on the same bytes: saving through DocIoSave (a temporary
// file beside the target, its close, the flush to disk and the replace) against fwrite, fsync and
// rename of the saved bytes; opening through DocIoOpen against fread of them. Counters:
// nanoseconds per object and the ratio of each path's time to its baseline's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sketch_page.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/stream.h"
#include "kernel/doc.h"
#include "kernel/heap.h"

namespace {

using benchpage::Fail;

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A folder of its own under the temporary folder, removed at the end.
struct Folder {
    std::string path;
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/dvbenchXXXXXX";
        if (!mkdtemp(pattern.data())) Fail("no temporary folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::vector<uint8_t> Bytes(DocRecord* doc) {
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h)) Fail("no stream");
    if (DocWriteFile(h, doc, 2, nullptr) != 0) Fail("the document does not save");
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    if (!block) Fail("no stream content");
    std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    KernelFree(block);
    return out;
}

// The bare save: the bytes written to a new file, flushed to disk, renamed over the target.
void BareSave(const std::vector<uint8_t>& bytes, const std::string& temp,
              const std::string& target) {
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) Fail("no file");
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("short write");
    if (std::fflush(f) || fsync(fileno(f))) Fail("no flush");
    std::fclose(f);
    if (std::rename(temp.c_str(), target.c_str())) Fail("no rename");
}

void BM_DocSave(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int n = int(state.range(0));
    DocRecord* doc = benchpage::BuildDocument(n);
    const std::vector<uint8_t> bytes = Bytes(doc);
    Folder folder;
    const std::string target = folder.path + "/crtez.dvn";
    const std::string bare = folder.path + "/gola.dvn";
    const std::u16string wideTarget = Wide(target);
    double saveTime = 0;
    double bareTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (DocIoSave(wideTarget.c_str(), doc, 2) != 0) Fail("the document does not save");
        auto t1 = std::chrono::steady_clock::now();
        BareSave(bytes, folder.path + "/tmpgola", bare);
        auto t2 = std::chrono::steady_clock::now();
        saveTime += Seconds(t1 - t0);
        bareTime += Seconds(t2 - t1);
    }
    SetPerObjectAgainst(state, "bare", saveTime, bareTime, n);
    state.counters["bytes"] = double(bytes.size());
    DocFree(doc);
}

void BM_DocOpen(benchmark::State& state) {
    if (!StreamTable && StreamTableInit()) Fail("no stream table");
    const int n = int(state.range(0));
    DocRecord* built = benchpage::BuildDocument(n);
    Folder folder;
    const std::string target = folder.path + "/crtez.dvn";
    const std::u16string wideTarget = Wide(target);
    if (DocIoSave(wideTarget.c_str(), built, 2) != 0) Fail("the document does not save");
    DocFree(built);
    std::vector<uint8_t> buffer(std::filesystem::file_size(target));
    double openTime = 0;
    double bareTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DocIoOpened opened;
        if (DocIoOpen(wideTarget.c_str(), 0, 0, &opened) != 0) Fail("the document does not open");
        auto t1 = std::chrono::steady_clock::now();
        FILE* f = std::fopen(target.c_str(), "rb");
        if (!f || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) Fail("no read");
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
        auto t2 = std::chrono::steady_clock::now();
        openTime += Seconds(t1 - t0);
        bareTime += Seconds(t2 - t1);
        DocFree(opened.doc);
        KernelFree(opened.message);
    }
    SetPerObjectAgainst(state, "bare", openTime, bareTime, n);
}

BENCHMARK(BM_DocSave)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocOpen)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
