/*
 * Starts with every pass on and clears those named in a comma-separated list, which may come from
 * the environment.
 */
#include "abi/encode_passes.h"

#include <cstdlib>

namespace tf::wire {

EncodePasses EncodePasses::all_but(std::string_view off) {
    EncodePasses passes;
    while (!off.empty()) {
        const size_t comma = off.find(',');
        const std::string_view name = off.substr(0, comma);
        // Without a further comma the rest becomes empty and the loop ends: "reuse,repeats" yields
        // "reuse", then "repeats".
        off = comma == std::string_view::npos ? std::string_view() : off.substr(comma + 1);
        if (name == "reuse") passes.reuse = false;
        if (name == "repeats") passes.repeats = false;
    }
    return passes;
}

const EncodePasses& passes_of_environment() {
    static const EncodePasses passes = [] {
        const char* off = std::getenv("TF_WIRE_PASSES_OFF");
        return EncodePasses::all_but(off ? off : "");
    }();
    return passes;
}

}  // namespace tf::wire
