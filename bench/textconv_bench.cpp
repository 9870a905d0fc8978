// Conversion speed between the kernel's narrow encodings and UTF-16: UTF-8 (encoding 9) and
// Windows-1250 (encoding 89), both directions, in megabytes of narrow text per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/codepage.h"

// About 64 KB of Croatian-looking text in the encoding.
static std::string sample(int encoding) {
    // Seven of the phrase's 50 characters take two bytes in UTF-8 and one in Windows-1250, so the
    // two encodings give different narrow lengths.
    const char16_t* words = u"Točka ćelija šešir đak žaba konstrukcija kružnica ";
    // Whole phrases are appended until the size reaches 65536, so the text ends at 1311 * 50 =
    // 65550 units: 74727 bytes as UTF-8, 65550 as Windows-1250.
    std::u16string wide;
    while (wide.size() < 65536) wide += words;
    // Three bytes per UTF-16 unit is the most UTF-8 needs; the resize below trims the rest.
    std::string narrow(wide.size() * 3, '\0');
    char* p = narrow.data();
    int n =
        CodePageFromWide(encoding, int(narrow.size()), wide.data(), int(wide.size()), &p, nullptr);
    narrow.resize(size_t(n));
    return narrow;
}

static void NarrowToWide(benchmark::State& state) {
    const int encoding = int(state.range(0));
    std::string narrow = sample(encoding);
    // One unit per byte is enough, since neither encoding yields more UTF-16 units than it has
    // bytes.
    std::vector<char16_t> wide(narrow.size());
    for (auto _ : state) {
        char16_t* p = wide.data();
        int lossy = 0;
        benchmark::DoNotOptimize(CodePageToWide(encoding, int(wide.size()), narrow.data(),
                                                int(narrow.size()), &p, &lossy));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(narrow.size()));
}
BENCHMARK(NarrowToWide)->Arg(kEncodingUtf8)->Arg(89);

static void WideToNarrow(benchmark::State& state) {
    const int encoding = int(state.range(0));
    std::string narrow = sample(encoding);
    std::vector<char16_t> wide(narrow.size());
    char16_t* wp = wide.data();
    // The converted length, not wide.size(), bounds the input below: UTF-8 fills only 65550 of the
    // 74727 elements.
    int units =
        CodePageToWide(encoding, int(wide.size()), narrow.data(), int(narrow.size()), &wp, nullptr);
    std::string out(narrow.size(), '\0');
    for (auto _ : state) {
        char* p = out.data();
        int lossy = 0;
        benchmark::DoNotOptimize(
            CodePageFromWide(encoding, int(out.size()), wide.data(), units, &p, &lossy));
    }
    // Narrow bytes are counted here too, so both directions compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(narrow.size()));
}
BENCHMARK(WideToNarrow)->Arg(kEncodingUtf8)->Arg(89);
