// A test that needs something from the machine (the rust-src package, a
// recent rustc, rustfmt, the repository's fixtures) skips where it is
// missing on a developer's machine, but fails under CI (CI set to anything
// but "", "0" or "false", as CI services and .ci/run do), so that a green CI
// run means every such test ran.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tf_test {

inline bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

}  // namespace tf_test

// `message` may be a `<<` chain. Returns from the test either way.
#define TF_SKIP_OUTSIDE_CI(message)                                                   \
    do {                                                                              \
        if (::tf_test::running_in_ci()) {                                             \
            GTEST_FAIL() << message << " (CI is set: a missing requirement fails)"; \
        } else {                                                                      \
            GTEST_SKIP() << message;                                                  \
        }                                                                             \
    } while (0)
