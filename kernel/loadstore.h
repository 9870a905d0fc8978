// Loads and stores of fixed-width values at any byte address. Arena blocks and undo payloads keep
// 16-bit fields and doubles at offsets that need not suit the type's alignment, so every such
// field is read and written through these helpers, never through a cast pointer.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t LoadU16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU16(void* p, uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline uint32_t LoadU32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU32(void* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline double LoadF64(const void* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreF64(void* p, double v) {
    std::memcpy(p, &v, sizeof v);
}
