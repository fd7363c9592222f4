// The response encoder as a pipeline of passes, each in a file of its own.
// Every optional pass can be switched off (abi/encode_passes.h); the bridge
// then builds the same tokens, only at a greater cost. Beside each, what it
// earns on the compile-time benchmark (bench/compile-time, --rounds 10): the
// expansion time of the crate with the pass off over that with all on,
// median [min..max] of the paired rounds, for the cases functions-5000,
// specialize-5000 and large-bodies-50x2000. A pass that earns under about
// 2% on every case is not worth its code and its build time: text runs
// (TextRun records) and last-use marks (FLAG_LAST_USE on Original records)
// went so, each at 1.00x on all three.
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
    // Reuse of originals and contents (passes.reuse): 1.01x [0.93..1.09],
    // 1.01x [0.96..1.04], 1.00x [0.95..1.06]. Kept though it earns little
    // there: it is what sends a function body, fetched for its head, back
    // as one Original record instead of its head's trees anew, and the
    // Original of a lazy group is the contract either way.
    PodVector<uint8_t> reuse;
    if (const char* failure = find_reuse(output, repeats, request, passes, reuse)) return encode_failure(failure);
    // Emit, folding the noted repeats (passes.repeats).
    RepeatFolder folder(repeats, output.size());
    Emitted emitted;
    if (const char* failure = emit_records(output, reuse, request, folder, emitted)) return encode_failure(failure);
    // Repeats (passes.repeats): Keep and Again for the folds and for the new
    // groups and leaf runs found to repeat: 1.02x [1.00..1.15], 1.10x
    // [1.06..1.20], 1.02x [0.96..1.08].
    if (passes.repeats) share_folded_repeats(emitted.records, emitted.pool, folder.marks());
    return pack_response(std::move(emitted.records), emitted.pool);
}

}  // namespace tf::wire
