// Cost of wrapping a 2,000-word paragraph in one wrapping column at 200 and 600 pixels, of
// wrapping it again after one character is inserted in its first row, and of laying out 1,000
// caption-like trees (a row of runs, a fraction and a superscript), all on a constant-metrics
// text port; against a greedy line breaker over the same word widths in a plain array and direct
// extent calls for the same runs. The ratios of the pairs are the engine's overhead.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/flat_text_port.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"

namespace {

constexpr int kWords = 2000;
constexpr int kTrees = 1000;

std::u16string Paragraph() {
    static const char16_t* words[] = {u"a", u"tri", u"kut", u"pravac", u"kružnica", u"točka"};
    std::u16string text;
    for (int i = 0; i < kWords; ++i) {
        if (i) text += u' ';
        text += words[i % 6];
    }
    return text;
}

struct FlatPort {
    FlatPort() { MfsTextPortInstall(&kFlat); }
    ~FlatPort() { MfsTextPortInstall(nullptr); }
};

MfsRenderContext Context() {
    MfsRenderContext rc{};
    rc.opacity = 1.0f;
    return rc;
}

MfsNode* WrappedParagraph(const std::u16string& text, int width) {
    MfsNode* tree = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
    MfsSetWrapWidth(&tree, width, 1);
    return tree;
}

void BM_WrapParagraph(benchmark::State& state) {
    FlatPort flat;
    const std::u16string text = Paragraph();
    MfsRenderContext rc = Context();
    for (auto _ : state) {
        MfsNode* tree = WrappedParagraph(text, int(state.range(0)));
        MfsLayout(&rc, tree);
        benchmark::DoNotOptimize(tree->descent);
        MfsTreeFree(tree);
    }
}
BENCHMARK(BM_WrapParagraph)->Arg(200)->Arg(600)->Unit(benchmark::kMicrosecond);

void BM_RewrapAfterInsert(benchmark::State& state) {
    FlatPort flat;
    const std::u16string text = Paragraph();
    MfsRenderContext rc = Context();
    MfsNode* tree = WrappedParagraph(text, int(state.range(0)));
    MfsLayout(&rc, tree);
    int i = 0;
    for (auto _ : state) {
        // One character in and out of the first row, in turn.
        MfsNode* first = MfsLastLeaf(tree->firstChild);
        auto* run = static_cast<MfsTextNode*>(first);
        std::u16string t(run->text, size_t(run->length));
        if (i++ % 2) {
            t.erase(0, 1);
        } else {
            t.insert(0, 1, u'x');
        }
        MfsSetTextW(first, t.data(), int32_t(t.size()));
        MfsLayout(&rc, tree);
        benchmark::DoNotOptimize(tree->descent);
    }
    MfsTreeFree(tree);
}
BENCHMARK(BM_RewrapAfterInsert)->Arg(200)->Arg(600)->Unit(benchmark::kMicrosecond);

// Greedy lines over the same word widths.
void BM_GreedyLines(benchmark::State& state) {
    const std::u16string text = Paragraph();
    std::vector<int> widths;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ') {
            widths.push_back(8 * int(i - start));
            start = i + 1;
        }
    }
    const int w = int(state.range(0));
    for (auto _ : state) {
        int lines = 1, x = 0;
        for (int ww : widths) {
            const int need = x ? x + 8 + ww : ww;
            if (x && need >= w) {
                ++lines;
                x = ww;
            } else {
                x = need;
            }
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_GreedyLines)->Arg(200)->Arg(600)->Unit(benchmark::kMicrosecond);

std::vector<MfsNode*> Captions() {
    std::vector<MfsNode*> trees;
    for (int i = 0; i < kTrees; ++i) {
        const std::u16string markup = u"<H<T'AB = '></<T'" +
                                      std::u16string(1, char16_t(u'0' + i % 10)) +
                                      u"'><T'2'>><T' + '><+<T'x'><T'2'>><T' cm'>>";
        MfsNode* root = nullptr;
        MfsParseTemplate(nullptr, &root, markup.data(), markup.size());
        trees.push_back(MfsNormalize(root, nullptr));
    }
    return trees;
}

void BM_CaptionLayout(benchmark::State& state) {
    FlatPort flat;
    std::vector<MfsNode*> trees = Captions();
    MfsRenderContext rc = Context();
    for (auto _ : state) {
        for (MfsNode* t : trees) {
            MfsMarkTreeDirty(t);
            MfsLayout(&rc, t);
        }
    }
    for (MfsNode* t : trees) MfsTreeFree(t);
}
BENCHMARK(BM_CaptionLayout)->Unit(benchmark::kMicrosecond);

// The same runs measured by direct extent calls.
void BM_CaptionExtents(benchmark::State& state) {
    std::vector<MfsNode*> trees = Captions();
    std::vector<std::u16string> runs;
    for (MfsNode* t : trees) {
        std::vector<MfsNode*> stack{t};
        while (!stack.empty()) {
            MfsNode* n = stack.back();
            stack.pop_back();
            if (n->type == kMfsText) {
                auto* r = static_cast<MfsTextNode*>(n);
                runs.emplace_back(r->text, size_t(r->length));
            }
            for (MfsNode* c = n->firstChild; c; c = c->next) stack.push_back(c);
        }
    }
    for (MfsNode* t : trees) MfsTreeFree(t);
    MfsRenderContext rc = Context();
    for (auto _ : state) {
        int sum = 0;
        for (const std::u16string& r : runs)
            sum += kFlat.DrawPortTextExtent(&rc, nullptr, r.data(), int(r.size()));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CaptionExtents)->Unit(benchmark::kMicrosecond);

}  // namespace
