#include "diagnostics/compile_error.h"
#include "entry/entry.h"
#include "specialize/specialize.h"
#include "specialize/specialize_args.h"
#include "syntax/syntax.h"

namespace tf {

TokenStream unsafe_target_feature_specialize(const TokenStream& args, const TokenStream& item,
                                             const Context& context) {
    Result<SpecializeArgs> parsed_args = parse_specialize_args(args, context);
    if (!parsed_args) return compile_error(parsed_args.error());
    Result<syntax::ItemMod> parsed_module = syntax::parse_single_module(item, context);
    if (!parsed_module) return compile_error(parsed_module.error());
    // Each copy about doubles the module's tokens, as a rewritten module
    // does: room for all of them up front saves copying the output while
    // it grows (untouched room costs address space only).
    TokenStream out;
    out.reserve(2 * parsed_args->args.size() * item.size(), 2 * parsed_args->args.size() * item.text_bytes());
    ModuleCopies copies(*parsed_module, parsed_args->args.size(), context);
    for (const SpecializeArg& arg : parsed_args->args) copies.append_copy(arg, out);
    return out;
}

}  // namespace tf
