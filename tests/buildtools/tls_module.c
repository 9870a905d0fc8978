// A library the leak-check test loads at run time: each thread that asks gets a block of this
// library's thread-local storage, which the C library allocates on the thread's first use.
__thread void* dv_thread_slots[6];

void** dv_thread_block(void) {
    return dv_thread_slots;
}
