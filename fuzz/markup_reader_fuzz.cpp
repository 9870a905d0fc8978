// Fuzz target of the markup reader. The first two bytes choose how the rest is read:
//   byte 0, bits 0-1: 0 UTF-16, 1 bytes in text encoding 3, 2 bytes in encoding 9, 3 the
//                     Windows-1252 sentinel (no callbacks)
//           bit 2:    argument and font callbacks (the argument callback reads an argument that
//                     starts with "<" as markup, continuing the nesting count)
//           bits 3-4: parse flags
//           bit 5:    paste mode (below)
//   byte 1: 0 for no allocation failure, else the kernel allocator fails from request n - 1 on.
// Paste mode pastes the rest into an editor of a small text instead: bit 6 of byte 0 chooses plain
// UTF-16 text over markup bytes (read as UTF-8, then in the default encoding), bit 7 a column
// root; byte 1 gives the selection (start in bits 0-2, length in bits 3-4). A paste filter that
// checks the parsed tree is installed; afterwards the selection lies inside the text and the
// tree writes markup that reads back.
// A read that succeeds is written with several writer flag sets; each written length must equal
// the counted one, the plain markup must read back and write again identically, and the plain
// text is written too. Everything is freed; the sanitizers report the rest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// A raw allocator that fails from a request on.
struct Failing {
    long requests = 0;
    long failFrom = -1;
    bool refuse() { return failFrom >= 0 && requests++ >= failFrom; }
};
Failing failing;

void* allocate(void*, size_t size) {
    return failing.refuse() ? nullptr : std::malloc(size);
}
void* reallocate(void*, void* block, size_t size) {
    return failing.refuse() ? nullptr : std::realloc(block, size);
}
void release(void*, void* block) {
    std::free(block);
}

[[noreturn]] void fail(const char* what) {
    (void)what;
    __builtin_trap();
}

int argument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
             MfsParseContext* ctx) {
    *out = nullptr;
    const size_t unit = ctx->encoding == kEncodingUtf16 ? 2 : 1;
    uint32_t first = 0;
    if (length > 0) {
        first = unit == 2 ? static_cast<const char16_t*>(text)[0]
                          : static_cast<const unsigned char*>(text)[0];
    }
    if (first == '<') {
        MfsParseState st;
        MfsParseStateInit(&st, ctx, text, size_t(length));
        return MfsParseElement(&st, out, parent);
    }
    if (first == '!') return 5;  // an error code of the caller's own
    if (first == '-') return 0;  // makes nothing
    if (unit == 2) {
        *out = MfsNewTextNodeW(parent, static_cast<const char16_t*>(text), length);
    } else {
        *out = MfsNewTextFromBytes(parent, static_cast<const char*>(text), length, ctx->encoding);
    }
    return *out ? 0 : 2;
}

int font(int value, void*) {
    return value ^ 1;
}

// Writes root with the context; checks that the written length is the counted one.
std::vector<uint8_t> write(MfsNode* root, MfsWriteContext* wc) {
    size_t n = MfsWriteTemplate(root, nullptr, 0, wc);
    const size_t unit = (wc->flags & kMfsWritePlain) || wc->encoding != kEncodingUtf16 ? 1 : 2;
    std::vector<uint8_t> out(n * unit + 1);
    if (MfsWriteTemplate(root, out.data(), n, wc) != n) fail("written length differs");
    // A capacity one short writes no more and still returns the full length.
    if (n > 0) {
        std::vector<uint8_t> shorter((n - 1) * unit + 1, 0xA5);
        if (MfsWriteTemplate(root, shorter.data(), n - 1, wc) != n) fail("short length");
        if (shorter.back() != 0xA5) fail("wrote past the capacity");
    }
    out.resize(n * unit);
    return out;
}

int pasteFilter(MfsEditor*, MfsNode* parsed) {
    if (!parsed) fail("the filter was offered no tree");
    MfsRecountTree(parsed);
    return 1;
}

// The markup of a tree in UTF-16 reads back.
void checkReadsBack(MfsNode* tree) {
    MfsWriteContext wc{};
    wc.encoding = kEncodingUtf16;
    const std::vector<uint8_t> markup = write(tree, &wc);
    MfsNode* again = nullptr;
    if (MfsParseTemplate(nullptr, &again, markup.data(), markup.size() / 2) >= 2 || !again)
        fail("the pasted text does not read back");
    MfsTreeFree(again);
}

