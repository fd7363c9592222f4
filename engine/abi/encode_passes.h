// The optional passes of the response encoder (abi/encode_response.cpp).
// Each only makes the response cheaper for the bridge to build; with any of
// them off the bridge builds the same tokens with the same spans. Tests
// switch them to check exactly that; the compile-time benchmark times the
// crate with one off against the crate with all on.
#pragma once
#include <string_view>

namespace tf::wire {

struct EncodePasses {
    bool reuse = true;    // unchanged trees as Original, kept contents as Contents
    bool repeats = true;  // repeated output as Keep and Again

    // All on, less those named in `off`: a list of "reuse" and "repeats",
    // separated by commas (unknown names ignored).
    static EncodePasses all_but(std::string_view off);
};

// The passes the macro runs with: all, less those named in the environment
// variable TF_WIRE_PASSES_OFF, read once.
const EncodePasses& passes_of_environment();

}  // namespace tf::wire
