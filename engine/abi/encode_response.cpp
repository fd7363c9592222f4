// The response encoder as a pipeline of passes, each in a file of its own.
// Every optional pass can be switched off (abi/encode_passes.h); the bridge
// then builds the same tokens, only at a greater cost. Beside each, what it
// earns on the compile-time benchmark: the expansion time of the crate with
// the pass off over that with all on, median [min..max] of paired rounds.
#include "abi/emit_records.h"
#include "abi/find_reuse.h"
#include "abi/fold_repeats.h"
#include "abi/pack_response.h"
#include "abi/repeats.h"
#include "abi/wire.h"

namespace tf::wire {

ResponseBytes encode_response(const TokenStream& output, const RepeatNotes& notes, const Request& request,
                              const EncodePasses& passes) {
    const RepeatList repeats = passes.repeats ? usable_repeats(output, notes.notes()) : RepeatList();
    // Reuse of originals and contents (passes.reuse).
    PodVector<uint8_t> reuse;
    if (const char* failure = find_reuse(output, repeats, request, passes, reuse)) return encode_failure(failure);
    // Emit, folding the noted repeats (passes.repeats).
    RepeatFolder folder(repeats, output.size());
    Emitted emitted;
    if (const char* failure = emit_records(output, reuse, request, folder, emitted)) return encode_failure(failure);
    // Repeats: Keep and Again for the folds and for the new groups and
    // leaf runs found to repeat.
    if (passes.repeats) share_folded_repeats(emitted.records, emitted.pool, folder.marks());
    return pack_response(std::move(emitted.records), emitted.pool);
}

}  // namespace tf::wire
