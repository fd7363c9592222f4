// The request that the compiler bridge (src/bridge/marshal.rs) sends for a
// call, and what a response may refer back to.
#pragma once
#include <cstdint>
#include <vector>

#include "tokens/token_stream.h"

namespace tf::bridge_check {

struct BridgeRequest {
    std::vector<uint8_t> bytes;  // the request buffer for tf_abi_expand
    // The two streams as the engine decodes them: spans are span-table ids
    // (0 the call site, then each tree in preorder: a leaf's span, a group's
    // open, close and whole spans) and handles are preorder tree numbers.
    TokenStream args;
    TokenStream item;
    uint32_t span_count = 1;
    // The input tree with each handle: which stream, and where in it.
    struct Tree {
        bool in_item;
        uint32_t index;
    };
    std::vector<Tree> trees;

    const TokenStream& stream_of(const Tree& tree) const { return tree.in_item ? item : args; }
};

BridgeRequest build_request(const TokenStream& args, const TokenStream& item);

}  // namespace tf::bridge_check
