// The copies of a module that #[unsafe_target_feature_specialize(...)]
// emits; its entry is in entry/.
#pragma once
#include "specialize/shared_items.h"
#include "context.h"
#include "specialize/specialize_args.h"
#include "syntax/ast.h"
#include "tokens/token_stream.h"

namespace tf {

// The copies of one module as the macro emits them, one per argument:
// renamed, gated for a conditional argument, their items selected and
// rewritten; or the diagnostic for a name that is no identifier. What the
// copies share is rewritten once.
class ModuleCopies {
public:
    // `module` and `context` must outlive this; `copies` is how many
    // copies are to be written, for room up front.
    ModuleCopies(const syntax::ItemMod& module, size_t copies, const Context& context);
    // `gate`, where given, is a `cfg` predicate that the copy gets before
    // its argument's own; `name`, where given, the list that the copy is
    // named after in place of its literal's.
    void append_copy(const SpecializeArg& arg, TokenStream& out, const TokenRange* gate = nullptr,
                     const FeatureList* name = nullptr);

private:
    const syntax::ItemMod& module_;
    const Context& context_;
    SharedItems items_;
};

}  // namespace tf
