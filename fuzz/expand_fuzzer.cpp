// libFuzzer target: each input is a macro call written as text (see
// engine/tests/bridge_check/macro_call.h), run through the C ABI and checked
// the way the compiler bridge reads the response. A failed check aborts, so
// libFuzzer saves the input and reports it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_check/expansion_check.h"
#include "bridge_check/macro_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto call = tf::bridge_check::read_macro_call(text);
    if (!call) return -1;  // not a macro call: keep it out of the corpus
    const std::string finding = tf::bridge_check::check_expansion(*call);
    if (!finding.empty()) {
        std::fprintf(stderr, "expand_fuzzer: %.4000s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
