// Fuzz target of the link services and the metafile picture size: an address through the path
// rules, the file-address reader and the link dispatcher, with a launcher that only records; or a
// metafile's bytes through the picture-size reader.
#include "fuzz/shell_input_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/linksvc.h"
#include "docfile/link.h"
#include "docfile/stream.h"
#include "draw/pixbuf.h"
#include "plat/emf.h"
#include "plat/image_codec.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "shell input fuzz: %s\n", what);
    std::abort();
}

int launched = 0;
int recordLaunch(const char* argument, const char16_t*) {
    if (!argument || !argument[0]) fail("an empty argument was launched");
    ++launched;
    return 0;
}
int noPath(DocRecord*, char16_t* out, int capacity) {
    if (capacity > 0) out[0] = 0;
    return 0;
}
int openNothing(const char*) {
    return 0;
}
int releaseStream(int16_t stream, const char16_t*) {
    StreamRelease(stream);
    return 0;
}

// A "/"-separated step of exactly "." or ".." in text.
bool hasDotStep(const std::string& text) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t next = text.find('/', at);
        if (next == std::string::npos) next = text.size();
        const std::string step = text.substr(at, next - at);
        if (step == "." || step == "..") return true;
        at = next + 1;
    }
    return false;
}

// A metafile's bytes: its picture size at several resolutions, with and without the reference
// size kept, is a usable pixel size or refused.
void fuzzMetafile(const uint8_t* data, size_t size) {
    // Exactly the input's bytes, so reading past them is caught.
    const std::vector<BYTE> bytes(data, data + size);
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    if (!metafile) return;
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(metafile, sizeof header, &header) > sizeof header)
        fail("a header longer than its record");
    for (const int32_t target : {1, 96, 2400}) {
        for (const int keep : {0, 1}) {
            int32_t width = -1, height = -1;
            if (!WinEmfPictureSize(metafile, &height, target, keep, &width)) continue;
            if (width < 1 || height < 1 || width > plat::kCodecMaxSide ||
                height > plat::kCodecMaxSide)
                fail("a picture size out of range");
        }
    }
    DeleteEnhMetaFile(metafile);
}

}  // namespace

int FuzzShellInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & kFuzzShellMetafile) {
        fuzzMetafile(data + 1, size - 1);
        return 0;
    }
    std::u16string url;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2)
            url.push_back(char16_t(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) url.push_back(char16_t(data[i]));
    }
    // The text ends at its first NUL, as a caller's would.
    url.resize(std::char_traits<char16_t>::length(url.c_str()));
    const size_t length = url.size();
    // Exactly the text's size plus its terminator, so reading past it is caught.
    std::vector<char16_t> buffer(url.begin(), url.end());
    buffer.push_back(0);
    const int code = UiCheckUrlPath(buffer.data());
    if (code != 0 && code != 403) fail("unknown path result");
    if (code == 0) {
        if (std::char_traits<char16_t>::length(buffer.data()) > length) fail("the path grew");
    }
    char path[512];
    if (UiUrlToPath(url.c_str(), path, sizeof path)) {
        const size_t n = std::strlen(path);
        if (n >= sizeof path) fail("the path overran its buffer");
        if (path[0] != '/') fail("a local path that is not absolute");
        if (hasDotStep(path)) fail("a local path with a dot step");
    }
    const ShellLaunchFn previous = ShellLauncherInstall(recordLaunch);
    static const LinkDocuments record = {noPath, openNothing, releaseStream, nullptr};
    const LinkDocuments* old = LinkDocumentsInstall(&record);
    // Documents and collections would be downloaded: only other kinds are dispatched.
    const int kind = LinkKindOf(url.c_str());
    if (kind != kLinkRemoteDoc && kind != kLinkRemoteRdb) {
        launched = 0;
        const int result = LinkDispatch(nullptr, url.c_str(), data[0] & 2 ? 1 : 0);
        if (result == 0 && launched != 1) fail("a link counted as opened launched nothing");
        if (result != 0 && launched != 0) fail("a refused link launched something");
    }
    LinkDocumentsInstall(old);
    ShellLauncherInstall(previous);
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzShellInput(data, size);
}
#endif
