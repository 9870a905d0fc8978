// The desktop's opener as the layer offers it: a program started with one argument and no shell,
// its child watched on the main context from the moment it starts (a GLib child watch), so it is
// reaped as soon as it ends and its exit status reaches the caller; and the desktop's type
// database asked whether a file is a program. The window loop runs the main context; a process
// without one (the unit tests) dispatches it with ChildWatchDispatch.
#pragma once

namespace plat {

// Called on the main context when a started child has ended and been reaped: status is its exit
// code (0 ... 255), or -1 when a signal ended it.
using ChildEndedFn = void (*)(void* user, int status);

// Starts program, searched on PATH, with argument as its one item (no shell sees it), and watches
// the child: ended is called once with the child's status, user handed on. Returns 0 when the
// child started; else the errno of the failed start (ENOENT when no such program is on PATH), and
// ended is never called.
int SpawnWatched(const char* program, const char* argument, ChildEndedFn ended, void* user);

// Runs what the default main context has ready, without waiting: ended children are reaped and
// reported. For processes without a window loop.
void ChildWatchDispatch();

// How many started children have not been reported ended yet.
int ChildrenWatched();

// Whether the file is one a desktop opener could run rather than show: its name ends in
// ".desktop", ".jar" or ".jnlp", or the type database takes its name or its first bytes for a
// program, a script, a shared library, a launcher entry or a Java program. False for a file that
// cannot be read (the caller refuses those on its own).
bool FileIsProgram(const char* path);

}  // namespace plat
