/*
 * Runs a callable on a pthread with a chosen stack size and joins it before returning, which is
 * why the thread can take a plain pointer to the parameter.
 */
#include "tests/support/small_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

static void* runFunction(void* arg) {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

void OnSmallStack(std::function<void()> f, size_t stackBytes) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, runFunction, &f), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}
