#include "diagnostics/messages.h"

#include "diagnostics/compile_error.h"

namespace tf::messages {

namespace {

constexpr std::string_view kDispatch = "#[target_feature_dispatch(...)]";

bool lower(const Context& context) { return context.running_macro != RunningMacro::TargetFeatureDispatch; }

// "cannot WHAT under #[target_feature_dispatch(...)]: INSTEAD".
std::string refusal(std::string_view what, std::string_view instead) {
    std::string out = "cannot ";
    out += what;
    out += " under ";
    out += kDispatch;
    out += ": ";
    out += instead;
    return out;
}

std::string alternatives(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += "`" + names[i] + "`";
    }
    return out;
}

}  // namespace

std::string const_function(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile a `const fn` with target features",
                   "drop `const`, or move the function out of the module");
}

std::string async_function(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile an `async fn` with target features",
                   "make it a plain `fn`, which async code can call, or move it out of the module");
}

std::string extern_function(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile an `extern` function with target features",
                   "move it out of the module, and call the module's functions from it");
}

std::string variadic_function(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on C-variadic arguments", "take a slice instead of `...`");
}

std::string parameter_attribute(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on a parameter that has an attribute", "remove the attribute from the parameter");
}

std::string pattern_parameter(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on a pattern parameter",
                   "bind a name instead of a pattern (`name: Type`) and destructure it in the body");
}

std::string typed_self(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on a typed `self`",
                   "take `self`, `&self` or `&mut self`, or move the method to an `impl` block outside the module");
}

std::string self_outside_impl(const Context& context) {
    if (lower(context)) return "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`";
    return refusal("compile a `self` parameter outside an `impl` block",
                   "only methods take `self`: move the function into an `impl` block or remove `self`");
}

std::string refused_attribute(const Context& context, std::string_view shown) {
    if (lower(context)) return kUnsupported;
    std::string what = shown.empty() ? std::string("this form of attribute")
                                     : "`#[" + std::string(shown) + "]`";
    return refusal("keep " + what + " on a function compiled with target features",
                   "remove it, or move the function out of the module; the attributes kept are doc comments, "
                   "`doc`, `doc(hidden)`, `cfg`, `allow`, `deny`, `test`, `rustfmt::skip`, `inline`, "
                   "`inline(always)`, `inline(never)`, `cold`, `must_use` and `track_caller`");
}

std::string default_impl(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile the methods of a `default impl`", "move the impl block out of the module");
}

std::string unsafe_impl(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile the methods of an `unsafe impl`",
                   "move the impl block out of the module, and implement the trait there for each copy's type");
}

std::string default_method(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("compile a `default fn`", "move its impl block out of the module");
}

std::string unreadable_item(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("copy this module",
                   "it holds a function without a body or an item that stable Rust does not have; "
                   "move that item out of the module");
}

std::string dispatch_without_arguments() {
    return std::string(kDispatch) +
           " needs the feature sets to dispatch on, best first: write them in the parentheses, as in "
           "#[target_feature_dispatch(\"avx2\", \"sse4.1\")]";
}

std::string mark_matches_no_copy(std::string_view module, std::string_view mark,
                                 const std::vector<std::string>& features) {
    const std::string shown = "`#[for_target_feature(\"" + std::string(mark) + "\")]`";
    // Each mark names one feature; an item stays where all of its marks match.
    if (mark.find(',') != std::string_view::npos) {
        std::string example;
        size_t start = 0;
        while (true) {
            size_t comma = mark.find(',', start);
            std::string_view part = mark.substr(start, comma == std::string_view::npos ? comma : comma - start);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
            if (!part.empty()) example += (example.empty() ? "" : " ") + std::string("#[for_target_feature(\"") +
                                          std::string(part) + "\")]";
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (!example.empty()) {
            return shown + " matches no copy of `" + std::string(module) +
                   "`: a mark names one feature, so mark the item once for each (`" + example +
                   "`) to keep it in the copies that have them all";
        }
    }
    return shown + " matches no copy of `" + std::string(module) +
           "`, so the item would be in none: mark it with a feature of a copy (" + alternatives(features) +
           "), with \"\" for the fallback copy alone, or add a copy that enables `" + std::string(mark) + "`";
}

std::string nothing_to_dispatch(std::string_view module) {
    return "module `" + std::string(module) + "` has no public function for " + std::string(kDispatch) +
           " to dispatch: make `pub` the functions that its callers should reach, or copy the module with "
           "#[unsafe_target_feature_specialize(...)] instead";
}

}  // namespace tf::messages
