// Reading back what the WAV sink of the sound layer wrote: the header checked (RIFF/WAVE, PCM,
// 22050 Hz, 2 channels, 16 bits, consistent sizes) and the stereo frames, and the sample a
// function's value must give (clamped to [-1, 1], rounded symmetrically).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavtest {

// The 32 bytes of silence every stream starts with, in frames.
inline constexpr int kSilenceFrames = 8;

struct Frame {
    int16_t left, right;
    bool operator==(const Frame&) const = default;
};

inline std::vector<Frame> ReadWav(const std::string& path) {
    std::vector<Frame> frames;
    FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return frames;
    unsigned char h[44] = {};
    const bool whole = std::fread(h, 1, 44, f) == 44;
    EXPECT_TRUE(whole);
    auto u32 = [&](int at) {
        return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
               uint32_t(h[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(h[20], 1);  // PCM
    EXPECT_EQ(u32(24), 22050u);
    EXPECT_EQ(h[22], 2);   // channels
    EXPECT_EQ(h[34], 16);  // bits
    const uint32_t bytes = u32(40);
    EXPECT_EQ(u32(4), 36 + bytes);
    frames.resize(bytes / 4);
    EXPECT_EQ(std::fread(frames.data(), 4, frames.size(), f), frames.size());
    std::fclose(f);
    return frames;
}

inline int16_t SampleOf(double v) {
    if (std::isnan(v)) return 0;
    v = std::fmax(-1.0, std::fmin(1.0, v));
    return int16_t(std::lround(32767.0 * v));
}

// a sin(2 pi 440 t) at sample n.
inline double Tone(int64_t n, double amplitude = 1) {
    return amplitude * std::sin(2.0 * M_PI * 440.0 * (double(n) / 22050.0));
}

}  // namespace wavtest
