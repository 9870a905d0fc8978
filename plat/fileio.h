// File functions of the platform layer: wide (UTF-16) paths converted strictly to UTF-8, opening
// by wide path with errno kept, exclusive temporary files beside a target, durable replace and
// removal. Every call that can fail leaves errno set as the C library left it, so callers map it
// themselves. A test hook can make the k-th call of an operation fail with a chosen errno, so that
// permission and disk-full paths are reached even when the tests run as root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// Paths are handled in buffers of this many UTF-16 units, terminator included.
inline constexpr size_t kPathUnits = 4096;

// Converts a NUL-terminated UTF-16 path to UTF-8. Returns false (errno EINVAL) for an empty path,
// a path of kPathUnits units or more, or a lone surrogate: such a path is refused, never cut.
bool WidePathToUtf8(const char16_t* path, std::string* out);
// Converts a UTF-8 path to UTF-16 into out (capacity units, terminator included). Returns false
// (errno EINVAL) when the bytes are not valid UTF-8 or the result does not fit.
bool Utf8PathToWide(const std::string& path, char16_t* out, size_t capacity);

// The operations the test hook can fail.
// Create is the exclusive create of a temporary file, Chmod the mode given to a written file.
enum class FileOp { Open, Write, Close, Fsync, Rename, Access, Create, Chmod, Count };

// Makes the k-th call (1-based, counted from now) of op fail with err; k 0 disarms it.
void FileFaultArm(FileOp op, int k, int err);
// Disarms every operation.
void FileFaultClear();

// fopen of a wide path. Null with errno set on failure (EINVAL for a path WidePathToUtf8 refuses,
// EISDIR for a folder).
FILE* FileOpen(const char16_t* path, const char* mode);

// Every reader of a path opens it here. The open does not wait (O_NONBLOCK: a named pipe without
// a writer, a device), the kind and size are taken from the open descriptor (fstat, links
// followed), and only a regular file of at most budget bytes is kept; the descriptor then reads
// blocking. Returns the descriptor (O_CLOEXEC) with the size in *size (may be null), or -1 with
// errno: EISDIR for a folder, ENXIO for any other kind that is no regular file, EFBIG for a file
// above budget, else the open's own.
int FileOpenRegularFd(const char* path, uint64_t budget, uint64_t* size);
// Every writer of a path the user named asks here before it creates or replaces anything. True
// when nothing is at path yet (also when its folder is missing: the writer's own create then says
// so) or when what is there, links followed, is a regular file. False with errno set
// when a write would open or replace something else in the file's stead: EISDIR for a folder,
// ENXIO for any other kind (a device, a named pipe, a socket), else the stat's own (a loop of
// links).
bool FileWriteTargetRegular(const char* path);
// The same for a wide path (EINVAL for a path WidePathToUtf8 refuses), as a buffered file for
// binary reading.
FILE* FileOpenRegular(const char16_t* path, uint64_t budget, uint64_t* size);
// Reads the first most bytes (fewer when the file is shorter) of a regular file of at most budget
// bytes (FileOpenRegularFd) into out. False with errno set when it cannot be opened or read.
bool FileReadRegular(const char* path, uint64_t budget, size_t most, std::vector<uint8_t>* out);
// fdopen of a descriptor (counted as an open); on failure the descriptor is closed.
FILE* FileOpenDescriptor(int fd, const char* mode);
// fwrite of count bytes; returns the bytes written, short with errno set on failure.
size_t FileWrite(const void* data, size_t count, FILE* file);
// fclose; 0, or -1 with errno set. The file is closed in every case.
int FileClose(FILE* file);
// fflush and fsync of an open file; 0 or -1 with errno.
int FileSync(FILE* file);
// access(path, mode) on a UTF-8 path; 0 or -1 with errno.
int FileAccess(const std::string& path, int mode);
// rename(from, to) on UTF-8 paths; 0 or -1 with errno.
int FileRename(const std::string& from, const std::string& to);
// fchmod of an open file; 0 or -1 with errno.
int FileChmod(FILE* file, unsigned mode);
// fsync of a folder; 0 or -1 with errno.
int FolderSync(const std::string& folder);
// Deletes a file (never a folder) by wide path; 0 or -1 with errno.
int FileRemove(const char16_t* path);

// Creates a new empty file in folder (UTF-8) named prefix plus six random characters, with
// O_CREAT | O_EXCL and the given mode (under the umask). Returns the open descriptor and the UTF-8
// path, or -1 with errno set.
int TempFileCreate(const std::string& folder, const std::string& prefix, unsigned mode,
                   std::string* path);

// The process's file mode creation mask, read once at start-up before any thread starts and never
// set afterwards (a set and restore would race with files other threads make meanwhile). Read
// from /proc/self/status; only where that is missing it is read by setting it and putting it back.
void UmaskInit();
// The mask UmaskInit read; before it ran, read then (without setting it where /proc answers).
unsigned UmaskGet();
// How many times this module has called umask(): the tests check that saves add none.
int UmaskCallCount();

// The path a target names after following symbolic links (the target itself when it is not a
// link, or when the link's end does not exist yet, its end as far as it resolves).
std::string PathResolveLinks(const std::string& path);

}  // namespace plat
