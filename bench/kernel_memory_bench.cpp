// Cost of the kernel's memory layer: arena appends, list allocate/free churn, and decoding object
// handles against plain pointer access.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kernel/arena.h"
#include "kernel/objref.h"

namespace {

// A fresh arena for the benchmark's lifetime.
struct BenchArena {
    BenchArena() { previous = ArenaSwapBase(ArenaCreateBlock()); }
    ~BenchArena() {
        ArenaDestroy();
        ArenaSwapBase(previous);
    }
    void* previous;
};

// Builds lists of the final size by appending, then frees them; items per second.
void BM_ArenaAppend(benchmark::State& state) {
    const int size = int(state.range(0));
    BenchArena arena;
    for (auto _ : state) {
        ArenaList h = 0;
        for (int i = 0; i < size; ++i) ArenaAppend(&h, uint32_t(i));
        benchmark::DoNotOptimize(h);
        ArenaFree(&h);
    }
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_ArenaAppend)->Arg(2)->Arg(30)->Arg(1000);

// 256 live lists of mixed capacities; each iteration frees one at random and allocates another.
void BM_ArenaAllocFreeChurn(benchmark::State& state) {
    BenchArena arena;
    std::mt19937 rng(7);
    std::vector<ArenaList> live(256);
    for (ArenaList& h : live) ArenaAlloc(2 + rng() % 40, &h, 1);
    for (auto _ : state) {
        ArenaList& h = live[rng() % live.size()];
        ArenaFree(&h);
        ArenaAlloc(2 + rng() % 40, &h, 1);
        benchmark::DoNotOptimize(h);
    }
    for (ArenaList& h : live) ArenaFree(&h);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArenaAllocFreeChurn);

struct StandIn {
    int value;
};

constexpr int kObjects = 100000;

// Visiting order: sequential (range 0) or shuffled (range 1).
std::vector<int> visitOrder(bool shuffled) {
    std::vector<int> order(kObjects);
    for (int i = 0; i < kObjects; ++i) order[i] = i;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(11));
    return order;
}

// Sums one field of each object reached through its handle; time per access.
void BM_ObjRefDeref(benchmark::State& state) {
    std::vector<StandIn> objs(kObjects);
    std::vector<ObjRef> refs(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        objs[i].value = i;
        refs[i] = ObjRefAlloc(reinterpret_cast<GObj*>(&objs[i]));
    }
    const std::vector<int> order = visitOrder(state.range(0) != 0);
    std::vector<ObjRef> visit(kObjects);
    for (int i = 0; i < kObjects; ++i) visit[i] = refs[order[i]];
    for (auto _ : state) {
        int64_t sum = 0;
        for (ObjRef r : visit) sum += reinterpret_cast<StandIn*>(ObjRefDeref(r))->value;
        benchmark::DoNotOptimize(sum);
    }
    for (ObjRef r : refs) ObjRefFree(r);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ObjRefDeref)->Arg(0)->Arg(1)->ArgName("random");

// The same walk through plain pointers.
void BM_PointerDeref(benchmark::State& state) {
    std::vector<StandIn> objs(kObjects);
    for (int i = 0; i < kObjects; ++i) objs[i].value = i;
    const std::vector<int> order = visitOrder(state.range(0) != 0);
    std::vector<StandIn*> visit(kObjects);
    for (int i = 0; i < kObjects; ++i) visit[i] = &objs[order[i]];
    for (auto _ : state) {
        int64_t sum = 0;
        for (StandIn* p : visit) sum += p->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_PointerDeref)->Arg(0)->Arg(1)->ArgName("random");

}  // namespace
