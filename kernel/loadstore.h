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

// Little-endian fields of stored records, byte by byte whatever the host's order.
inline uint64_t LoadLe(const void* p, int bytes) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (int k = 0; k < bytes; k++) v |= uint64_t(b[k]) << (8 * k);
    return v;
}

inline void StoreLe(void* p, uint64_t v, int bytes) {
    auto* b = static_cast<uint8_t*>(p);
    for (int k = 0; k < bytes; k++) b[k] = uint8_t(v >> (8 * k));
}

inline double LoadLeF64(const void* p) {
    const uint64_t bits = LoadLe(p, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void StoreLeF64(void* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreLe(p, bits, 8);
}
