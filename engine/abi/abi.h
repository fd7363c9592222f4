// The C ABI that the Rust bridge calls. Nothing but these two functions
// crosses the language boundary, and no exception leaves them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Which entry a request is for.
enum : uint32_t { TF_ENTRY_UNSAFE_TARGET_FEATURE = 0, TF_ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE = 1 };

// Runs one macro call on a request buffer (see abi/wire.h). Returns 0 and
// sets *response / *response_size to a buffer that the caller releases with
// tf_abi_free; the response itself says whether the engine failed. Returns
// 1 when there was not even memory for a failure response, and 2 for an
// unknown entry; then *response is null.
int tf_abi_expand(uint32_t entry, const uint8_t* request, size_t request_size, uint8_t** response,
                  size_t* response_size) noexcept;

void tf_abi_free(uint8_t* response) noexcept;
}
