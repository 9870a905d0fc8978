// Fuzz target of the push JSON reader. Byte 0 chooses the depth (0, 1, 2, 3, 10, 127, 300 or
// none), byte 1 bit 0 allows comments and bit 1 takes floats as text; the rest is fed byte by
// byte. The callback checks that begin and end events pair up, that keys come only inside
// objects, in a key's place, and that every value has its text; when JsonDone gives 1, every
// container must be closed. A broken rule stops the process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docfile/json.h"
#include "fuzz/text_readers_fuzz.h"

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "json reader broke a rule: %s\n", rule);
    std::abort();
}

struct Checker {
    std::string open;  // '[' or '{' per open container, or 'k' after a key in an object
    bool floatsAsText = false;
    long events = 0;
};

// A value in an object must follow a key, which it then consumes.
void valueSeen(Checker* c) {
    if (c->open.empty()) broken("a value outside every container");
    if (c->open.back() == '{') broken("a value in an object without a key");
    if (c->open.back() == 'k') c->open.pop_back();
}

int callback(void* context, int type, const JsonValue* v) {
    auto* c = static_cast<Checker*>(context);
    ++c->events;
    switch (type) {
        case kJsonArrayBegin:
        case kJsonObjectBegin:
            if (!c->open.empty()) valueSeen(c);
            c->open += type == kJsonArrayBegin ? '[' : '{';
            if (v) broken("a begin event with a value");
            break;
        case kJsonArrayEnd:
            if (c->open.empty() || c->open.back() != '[') broken("an array end without its begin");
            c->open.pop_back();
            break;
        case kJsonObjectEnd:
            if (c->open.empty() || c->open.back() != '{') broken("an object end without its begin");
            c->open.pop_back();
            break;
        case kJsonKey:
            if (c->open.empty() || c->open.back() != '{')
                broken("a key outside an object's key place");
            if (!v || !v->text || v->text[v->length] != 0) broken("a key without its text");
            c->open += 'k';
            break;
        case kJsonString:
            if (!v || !v->text || v->text[v->length] != 0) broken("a string without its text");
            valueSeen(c);
            break;
        case kJsonFloat:
            if (!v) broken("a float without a value");
            if (c->floatsAsText && (!v->text || v->length == 0)) broken("a float without text");
            valueSeen(c);
            break;
        case kJsonInteger:
            if (!v) broken("an integer without a value");
            valueSeen(c);
            break;
        case kJsonNull:
        case kJsonTrue:
        case kJsonFalse:
            valueSeen(c);
            break;
        default:
            broken("an unknown event");
    }
    return 1;
}

}  // namespace

int FuzzJsonInput(const uint8_t* data, size_t size) {
    static const int depths[] = {0, 1, 2, 3, 10, 127, 300, -1};
    if (size < 2) return 0;
    Checker checker;
    JsonReaderConfig config;
    JsonConfigInit(&config);
    config.callback = callback;
    config.context = &checker;
    config.depth = depths[data[0] % 8];
    config.allowComments = data[1] & 1;
    config.floatsAsText = (data[1] >> 1) & 1;
    checker.floatsAsText = config.floatsAsText != 0;
    JsonReader* reader = JsonNew(&config);
    if (!reader) broken("no reader");
    bool ok = true;
    for (size_t i = 2; i < size && ok; ++i) ok = JsonFeedChar(reader, data[i]) == 1;
    if (!ok && JsonFeedChar(reader, '[') != 0) broken("a failed reader accepted more");
    if (JsonDone(reader)) {
        if (!ok) broken("done after a failure");
        if (!checker.open.empty()) broken("done with a container open");
        if (checker.events < 2) broken("done without a container");
    }
    JsonFree(reader);
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzJsonInput(data, size);
}
#endif
