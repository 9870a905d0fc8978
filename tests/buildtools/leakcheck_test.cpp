// The leak check that ends every test process, on threads holding thread-local blocks of a
// library loaded at run time: Mesa's driver and the toolkit's modules give the window suites such
// threads. The sanitizer runtime's own reading of those blocks crashed the checker, which failed
// suites whose tests had all passed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
using ThreadBlock = void** (*)();

struct Workers {
    ThreadBlock block = nullptr;
    pthread_barrier_t ready;
    pthread_barrier_t done;
};

// Keeps a heap object in the loaded library's block of this thread only, then waits for the check.
void* KeepInThreadBlock(void* arg) {
    auto* workers = static_cast<Workers*>(arg);
    void** slots = workers->block();
    slots[3] = new char[40];
    pthread_barrier_wait(&workers->ready);
    pthread_barrier_wait(&workers->done);
    delete[] static_cast<char*>(slots[3]);
    slots[3] = nullptr;
    return nullptr;
}

void* volatile lostSink = nullptr;

// Allocates an object and forgets it on a thread that then ends, whose stack is no longer scanned.
void* LoseOne(void*) {
    lostSink = new char[24];
    lostSink = nullptr;
    return nullptr;
}

// Runs in a fresh process of this executable: 0 when a check with the threads alive completes and
// finds nothing, and a second one after a real loss finds it.
int CheckWithThreadBlocksAlive() {
    void* library = dlopen(DV_TLS_MODULE_PATH, RTLD_NOW);
    if (!library) return 20;
    Workers workers;
    workers.block = reinterpret_cast<ThreadBlock>(dlsym(library, "dv_thread_block"));
    if (!workers.block) return 21;
    constexpr unsigned kThreads = 8;
    pthread_barrier_init(&workers.ready, nullptr, kThreads + 1);
    pthread_barrier_init(&workers.done, nullptr, kThreads + 1);
    std::vector<pthread_t> threads(kThreads);
    for (pthread_t& thread : threads) pthread_create(&thread, nullptr, KeepInThreadBlock, &workers);
    pthread_barrier_wait(&workers.ready);
    const int kept = __lsan_do_recoverable_leak_check();
    pthread_t loser;
    pthread_create(&loser, nullptr, LoseOne, nullptr);
    pthread_join(loser, nullptr);
    const int lost = __lsan_do_recoverable_leak_check();
    pthread_barrier_wait(&workers.done);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return kept == 0 && lost == 1 ? 0 : 10 + 2 * kept + lost;
}
#endif

// Eight threads keep an object each in the loaded library's block: the check completes (with the
// runtime's reading on, it ends the process with "LeakSanitizer has encountered a fatal error"),
// reports none of those objects, and still finds an object lost afterwards.
TEST(LeakCheck, ThreadsWithBlocksOfALoadedLibraryAreCheckedAndTheirObjectsAreNotLeaks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _exit: the check at the process's end would report the object lost on purpose.
    EXPECT_EXIT(_exit(CheckWithThreadBlocksAlive()), testing::ExitedWithCode(0), "");
#else
    GTEST_SKIP() << "built without the address sanitizer";
#endif
}

}  // namespace