void pasteInput(uint8_t mode, uint8_t selection, const uint8_t* data, size_t size) {
    const bool plain = mode & 0x40;
    const char16_t* start =
        (mode & 0x80) ? u"<VL<T'ab'><H<T'c'><SW2<T'de'>>>>" : u"<H<T'ab'><SW2<T'cd'>><T'e'>>";
    MfsNode* tree = nullptr;
    if (MfsParseTemplateZ(nullptr, &tree, start) != 0 || !tree) fail("the start text");
    MfsRenderContext rc{};
    rc.style.size = 16;
    rc.opacity = 1.0f;
    const Rect16 frame = {10, 20, 10, 20};
    MfsEditor* e = MfsEditorNew(tree, &rc, &frame);
    if (!e) fail("no editor");
    e->onPasteFilter = pasteFilter;
    MfsRecountTree(e->tree);
    const int count = e->tree->caretCount;
    const int from = std::min(selection & 7, count);
    MfsEditorSetSel(from, std::min(from + ((selection >> 3) & 3), count), e);
    if (plain) {
        std::vector<char16_t> text(size / 2);
        if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
        MfsEditorInsertTemplate(text.data(), e, int(text.size()), 0);
    } else {
        std::vector<uint8_t> bytes(data, data + size);
        MfsEditorInsertTemplate(bytes.data(), e, int(bytes.size()), 1);
    }
    MfsRecountTree(e->tree);
    if (e->selStart < 0 || e->selStart > e->selEnd || e->selEnd > e->tree->caretCount)
        fail("the selection left the text");
    checkReadsBack(e->tree);
    MfsTreeFree(MfsEditorFreeBody(e, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (data[0] & 0x20) {
        pasteInput(data[0], data[1], data + 2, size - 2);
        return 0;
    }
    const int mode = data[0] & 3;
    const bool callbacks = (data[0] & 4) && mode != 3;
    const uint16_t parseFlags = uint16_t((data[0] >> 3) & 3);
    const long failFrom = data[1] ? long(data[1]) - 1 : -1;
    data += 2;
    size -= 2;

    MfsParseContext ctx{};
    ctx.encoding = mode == 0 ? kEncodingUtf16 : mode == 1 ? kEncodingFallback : kEncodingUtf8;
    ctx.flags = parseFlags;
    if (callbacks) {
        ctx.argument = argument;
        ctx.font = font;
    }
    MfsParseContext* context = mode == 3 ? kMfsParseBytes1252 : &ctx;
    const int encoding = mode == 3 ? kEncodingFallback : ctx.encoding;

    // The input in a block of exactly its own size, so a read past it is reported.
    const size_t units = mode == 0 ? size / 2 : size;
    std::vector<uint8_t> input(data, data + (mode == 0 ? units * 2 : units));

    KernelRawAllocator fake{allocate, reallocate, release, nullptr};
    KernelRawAllocator previous = KernelSetRawAllocator(&fake);
    failing = Failing{};
    failing.failFrom = failFrom;
    MfsNode* root = reinterpret_cast<MfsNode*>(uintptr_t(1));
    int rc = MfsParseTemplate(context, &root, input.data(), units);
    failing.failFrom = -1;
    if (rc >= 2) {
        if (root) fail("a failed read returned a tree");
    } else if (!root) {
        fail("a read without a tree");
    }
    if (rc >= 2 || !root) {
        KernelSetRawAllocator(&previous);
        return 0;
    }

    const uint16_t flagSets[] = {0,
                                 kMfsWriteQuote,
                                 kMfsWriteSkipStyle,
                                 kMfsWriteColumnAsRow,
                                 kMfsWriteChoicesResolved,
                                 kMfsWriteQuote | kMfsWriteSkipStyle | kMfsWriteChoicesResolved,
                                 kMfsWritePlain,
                                 kMfsWritePlain | kMfsWriteSymbolWords | kMfsWriteAsciiMinus};
    for (uint16_t flags : flagSets) {
        MfsWriteContext wc{};
        wc.flags = flags;
        wc.encoding = encoding;
        std::vector<uint8_t> first = write(root, &wc);
        if (flags != 0 && flags != kMfsWriteQuote) continue;
        // The markup reads back, without callbacks, and writes again identically.
        MfsParseContext again{};
        again.encoding = encoding;
        again.flags = kMfsKeepWrapWidth;
        MfsNode* second = nullptr;
        const size_t n = encoding == kEncodingUtf16 ? first.size() / 2 : first.size();
        if (MfsParseTemplate(&again, &second, first.data(), n) >= 2 || !second) {
            fail("written markup does not read back");
        }
        wc.flags = flags;
        if (write(second, &wc) != first) fail("second write differs");
        MfsTreeFree(second);
    }
    MfsNode* copy = MfsCopyTree(root);
    if (!copy) fail("copy failed");
    MfsRecountTree(copy);
    MfsTreeFree(copy);
    MfsTreeFree(root);
    KernelSetRawAllocator(&previous);
    return 0;
}
