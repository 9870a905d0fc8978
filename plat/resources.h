// Resource lookup over a table the program (or a test) registers: FindResourceW with a null module
// and RT_RCDATA, LoadResource, LockResource (read-only bytes) and SizeofResource. Names match
// ASCII case-insensitively; integer ids (MAKEINTRESOURCEW) match by value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/global_mem.h"

struct DvModule;
typedef DvModule* HMODULE;
struct DvResource;
typedef const DvResource* HRSRC;

// Integer resource ids travel in name pointers whose value is below 0x10000.
inline const char16_t* MAKEINTRESOURCEW(uint16_t id) {
    return reinterpret_cast<const char16_t*>(uintptr_t(id));
}
inline bool IS_INTRESOURCE(const char16_t* p) {
    return reinterpret_cast<uintptr_t>(p) < 0x10000;
}
#define RT_RCDATA MAKEINTRESOURCEW(10)

HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type);
HGLOBAL LoadResource(HMODULE module, HRSRC res);
const void* LockResource(HGLOBAL res);
DWORD SizeofResource(HMODULE module, HRSRC res);

namespace plat {

struct ResourceEntry {
    const char16_t* name;  // null when the entry is known by id only
    uint16_t id;           // used when name is null
    const uint8_t* data;   // bytes, kept alive by the registrant
    size_t size;
};

// Replaces the table of RT_RCDATA resources (count 0 clears it). The table must outlive its use.
void RegisterResources(const ResourceEntry* table, size_t count);

}  // namespace plat
