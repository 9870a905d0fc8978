// Resource lookup over the registered table.
#include "plat/resources.h"

#include <vector>

// Pairs each row of the registered table with a memory block made when it is registered.
// FindResourceW hands out a record's address, and LoadResource and SizeofResource read through it,
// so a handle holds only until the next RegisterResources, which drops the blocks and refills the
// vector.
struct DvResource {
    const plat::ResourceEntry* entry;
    HGLOBAL block;  // read-only block handed out by LoadResource
};

static std::vector<DvResource> gResources;

static void Clear() {
    for (DvResource& r : gResources) plat::GlobalDropResource(r.block);
    gResources.clear();
}

void plat::RegisterResources(const ResourceEntry* table, size_t count) {
    Clear();
    for (size_t i = 0; i < count; i++)
        gResources.push_back({&table[i], GlobalForResource(table[i].data, table[i].size)});
}

static char16_t Fold(char16_t c) {
    return (c >= u'a' && c <= u'z') ? c - 32 : c;
}

static bool NameMatch(const char16_t* a, const char16_t* b) {
    for (; *a && *b; a++, b++)
        if (Fold(*a) != Fold(*b)) return false;
    // True only when both names ended together, so "AB" does not match "ABC".
    return *a == *b;
}

HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type) {
    if (module || type != RT_RCDATA || !name) return nullptr;
    for (const DvResource& r : gResources) {
        const plat::ResourceEntry* e = r.entry;
        // An integer id must be told apart first, since such a name is a number and cannot be read
        // as a string.
        if (IS_INTRESOURCE(name) ? (!e->name && e->id == reinterpret_cast<uintptr_t>(name))
                                 : (e->name && NameMatch(e->name, name)))
            return &r;
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC res) {
    if (module || !res) return nullptr;
    return res->block;
}

const void* LockResource(HGLOBAL res) {
    return GlobalLock(res);
}

DWORD SizeofResource(HMODULE module, HRSRC res) {
    if (module || !res) return 0;
    return (DWORD)res->entry->size;
}
