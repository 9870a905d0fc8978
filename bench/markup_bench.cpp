// Markup reading, writing and copying speed: a six-argument caption template and a 1,000-row
// column of about 50 KB, in UTF-16 and UTF-8, in megabytes of markup per second. Beside each
// figure, "x_copy" is the operation's time over that of a bare pass that copies the same units
// while counting "<", the least any reader of them could do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kernel/codepage.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Arguments become text runs of their own text.
int argument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
             MfsParseContext* ctx) {
    if (ctx->encoding == kEncodingUtf16) {
        *out = MfsNewTextNodeW(parent, static_cast<const char16_t*>(text), length);
    } else {
        *out = MfsNewTextNodeA(parent, static_cast<const char*>(text), length);
    }
    return *out ? 0 : 2;
}

std::u16string captionMarkup() {
    return u"<H<%1><T' = '></<H<%2><%3>><H<%4>>><T' · '><+<%5><T'2'>><SW2<%6>>>";
}

std::u16string columnMarkup() {
    std::u16string s = u"<VL";
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        s +=
            u"<H<T'Redak broj " + std::u16string(n.begin(), n.end()) + u", dužina '><!70><T' cm'>>";
    }
    return s + u">";
}

struct Sample {
    std::vector<uint8_t> bytes;  // the markup in the encoding
    size_t units;
    int encoding;
};

Sample sample(int which, int encoding) {
    std::u16string w = which == 0 ? captionMarkup() : columnMarkup();
    Sample s{{}, 0, encoding};
    if (encoding == kEncodingUtf16) {
        s.bytes.assign(reinterpret_cast<const uint8_t*>(w.data()),
                       reinterpret_cast<const uint8_t*>(w.data() + w.size()));
        s.units = w.size();
    } else {
        std::string narrow(w.size() * 3, '\0');
        char* p = narrow.data();
        int n =
            CodePageFromWide(encoding, int(narrow.size()), w.data(), int(w.size()), &p, nullptr);
        s.bytes.assign(narrow.begin(), narrow.begin() + n);
        s.units = size_t(n);
    }
    return s;
}

MfsParseContext context(int encoding) {
    MfsParseContext ctx{};
    ctx.argument = argument;
    ctx.encoding = encoding;
    return ctx;
}

// One bare pass over the sample: copy every unit, count "<".
long bareCopy(const Sample& s, std::vector<uint8_t>& copy) {
    long count = 0;
    if (s.encoding == kEncodingUtf16) {
        const auto* in = reinterpret_cast<const char16_t*>(s.bytes.data());
        auto* out = reinterpret_cast<char16_t*>(copy.data());
        for (size_t i = 0; i < s.units; ++i) count += (out[i] = in[i]) == u'<';
    } else {
        for (size_t i = 0; i < s.units; ++i) count += (copy[i] = s.bytes[i]) == '<';
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    return count;
}

// Nanoseconds of one bare pass, averaged.
double baselineNs(const Sample& s) {
    std::vector<uint8_t> copy(s.bytes.size());
    const int reps = 2000;
    long count = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) count += bareCopy(s, copy);
    benchmark::DoNotOptimize(count);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           reps;
}

// Runs op once per iteration, reporting bytes per second and the ratio to the bare pass.
template <class Op>
void measure(benchmark::State& state, const Sample& s, Op op) {
    double ns = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        op();
        ns +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
    if (state.iterations() > 0)
        state.counters["x_copy"] = ns / double(state.iterations()) / baselineNs(s);
}

void Parse(benchmark::State& state) {
    Sample s = sample(int(state.range(0)), int(state.range(1)));
    MfsParseContext ctx = context(s.encoding);
    measure(state, s, [&] {
        MfsNode* root = nullptr;
        benchmark::DoNotOptimize(MfsParseTemplate(&ctx, &root, s.bytes.data(), s.units));
        MfsTreeFree(root);
    });
}

void Write(benchmark::State& state) {
    Sample s = sample(int(state.range(0)), int(state.range(1)));
    MfsParseContext ctx = context(s.encoding);
    MfsNode* root = nullptr;
    MfsParseTemplate(&ctx, &root, s.bytes.data(), s.units);
    MfsWriteContext wc{};
    wc.encoding = s.encoding;
    std::vector<uint8_t> out(s.bytes.size() * 2 + 64);
    const size_t unit = s.encoding == kEncodingUtf16 ? 2 : 1;
    measure(state, s, [&] {
        benchmark::DoNotOptimize(MfsWriteTemplate(root, out.data(), out.size() / unit, &wc));
    });
    MfsTreeFree(root);
}

void CopyFree(benchmark::State& state) {
    Sample s = sample(int(state.range(0)), int(state.range(1)));
    MfsParseContext ctx = context(s.encoding);
    MfsNode* root = nullptr;
    MfsParseTemplate(&ctx, &root, s.bytes.data(), s.units);
    measure(state, s, [&] { MfsTreeFree(MfsCopyTree(root)); });
    MfsTreeFree(root);
}

void BareCopy(benchmark::State& state) {
    Sample s = sample(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> copy(s.bytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(bareCopy(s, copy));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
}

// Arguments: (0 caption template, 1 column) x (UTF-16, UTF-8).
#define MARKUP_ARGS                 \
    ArgNames({"column", "enc"})     \
        ->Args({0, kEncodingUtf16}) \
        ->Args({0, kEncodingUtf8})  \
        ->Args({1, kEncodingUtf16}) \
        ->Args({1, kEncodingUtf8})

BENCHMARK(Parse)->MARKUP_ARGS;
BENCHMARK(Write)->MARKUP_ARGS;
BENCHMARK(CopyFree)->MARKUP_ARGS;
BENCHMARK(BareCopy)->MARKUP_ARGS;

}  // namespace
