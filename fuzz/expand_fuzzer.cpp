// libFuzzer target: each input is a macro call written as text (see
// engine/tests/bridge_check/macro_call.h), run through the C ABI and checked
// the way the compiler bridge reads the response. A failed check aborts, so
// libFuzzer saves the input and reports it.
//
// Besides libFuzzer's byte-level mutations, half of the mutations work on
// items: they insert an item or impl member written by the module generator
// (test-support/module-generator) where an item may stand, drop or repeat
// the text between two item boundaries, or start again from a generated
// call. Bytes alone rarely build a valid module with nesting, impl blocks
// and marks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_check/expansion_check.h"
#include "bridge_check/macro_call.h"
#include "module_generator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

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

namespace {

// Where an item may begin: after `{`, `;` or `}` outside literals and
// comments, as far as a rough scan tells. A wrong guess makes an input that
// does not parse, which is a test too.
std::vector<size_t> item_boundaries(std::string_view text) {
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '{' || c == ';' || c == '}') {
            at.push_back(i + 1);
        }
    }
    return at;
}

uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 31)) * 0x7FB5D329728EA185ull;
    return x ^ (x >> 27);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    uint64_t r = mix(seed + 1);
    if (r % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    r = mix(r);
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<size_t> at = item_boundaries(text);
    const uint64_t choice = r % 16;
    r = mix(r);
    if (choice == 0 || at.size() < 2) {
        text = tf::generator::generate_case(r).call;
    } else {
        const size_t i = r % (at.size() - 1);
        const size_t begin = at[i], end = at[i + 1];
        r = mix(r);
        if (choice < 9) {
            text.insert(begin, "\n" + tf::generator::generate_item(r, choice >= 7));
        } else if (choice < 13) {
            text.erase(begin, end - begin);
        } else {
            text.insert(end, text.substr(begin, end - begin));
        }
    }
    if (text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, text.data(), text.size());
    return text.size();
}
