// File functions of the platform layer over POSIX and the C library's buffered files.
#include "plat/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "plat/textconv.h"

namespace plat {

namespace {

// One slot per FileOp. The slot disarms itself: the call that brings countdown to 0 fails, and 0
// then lets later calls through.
struct Fault {
    int countdown;  // calls left until the failing one; 0 disarmed
    int err;        // errno of the failing call
};

Fault faults[int(FileOp::Count)];

// Counts a call of op; true (errno set) when this call is the one armed to fail.
bool faulted(FileOp op) {
    Fault& f = faults[int(op)];
    if (f.countdown == 0) return false;
    // Armed with 3, successive calls leave 2, 1 and 0, so the third one fails and the fourth
    // passes.
    if (--f.countdown != 0) return false;
    errno = f.err;
    return true;
}

}  // namespace

// k counts from the next call of op, so 1 fails that very call. Zero or a negative k disarms, and
// arming again replaces the earlier count.
void FileFaultArm(FileOp op, int k, int err) {
    faults[int(op)] = {k < 0 ? 0 : k, err};
}

void FileFaultClear() {
    for (Fault& f : faults) f = {0, 0};
}

// Null, empty, overlong or badly paired input gives false with EINVAL. The output may then hold
// the part converted so far, so use it only on true.
bool WidePathToUtf8(const char16_t* path, std::string* out) {
    out->clear();
    if (!path || !path[0]) {
        errno = EINVAL;
        return false;
    }
    for (size_t i = 0; path[i]; ++i) {
        if (i + 1 >= kPathUnits) {
            errno = EINVAL;
            return false;
        }
        uint32_t c = path[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Reading one unit ahead stays in bounds because path[i] is not the terminator. A high
            // surrogate at the very end sees the 0 and fails the range test.
            char16_t next = path[i + 1];
            if (c > 0xDBFF || next < 0xDC00 || next > 0xDFFF) {
                errno = EINVAL;
                return false;
            }
            // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F
            // 98 80. The extra step of i skips the low half, which would be refused if met alone.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// capacity counts UTF-16 units including the terminator. The size limit keeps the casts to int
// below from overflowing.
bool Utf8PathToWide(const std::string& path, char16_t* out, size_t capacity) {
    if (capacity == 0 || path.size() >= size_t(INT_MAX)) {
        errno = EINVAL;
        return false;
    }
    // An empty path succeeds here, unlike in WidePathToUtf8. It needs its own branch because
    // MultiByteToWideChar fails on a zero length.
    if (path.empty()) {
        out[0] = 0;
        return true;
    }
    // This first call only measures. As the length is given explicitly, n leaves out the
    // terminator: three units need a capacity of 4. Invalid UTF-8 yields 0 and is refused before
    // out is touched.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()),
                                nullptr, 0);
    if (n <= 0 || size_t(n) + 1 > capacity) {
        errno = EINVAL;
        return false;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), out, n);
    out[n] = 0;
    return true;
}

FILE* FileOpen(const char16_t* path, const char* mode) {
    std::string narrow;
    // Conversion comes before the fault count, so a bad path does not use up an armed Open
    // failure.
    if (!WidePathToUtf8(path, &narrow)) return nullptr;
    if (faulted(FileOp::Open)) return nullptr;
    FILE* file = std::fopen(narrow.c_str(), mode);
    struct stat st;
    // The C library opens a folder for reading; it is no file to read.
    if (file && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

// Returns a descriptor the caller must close, or -1 with errno set. size is zeroed first and
// filled only on success; a file of exactly budget bytes is accepted.
int FileOpenRegularFd(const char* path, uint64_t budget, uint64_t* size) {
    if (size) *size = 0;
    if (faulted(FileOp::Open)) return -1;
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then
        // checked on the descriptor, so the file examined is the one that will be read, even if
        // the path is replaced meanwhile.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    // The first failing test decides err. The last step clears O_NONBLOCK again, as it was wanted
    // only for the open.
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = ENXIO;
    else if (uint64_t(st.st_size) > budget)
        err = EFBIG;
    else if (const int flags = fcntl(fd, F_GETFL);
             flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        err = errno;
    if (err) {
        ::close(fd);
        errno = err;
        return -1;
    }
    if (size) *size = uint64_t(st.st_size);
    return fd;
}

// A missing target counts as acceptable, since nothing of the wrong kind is there. stat follows
// links, so a link is judged by what it points to.
bool FileWriteTargetRegular(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (S_ISREG(st.st_mode)) return true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return false;
}

FILE* FileOpenRegular(const char16_t* path, uint64_t budget, uint64_t* size) {
    std::string narrow;
    if (size) *size = 0;
    if (!WidePathToUtf8(path, &narrow)) return nullptr;
    const int fd = FileOpenRegularFd(narrow.c_str(), budget, size);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds, so on failure it is closed here,
    // with errno kept across the close.
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

// budget and most differ: a file over budget is refused, one over most is cut short. With 10
// bytes, budget 100 and most 4, the result is true and 4 bytes.
bool FileReadRegular(const char* path, uint64_t budget, size_t most, std::vector<uint8_t>* out) {
    out->clear();
    uint64_t size = 0;
    const int fd = FileOpenRegularFd(path, budget, &size);
    if (fd < 0) return false;
    out->resize(size_t(std::min<uint64_t>(size, most)));
    size_t have = 0;
    int err = 0;
    while (have < out->size()) {
        const ssize_t n = ::read(fd, out->data() + have, out->size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        // Zero means the file ended before the size fstat reported. That is no error; the resize
        // below drops the unread tail.
        if (n <= 0) break;
        have += size_t(n);
    }
    ::close(fd);
    out->resize(have);
    if (err) errno = err;
    return err == 0;
}

// Owns fd from the call on: a failure closes it too, so the caller must not close it again.
FILE* FileOpenDescriptor(int fd, const char* mode) {
    FILE* file = faulted(FileOp::Open) ? nullptr : fdopen(fd, mode);
    if (!file) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

size_t FileWrite(const void* data, size_t count, FILE* file) {
    // An empty write returns before the fault count and so never triggers an armed failure.
    if (count == 0) return 0;
    if (faulted(FileOp::Write)) return 0;
    return std::fwrite(data, 1, count, file);
}

int FileClose(FILE* file) {
    bool fail = faulted(FileOp::Close);
    int saved = errno;
    // The stream is closed even when a failure is simulated, so the caller must not touch it after
    // either result. errno is put back because fclose may change it.
    int rc = std::fclose(file);
    if (fail) {
        errno = saved;
        return -1;
    }
    return rc == 0 ? 0 : -1;
}

int FileSync(FILE* file) {
    // The flush must come first: fsync covers only what has left the C library's buffer.
    if (std::fflush(file) != 0) return -1;
    if (faulted(FileOp::Fsync)) return -1;
    return fsync(fileno(file)) == 0 ? 0 : -1;
}

int FileAccess(const std::string& path, int mode) {
    if (faulted(FileOp::Access)) return -1;
    return access(path.c_str(), mode) == 0 ? 0 : -1;
}

int FileRename(const std::string& from, const std::string& to) {
    if (faulted(FileOp::Rename)) return -1;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int FileChmod(FILE* file, unsigned mode) {
    if (faulted(FileOp::Chmod)) return -1;
    return fchmod(fileno(file), mode_t(mode)) == 0 ? 0 : -1;
}

namespace {

int umaskCalls = 0;
bool umaskKnown = false;
// Stays in use when UmaskGet runs without UmaskInit and the mask cannot be read from /proc.
unsigned umaskValue = 022;

// The "Umask:" line of /proc/self/status (octal); false where there is none.
bool umaskFromProc(unsigned* mask) {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Umask:", 6) != 0) continue;
        char* end = nullptr;
        // For "Umask:" followed by a tab and 0022, strtoul skips the tab and yields 022 octal, 18
        // decimal. If no digits follow, end stays at line + 6 and the line is rejected.
        const unsigned long value = std::strtoul(line + 6, &end, 8);
        found = end != line + 6 && value <= 0777;
        if (found) *mask = unsigned(value);
    }
    std::fclose(status);
    return found;
}

}  // namespace

void UmaskInit() {
    unsigned mask = 0;
    if (!umaskFromProc(&mask)) {
        // Only at start-up, before any other thread exists, may the mask be set and put back.
        ++umaskCalls;
        // umask can only report the old mask by setting a new one, so a second call restores it. A
        // file created in between would get its mode unmasked.
        mask = unsigned(umask(0));
        ++umaskCalls;
        umask(mode_t(mask));
    }
    umaskValue = mask & 0777;
    umaskKnown = true;
}

// Never calls umask itself, as other threads may be running by now. The value is marked known even
// when /proc fails, so the lookup happens once.
unsigned UmaskGet() {
    if (!umaskKnown) {
        unsigned mask = 0;
        if (umaskFromProc(&mask)) umaskValue = mask & 0777;
        umaskKnown = true;
    }
    return umaskValue;
}

int UmaskCallCount() {
    return umaskCalls;
}

// Syncing a folder makes its entries durable, such as a name just created or renamed; syncing the
// file alone need not.
int FolderSync(const std::string& folder) {
    if (faulted(FileOp::Fsync)) return -1;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = fsync(fd);
    int saved = errno;
    close(fd);
    errno = saved;
    return rc == 0 ? 0 : -1;
}

int FileRemove(const char16_t* path) {
    std::string narrow;
    if (!WidePathToUtf8(path, &narrow)) return -1;
    return unlink(narrow.c_str()) == 0 ? 0 : -1;
}

// On success the caller owns the open descriptor and *path names the file; on failure *path is
// left alone. The process umask still trims mode.
int TempFileCreate(const std::string& folder, const std::string& prefix, unsigned mode,
                   std::string* path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 random(device());
    // sizeof counts the terminating zero, so 63 - 2 = 61 is the index of the last character.
    std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder.empty() ? std::string() : folder + "/";
        name += prefix;
        for (int i = 0; i < 6; ++i) name.push_back(kChars[pick(random)]);
        if (faulted(FileOp::Create)) return -1;
        // O_EXCL: the name is ours alone from here on; nothing is deleted and made again.
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) {
            *path = name;
            return fd;
        }
        // Only a name already taken is worth another try; other errors end the loop with errno
        // intact.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

std::string PathResolveLinks(const std::string& path) {
    std::string current = path;
    // A chain of links is followed link by link, so a dangling end still names where to write.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        // A path that is missing or is not a link ends the chain and is the answer.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buffer[PATH_MAX];
        // readlink adds no terminator, so the string is built from n.
        ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) return current;
        std::string target(buffer, size_t(n));
        // A relative target counts from the link's own folder: /a/b/link pointing to ../c becomes
        // /a/b/../c. The dots are left for the system to resolve.
        if (target[0] != '/') {
            size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) +
                     target;
        }
        current = target;
    }
    // Reached after 40 links, as in a loop; the result is then itself possibly still a link.
    return current;
}

}  // namespace plat
