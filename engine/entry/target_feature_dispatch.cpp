/*
 * Runs the dispatch macro as a chain of parses, in which the first failure becomes the whole
 * output as a compile error; only when the option, the feature arguments and the module have all
 * parsed is the module handed on.
 */
#include "diagnostics/compile_error.h"
#include "dispatch/dispatch.h"
#include "dispatch/dispatcher_option.h"
#include "entry/entry.h"
#include "specialize/specialize_args.h"
#include "syntax/syntax.h"

namespace tf {

TokenStream target_feature_dispatch(const TokenStream& args, const TokenStream& item,
                                    const Context& caller) {
    Context context = caller;
    // Set before any parsing, since the attribute pass accepts `must_use` or `cold` only under
    // this value.
    context.running_macro = RunningMacro::TargetFeatureDispatch;
    TokenStream feature_args;
    Result<Dispatcher> dispatcher = take_dispatcher_option(args, feature_args, context);
    if (!dispatcher) return compile_error(dispatcher.error());
    Result<SpecializeArgs> parsed_args = parse_specialize_args(feature_args, context);
    if (!parsed_args) return compile_error(parsed_args.error());
    Result<syntax::ItemMod> parsed_module = syntax::parse_single_module(item, context);
    if (!parsed_module) return compile_error(parsed_module.error());
    return dispatch_module(*parsed_module, *parsed_args, *dispatcher, item, context);
}

}  // namespace tf
