// Platform file functions of the stream layer: the mapping of the C library's error numbers to the
// kernel's file result codes, the length of an open file, a temporary file beside a target, and
// the replace that puts a freshly written file in the target's place. The replace is one rename
// over the target, so the target is never absent, not even after a crash halfway.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Kernel file result codes produced by the file and stream functions.
inline constexpr int kFileShortChunk = 3;     // chunk shorter than the reader's buffer
inline constexpr int kFileLongChunk = 4;      // chunk longer than the reader's buffer
inline constexpr int kFileAccessDenied = 22;  // refused permission, no regular file, too large
inline constexpr int kFileNotFound = 24;      //
inline constexpr int kFileEndOfData = 25;     // short read, position beyond the size
inline constexpr int kFileBadHandle = 26;     //
inline constexpr int kFileDiskFull = 27;      //
inline constexpr int kFileTooManyOpen = 28;   //
inline constexpr int kFileExists = 29;        //
inline constexpr int kFileInvalid = 30;       // reported as 32 by operations that take a name
inline constexpr int kFileOtherError = 31;    // any other error number; sizes past 4 GiB
inline constexpr int kFileBadName = 32;       //
inline constexpr int kFileNotAFile = 34;      // StreamCloseFile on another kind of stream
inline constexpr int kFileBufferFull = 35;    // caller buffer full
inline constexpr int kFileDestTooSmall = 36;  // StreamReadAllInto
inline constexpr int kFileBadRecord = 39;     // malformed record
inline constexpr int kFileOutOfMemory = 100;  // allocation failed, or no free handle
inline constexpr int kFileUnknownKind = 101;  // write to an unknown stream kind; bitmap record

// The kernel file code of an error number: ENOENT, ENOTDIR 24; EBADF 26; EACCES, EPERM, EROFS,
// EISDIR, ETXTBSY, ENXIO, ENODEV, EFBIG 22 (also a path that is no regular file, or a file above
// the reader's budget, plat::FileOpenRegularFd); EEXIST 29; EINVAL, ENAMETOOLONG 30; EMFILE, ENFILE
// 28; ENOSPC, EDQUOT 27; anything else 31 (also 0, which no failing call leaves).
int ErrnoToFileError(int err = errno);
// The same for operations that take a file name: 30 becomes 32.
int ErrnoToFileNameError(int err = errno);
// After a short read or write on file: 25 at the end of the file, else the mapped error.
int ErrnoToFileErrorAtEnd(FILE* file, int err = errno);
// 0 for no error, else the mapped error.
int ErrnoToFileErrorOrZero(int err = errno);

// The length of an open file: notes the position, seeks to the end, reads the position and seeks
// back. 0, or the mapped error; 31 for a length above 0xFFFFFFFF (*size is then 0).
int FileGetSize(FILE* file, uint32_t* size);

// Reserves a temporary file beside target (a NUL-terminated UTF-16 path; a symbolic link is
// followed first, so the file lands beside the link's end): a new empty file named "." + the
// target's name + ".tmp" + kTempRandomChars random letters and digits (".doc.dvn.tmpA1b2C3"),
// made with O_CREAT | O_EXCL with the existing target's permission bits, or 0600 when there is
// none, so that it is never readable by others while written. Its UTF-16 path goes to tempPath (a
// buffer of plat::kPathUnits units). The file stays, reserving the name; the caller removes it
// when it gives up. Returns 0; 22, with nothing made, when the target (its link's end) is there
// but is no regular file (plat::FileWriteTargetRegular: a device, a named pipe, a folder); 22 when
// the target exists without write access or the folder refuses the file (EACCES, EPERM, EROFS);
// another failure of the create gives its mapped code (27 no space or quota, 28 too many open
// files, 31 other); 32 for a path that cannot be converted or does not fit. tempPath is empty on
// failure.
int MakeTempFileNameBeside(const char16_t* target, char16_t* tempPath);
// The same keeping the new file open: *fd receives its descriptor (-1 on failure).
int MakeTempFileBeside(const char16_t* target, char16_t* tempPath, int* fd);

// Random characters at the end of a temporary file's name.
inline constexpr size_t kTempRandomChars = 6;

// Removes the temporary files of earlier saves of target left beside it (a crash mid-write): this
// user's regular files named as MakeTempFileNameBeside names them. Returns how many went.
int TempFileLeftoversRemove(const char16_t* target);

// Puts the file at newPath in the place of target. An existing target's permission bits (and its
// owner, as far as allowed) go to the new file; onto a missing target it gets 0666 under the
// umask read at start-up (plat::UmaskGet), as a plain create would. After the replace the target's
// leftovers go (TempFileLeftoversRemove).
// Linux keeps no creation time that could be carried over. The new file is flushed to disk,
// renamed over the target (its link's end when the target is a symbolic link, so the link
// survives) and the folder flushed. Returns 0; on failure, with nothing renamed, the mapped code
// of the failing step's errno (22 refused permission, 27 no space or quota, 28 too many open
// files, 31 other, as a failed flush or a rename across devices); 22 when the target is there but
// is no regular file (plat::FileWriteTargetRegular), which is never replaced; 32 for a path that
// cannot be converted. newPath stays on failure: the caller removes it.
int FileReplaceKeepTimes(const char16_t* target, const char16_t* newPath);
