/* CHECK(condition, format, ...): a failed condition is said on standard
 * error with its place and counted in g_failures, which each test defines;
 * the test goes on, and fails at its end when any did. */
#ifndef PELMOR_TESTS_LIB_CHECK_H
#define PELMOR_TESTS_LIB_CHECK_H

#include <stdio.h>

extern int g_failures;

#define CHECK(cond, ...)                                         \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                        \
            fputc('\n', stderr);                                 \
            ++g_failures;                                        \
        }                                                        \
    } while (0)

#endif
