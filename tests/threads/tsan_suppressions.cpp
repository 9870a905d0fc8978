// ThreadSanitizer's suppressions for the threaded suites. The drawing libraries are not built
// with it: it sees their memory calls but not the atomic operations by which cairo hands its
// recycled contexts, patterns and paths from one thread to the next, and reports that hand-over
// as a race. Our code never gives one of their objects to two threads at once; their own
// locking is left to them.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcairo.so\n"
           "race:libpixman-1.so\n";
}
