// The C ABI that the Rust bridge calls. Nothing but these functions and the
// callbacks of `tf_bridge` crosses the language boundary, and no exception
// crosses it. The entry numbers are the macros' codes in abi/macro_table.h,
// the return codes are in abi/wire_table.h.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The bridge's side of one call: the engine asks through these for what the
// request left lazy (see abi/wire.h). Each returns CALLBACK_OK and sets its
// two out-parameters, or CALLBACK_FAILED.
struct tf_bridge {
    void* context;
    // The top-level trees of the group with this handle, as a group answer;
    // the bytes stay valid until the next call of either callback.
    int (*group)(void* context, uint32_t handle, const uint8_t** answer, size_t* answer_size);
    // The text of the identifier (with its r#) or literal with this handle;
    // the bytes stay valid until tf_abi_expand returns.
    int (*text)(void* context, uint32_t handle, const uint8_t** text, size_t* text_size);
    // The head of the group with this handle, as a group answer: its leading
    // inner attributes (`#` `!` `[...]`), HEAD_TREES_AFTER_ATTRIBUTES trees
    // after them, and one Rest record for the trees after those, if any. The
    // bytes stay valid as those of `group`.
    int (*group_head)(void* context, uint32_t handle, const uint8_t** answer, size_t* answer_size);
};

// Runs one macro call on a request buffer (see abi/wire.h). Returns ABI_OK
// and sets *response / *response_size to a buffer that the caller releases
// with tf_abi_free; the response itself says whether the engine failed.
// Returns ABI_OUT_OF_MEMORY when there was not even memory for a failure
// response, and ABI_UNKNOWN_ENTRY for an unknown entry; then *response is
// null.
int tf_abi_expand(uint32_t entry, const uint8_t* request, size_t request_size, const tf_bridge* bridge,
                  uint8_t** response, size_t* response_size) noexcept;

void tf_abi_free(uint8_t* response) noexcept;
}
