#include "abi/abi.h"

#include <cstdlib>
#include <cstring>

#include "abi/wire.h"
#include "dispatch/dispatch.h"
#include "entry/entry.h"

extern "C" int tf_abi_expand(uint32_t entry, const uint8_t* request, size_t request_size,
                             const tf_bridge* bridge, uint8_t** response, size_t* response_size) noexcept {
    using namespace tf::wire;
    *response = nullptr;
    *response_size = 0;
    EntryFunction function = nullptr;
    switch (entry) {
    case ENTRY_UNSAFE_TARGET_FEATURE:
        function = &tf::unsafe_target_feature;
        break;
    case ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE:
        function = &tf::unsafe_target_feature_specialize;
        break;
    case ENTRY_TARGET_FEATURE_DISPATCH:
        function = &tf::target_feature_dispatch;
        break;
    default:
        return ABI_UNKNOWN_ENTRY;
    }
    try {
        const std::vector<uint8_t> bytes = run(request, request_size, bridge, function);
        // malloc, so that the buffer does not depend on which operator new
        // the caller's side would pair with.
        auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (buffer == nullptr) return ABI_OUT_OF_MEMORY;
        std::memcpy(buffer, bytes.data(), bytes.size());
        *response = buffer;
        *response_size = bytes.size();
        return ABI_OK;
    } catch (...) {
        // Only allocation of the failure response itself can get here.
        return ABI_OUT_OF_MEMORY;
    }
}

extern "C" void tf_abi_free(uint8_t* response) noexcept { std::free(response); }
