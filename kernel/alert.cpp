#include "kernel/alert.h"

// INTERIM: shows nothing; the alert table, its strings and the message dialog service are missing.
int AlertShowError(int code, int quiet) {
    (void)code;
    (void)quiet;
    return 0;
}
