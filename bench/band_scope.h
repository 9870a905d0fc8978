// The paint's band settings for one benchmark run: one band, or bands on a pool of kBandWorkers
// workers; the defaults come back when the scope ends.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "draw/viewpaintroad.h"
#include "kernel/pool.h"

inline constexpr int kBandWorkers = 4;

class BandScope {
  public:
    explicit BandScope(int bands) {
        PoolStop();
        const PoolSettings pool = {kBandWorkers, kPoolParkTimeoutMs};
        if (!PoolSetSettings(&pool)) {
            std::fprintf(stderr, "benchmark: the pool does not take its size\n");
            std::exit(1);
        }
        const ViewPaintBandSettings s = {bands, kViewPaintBandMinRows, kViewPaintBandMinArea};
        ViewPaintSetBands(&s);
    }
    ~BandScope() {
        ViewPaintSetBands(nullptr);
        PoolStop();
        PoolSetSettings(nullptr);
    }
    BandScope(const BandScope&) = delete;
    BandScope& operator=(const BandScope&) = delete;
};
