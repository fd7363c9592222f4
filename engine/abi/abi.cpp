#include "abi/abi.h"

#include <new>

#include "abi/macros.h"
#include "abi/wire.h"

extern "C" int tf_abi_expand(uint32_t entry, const uint8_t* request, size_t request_size,
                             const tf_bridge* bridge, uint8_t** response, size_t* response_size) noexcept {
    using namespace tf::wire;
    *response = nullptr;
    *response_size = 0;
    const tf::MacroEntry* macro = tf::macro_with_code(entry);
    if (!macro) return ABI_UNKNOWN_ENTRY;
    try {
        ResponseBytes bytes = run(request, request_size, bridge, macro->function);
        *response_size = bytes.size();
        *response = bytes.release();
        return ABI_OK;
    } catch (...) {
        // Only allocation of the failure response itself can get here.
        return ABI_OUT_OF_MEMORY;
    }
}

// The engine allocated it, so the engine frees it, with the operator delete
// that pairs with its operator new.
extern "C" void tf_abi_free(uint8_t* response) noexcept { ::operator delete(response); }
