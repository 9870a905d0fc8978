// Shared helpers of the markup reader and writer tests; see markup_fixture.h.
#include "tests/text/markup_fixture.h"

#include <gtest/gtest.h>

#include "geometry/textobj.h"
#include "kernel/codepage.h"
#include "tests/support/mfs_check.h"
#include "tests/support/scene_objects.h"
#include "text/label.h"

// Runs the markup parser and writer for tests and turns their results into plain values that can
// be compared. The read helpers pass the parser's result to finish, which dumps, checks and frees
// the tree, so a caller gets strings and codes but no nodes to own. The write helpers leave the
// tree with the caller. The argument list is one static vector that grows across reads and is not
// cleared here, so a test that compares it has to empty it first.
std::vector<std::u16string>& MarkupTestArguments() {
    static std::vector<std::u16string> seen;
    return seen;
}

int MarkupTestArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context) {
    std::u16string arg;
    for (int32_t i = 0; i < length; ++i) {
        arg += context->encoding == kEncodingUtf16
                   ? static_cast<const char16_t*>(text)[i]
                   : char16_t(static_cast<const unsigned char*>(text)[i]);
    }
    // Recorded before the special words are tested, so "err" and "none" show up in the list too.
    MarkupTestArguments().push_back(arg);
    *out = nullptr;
    if (arg == u"err") return 7;
    if (arg == u"none") return 0;
    // The argument "two" gives two sibling runs that both read "two", and out ends up at the last
    // one.
    int runs = arg == u"three" ? 3 : arg == u"two" ? 2 : 1;
    for (int i = 0; i < runs; ++i) {
        MfsNode* n = MfsNewTextNodeW(parent, arg.data(), int32_t(arg.size()));
        if (!n) return 2;
        *out = n;
    }
    return 0;
}

int MarkupTestFont(int value, void*) {
    return value + 10;
}

MfsParseContext MarkupContext(int encoding, bool callbacks, uint16_t flags) {
    MfsParseContext ctx{};
    ctx.encoding = encoding;
    ctx.flags = flags;
    if (callbacks) {
        ctx.argument = MarkupTestArgument;
        ctx.font = MarkupTestFont;
    }
    return ctx;
}

namespace {

// The dump has to be taken before the tree is freed. Codes 0 and 1 may come with a tree, while 2
// and above must leave root null.
MarkupRead finish(int rc, MfsNode* root, int lossy) {
    MarkupRead r{rc, MfsDumpTree(root), lossy};
    if (root) {
        EXPECT_EQ(MfsCheckTree(root), "") << r.dump;
        EXPECT_LT(rc, 2) << "a failed read returned a tree";
    }
    MfsTreeFree(root);
    return r;
}

}  // namespace

MarkupRead ReadW(const std::u16string& markup, MfsParseContext* ctx) {
    // Starts as a bogus non-null pointer, so the parser must store to root even when it fails;
    // otherwise finish would walk address 1.
    MfsNode* root = reinterpret_cast<MfsNode*>(uintptr_t(1));
    if (ctx) ctx->lossy = 0;
    int rc = MfsParseTemplate(ctx, &root, markup.data(), markup.size());
    return finish(rc, root, ctx ? ctx->lossy : 0);
}

MarkupRead ReadA(const std::string& markup, MfsParseContext* ctx) {
    MfsNode* root = reinterpret_cast<MfsNode*>(uintptr_t(1));
    // kMfsParseBytes1252 is only compared as a pointer here, so its lossy field is neither reset
    // nor read, and 0 is reported.
    if (ctx && ctx != kMfsParseBytes1252) ctx->lossy = 0;
    int rc = MfsParseTemplate(ctx, &root, markup.data(), markup.size());
    return finish(rc, root, ctx && ctx != kMfsParseBytes1252 ? ctx->lossy : 0);
}

std::u16string WriteW(MfsNode* root, MfsWriteContext* ctx) {
    // The first pass, without a buffer, only measures; the second must return the same count.
    size_t n = MfsWriteTemplate(root, nullptr, 0, ctx);
    std::u16string out(n, u'\0');
    EXPECT_EQ(MfsWriteTemplate(root, out.data(), n, ctx), n);
    return out;
}

std::string WriteA(MfsNode* root, MfsWriteContext* ctx) {
    size_t n = MfsWriteTemplate(root, nullptr, 0, ctx);
    std::string out(n, '\0');
    EXPECT_EQ(MfsWriteTemplate(root, out.data(), n, ctx), n);
    return out;
}

std::u16string U16(const std::string& utf8) {
    // UTF-8 never needs more UTF-16 units than it has bytes: a two-byte character gets a buffer of
    // 3 and is cut to 1.
    std::u16string out(utf8.size() + 1, u'\0');
    char16_t* dst = out.data();
    int n = CodePageToWide(kEncodingUtf8, int(out.size()), utf8.data(), int(utf8.size()), &dst,
                           nullptr);
    out.resize(size_t(n));
    return out;
}

std::string U8(const std::u16string& text) {
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units.
    std::string out(text.size() * 3 + 1, '\0');
    char* dst = out.data();
    int n = CodePageFromWide(kEncodingUtf8, int(out.size()), text.data(), int(text.size()), &dst,
                             nullptr);
    out.resize(size_t(n));
    return out;
}

GObj* Named(GObj* obj, const char16_t* name) {
    EXPECT_NE(obj, nullptr);
    if (obj) {
        EXPECT_EQ(LabelSetTextUser(obj, name, 0), 0);
    }
    return obj;
}

std::string PlainTextOf(GObj* obj) {
    auto* text = reinterpret_cast<TextObject*>(obj);
    if (!text || !text->tree) return "null";
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain | kMfsWriteChoicesResolved;
    ctx.encoding = 8;
    return WriteA(text->tree, &ctx);
}
