// A folder walk, one directory entry per step, for scanning a folder tree in idle time. Symbolic
// links are followed; a folder whose canonical path is already open on the walk's stack is not
// entered again, so link loops end; the walk goes at most the maximum depth below its root. A
// folder that cannot be read is left without entries. The walker reads no file content: each
// file is handed to the caller's callback.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

// The per-file callback: (the file's path, its entry name, user data); false closes the folder
// being read.
using FolderWalkFileFn = bool (*)(const std::filesystem::path& path,
                                  const std::filesystem::path& name, void* user);

struct FolderWalkLevel {
    std::filesystem::path folder;  // canonical
    std::filesystem::directory_iterator entries;
    bool started = false;
};

// The caller owns the walker; FolderWalkFree (or a finished walk) closes everything it holds.
struct FolderWalker {
    int maxDepth = 0;
    void* user = nullptr;
    FolderWalkFileFn fileFn = nullptr;
    std::vector<FolderWalkLevel> levels;  // the open folders, the root first
};

// Prepares an empty walk of at most maxDepth levels below the root.
bool FolderWalkInit(FolderWalker* walker, int maxDepth, void* user, FolderWalkFileFn fileFn);
// Opens the root folder (through links); nothing when it does not resolve to a folder.
void FolderWalkAddRoot(FolderWalker* walker, const std::filesystem::path& folder);
// Opens a folder on top of the stack: false when the stack is full or the folder is open already.
bool FolderWalkPush(FolderWalker* walker, const std::filesystem::path& folder);
// Takes one directory entry: true while there is more to do; false once the walk is complete
// (the walker is then freed).
bool FolderWalkStep(FolderWalker* walker);
// Closes every open folder.
void FolderWalkFree(FolderWalker* walker);
