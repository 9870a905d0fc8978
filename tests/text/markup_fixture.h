// Shared helpers of the markup reader and writer tests: reading UTF-16 or byte markup into a
// dump, writing a tree to a string, and a recording argument callback.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scene_objects.h"
#include "text/mfsmarkup.h"

// The argument callback of the tests. For an argument text A it makes a text run "A" under the
// parent, except: "none" makes nothing, "three" three runs, "two" two runs, "err" returns 7.
// Every argument text is recorded (bytes widened one unit each).
int MarkupTestArgument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context);
std::vector<std::u16string>& MarkupTestArguments();
// Font callback: value + 10.
int MarkupTestFont(int value, void* context);

// A parse context in an encoding, with or without the callbacks.
MfsParseContext MarkupContext(int encoding, bool callbacks, uint16_t flags = 0);

struct MarkupRead {
    int rc;
    std::string dump;  // "null" when nothing came back
    int lossy;
};
// Reads UTF-16 markup (context null when ctx is null) and frees the tree.
MarkupRead ReadW(const std::u16string& markup, MfsParseContext* ctx = nullptr);
// Reads bytes in ctx's encoding and frees the tree.
MarkupRead ReadA(const std::string& markup, MfsParseContext* ctx);

// Writes a tree as UTF-16 markup (ctx may be null).
std::u16string WriteW(MfsNode* root, MfsWriteContext* ctx = nullptr);
// Writes a tree as bytes (markup in ctx's encoding, or plain text under kMfsWritePlain).
std::string WriteA(MfsNode* root, MfsWriteContext* ctx);
// UTF-16 from ASCII or UTF-8 literal text.
std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& text);

struct GObj;
// The object with a label the user typed (the test fails when it cannot be set); obj may be null.
GObj* Named(GObj* obj, const char16_t* name);
// A text object's tree written plain, the shown alternative of every choice; "null" without a tree.
std::string PlainTextOf(GObj* obj);
