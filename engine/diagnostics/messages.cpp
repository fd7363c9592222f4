/*
 * Builds the wording of refusals as plain strings, with no tokens or spans, so a caller pairs the
 * text with a place itself. A function that takes a Context asks lower() first and returns the
 * short fixed message for the lower macros; otherwise it hands refusal() two phrases, what cannot
 * be done and what to do instead. The functions without a Context have one wording whichever macro
 * runs. Those whose names end in `_reason` give only the second half of a sentence, which
 * undispatchable() completes. Arguments are copied into the returned string, so no result depends
 * on how long a caller's views live.
 */
#include "diagnostics/messages.h"

#include <cstdio>

#include "diagnostics/compile_error.h"

namespace tf::messages {

namespace {

// Used where a sentence is put together from parts; several messages below spell the same text out
// inside a literal, so a change of the macro's name has to reach those as well.
constexpr std::string_view kDispatch = "#[target_feature_dispatch(...)]";

// True for whatever is not the dispatcher, and so also for a Context left at its defaults, whose
// running_macro is UnsafeTargetFeature.
bool lower(const Context& context) { return context.running_macro != RunningMacro::TargetFeatureDispatch; }

// "cannot WHAT under #[target_feature_dispatch(...)]: INSTEAD".
std::string refusal(std::string_view what, std::string_view instead) {
    // Both phrases are dropped in as they are: `what` has to read on from "cannot", so it begins
    // with a bare verb ("compile", "pass on"), and `instead` is an instruction in lower case. No
    // full stop is added, so "pass on C-variadic arguments" gives "cannot pass on C-variadic
    // arguments under #[target_feature_dispatch(...)]: take a slice instead of `...`".
    std::string out = "cannot ";
    out += what;
    out += " under ";
    out += kDispatch;
    out += ": ";
    out += instead;
    return out;
}

// Joins names into a choice in prose, each in backticks. An empty list gives an empty string, one
// name stands alone, and two have only " or " between them.
std::string alternatives(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator is written before a name, so the test asks whether this name is the last.
        // With three names, i = 1 puts ", " and i = 2, where i + 1 == 3, puts " or ": "`a`, `b` or
        // `c`".
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += "`" + names[i] + "`";
    }
    return out;
}

}  // namespace

// The pattern that the functions taking a Context follow: the early return leaves the lower
// macros' text untouched, so the dispatcher's wording below it can change without changing theirs.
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

// Under the dispatcher a call is forwarded to a copy, so this message and the parameter ones below
// speak of what cannot be passed on rather than of what cannot be compiled.
std::string variadic_function(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on C-variadic arguments", "take a slice instead of `...`");
}

std::string parameter_attribute(const Context& context) {
    if (lower(context)) return kUnsupported;
    return refusal("pass on a parameter that has an attribute", "remove the attribute from the parameter");
}

// Forwarding needs a name to hand on as an argument, which a pattern such as `(a, b): (u8, u8)`
// does not give; hence the advice to bind a name first.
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
    // Begins with the same words as kUnsupported and adds the remedy. The text is written out
    // here, so it does not follow a change to that constant.
    if (lower(context)) return "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`";
    return refusal("compile a `self` parameter outside an `impl` block",
                   "only methods take `self`: move the function into an `impl` block or remove `self`");
}

// `shown` is the inside of the attribute, without `#[` and `]`, which are added here: `warn(...)`
// gives "cannot keep `#[warn(...)]` on a function compiled with target features".
std::string refused_attribute(const Context& context, std::string_view shown) {
    if (lower(context)) return kUnsupported;
    // An empty `shown` needs its own phrase, since the wrapping would otherwise print an attribute
    // with nothing in it. This phrase takes no backticks because it is prose, not code.
    std::string what = shown.empty() ? std::string("this form of attribute")
                                     : "`#[" + std::string(shown) + "]`";
    // The list of kept attributes is plain text, not drawn from the code that decides which ones
    // are taken, so the two have to be changed together.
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
    // The explicit std::string is needed because a std::string_view cannot be joined to a literal
    // with `+`; the same holds for the other views turned into strings in this file.
    return std::string(kDispatch) +
           " needs the feature sets to dispatch on, best first: write them in the parentheses, as in "
           "#[target_feature_dispatch(\"avx2\", \"sse4.1\")]";
}

// Has two answers. A mark with a comma is taken as several features written into one mark, and is
// shown split up; other marks are told which features would match. `mark` is the text inside the
// quotes, since the quotes are added here.
std::string mark_matches_no_copy(std::string_view module, std::string_view mark,
                                 const std::vector<std::string>& features) {
    const std::string shown = "`#[for_target_feature(\"" + std::string(mark) + "\")]`";
    // Each mark names one feature; an item stays where all of its marks match.
    if (mark.find(',') != std::string_view::npos) {
        // Collects one attribute for each part between commas. For `avx2, fma` the first part runs
        // from 0 to the comma at 4, and the second starts at 5 as " fma" and is trimmed to "fma",
        // which gives `#[for_target_feature("avx2")] #[for_target_feature("fma")]`.
        std::string example;
        size_t start = 0;
        while (true) {
            size_t comma = mark.find(',', start);
            // substr takes a length, not an end position, so the start is subtracted; without a
            // further comma npos is passed on as it is and takes the rest of the mark.
            std::string_view part = mark.substr(start, comma == std::string_view::npos ? comma : comma - start);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
            // Empty parts are skipped, so a doubled or trailing comma adds no mark with an empty
            // name, which would stand for the fallback copy.
            if (!part.empty()) example += (example.empty() ? "" : " ") + std::string("#[for_target_feature(\"") +
                                          std::string(part) + "\")]";
            // The test comes after the part is handled, so the text behind the last comma is still
            // taken.
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // A mark of only commas and spaces leaves no part to show, and falls through to the
        // general message below.
        if (!example.empty()) {
            return shown + " matches no copy of `" + std::string(module) +
                   "`: a mark names one feature, so mark the item once for each (`" + example +
                   "`) to keep it in the copies that have them all";
        }
    }
    // `features` are the names that would have matched, and alternatives() sets them out as a
    // choice. The mark is repeated at the end as the feature a new copy would have to enable.
    return shown + " matches no copy of `" + std::string(module) +
           "`, so the item would be in none: mark it with a feature of a copy (" + alternatives(features) +
           "), with \"\" for the fallback copy alone, or add a copy that enables `" + std::string(mark) + "`";
}

std::string nothing_to_dispatch(std::string_view module) {
    return "module `" + std::string(module) + "` has no public function for " + std::string(kDispatch) +
           " to dispatch: make `pub` the functions that its callers should reach, or copy the module with "
           "#[unsafe_target_feature_specialize(...)] instead";
}

std::string dispatch_without_body() {
    return "#[target_feature_dispatch(...)] needs the module's items: write them inside `{ }`";
}

// The `r#` is added here, so `module` is the name without that prefix.
std::string raw_dispatched_module(std::string_view module) {
    return "cannot name the copies of module `r#" + std::string(module) +
           "`: a raw identifier cannot begin a longer one";
}

std::string dispatcher_option_twice() { return "#[target_feature_dispatch(...)] takes `dispatcher = ...` once"; }

std::string dispatcher_option_value() {
    return "#[target_feature_dispatch(...)] takes `dispatcher = \"static\"`, which chooses "
           "the copy when the crate is compiled, from the target features the build "
           "enables, or `dispatcher = \"runtime\"`, which checks the processor at each "
           "call, as without the option";
}

std::string empty_dispatched_feature() { return "cannot dispatch on an empty feature name"; }

// `arches` closes a sentence after "can check on", so it is a bare list of names. The functions
// below that compare two architectures want an article instead.
std::string undetectable_feature(std::string_view feature, std::string_view arches) {
    return "cannot dispatch on `" + std::string(feature) + "`: not a feature that the dispatcher can check on " +
           std::string(arches) + " (detected at run time, or on wasm32 enabled at compile time)";
}

std::string feature_needs_later_rust(std::string_view feature, std::string_view version,
                                     std::string_view needed) {
    return "cannot dispatch on `" + std::string(feature) + "` with Rust " + std::string(version) +
           ": it needs Rust " + std::string(needed) +
           " or later, the first to both detect it at run time and enable it in `target_feature`";
}

std::string feature_never_stable(std::string_view feature, std::string_view newest) {
    return "cannot dispatch on `" + std::string(feature) + "`: no stable Rust up to " + std::string(newest) +
           " both detects it at run time and enables it in `target_feature`";
}

// The architectures come with their articles, as the sentence adds none. With `avx2`, "an x86",
// `neon` and "an aarch64" it ends "`avx2` is an x86 feature, `neon` an aarch64 one".
std::string features_of_two_arches(std::string_view first, std::string_view first_arch, std::string_view feature,
                                   std::string_view feature_arch) {
    return "cannot dispatch on `" + std::string(first) + "` and `" + std::string(feature) + "` together: `" +
           std::string(first) + "` is " + std::string(first_arch) + " feature, `" + std::string(feature) + "` " +
           std::string(feature_arch) + " one";
}

std::string unknown_level(std::string_view name, std::string_view levels) {
    return "cannot dispatch on `" + std::string(name) + "`: the x86-64 levels are " + std::string(levels) +
           "; the fallback serves the baseline, `x86-64`";
}

// `missing` ends the sentence and is put in as it stands, so the caller formats it, backticks
// included. `version` appears twice: once as the compiler in use and once as the one that lacks
// the features.
std::string level_needs_later_rust(std::string_view level, std::string_view version, std::string_view needed,
                                   std::string_view missing) {
    return "cannot dispatch on `" + std::string(level) + "` with Rust " + std::string(version) + ": it needs Rust " +
           std::string(needed) +
           " or later, the first to both detect all of its features at run time and enable them in "
           "`target_feature`; Rust " +
           std::string(version) + " lacks " + std::string(missing);
}

// Only `arch` takes an article here; the level's own architecture is fixed in the text as x86.
std::string level_with_other_arch(std::string_view level, std::string_view feature, std::string_view arch) {
    return "cannot dispatch on `" + std::string(level) + "` and `" + std::string(feature) + "` together: `" +
           std::string(level) + "` is an x86 level, `" + std::string(feature) + "` " + std::string(arch) +
           " feature";
}

// `why` is a clause in lower case without a full stop, as the `_reason` functions return it:
// const_function_reason() for `f` gives "cannot dispatch `f`: a `const fn` cannot check the
// processor's features".
std::string undispatchable(std::string_view name, std::string_view why) {
    return "cannot dispatch `" + std::string(name) + "`: " + std::string(why);
}

std::string marked_function_reason() {
    return "it is marked `#[for_target_feature(...)]`, so the fallback copy lacks it";
}

std::string const_function_reason() { return "a `const fn` cannot check the processor's features"; }

std::string async_function_reason() { return "the copies of an `async fn` cannot be compiled with target features"; }

std::string variadic_function_reason() { return "a C-variadic function cannot pass its arguments on"; }

std::string impl_trait_return_reason() { return "it returns `impl Trait`, which is a different type in each copy"; }

std::string names_choice_type_reason(std::string_view choice_type) {
    return "its signature names `" + std::string(choice_type) +
           "`, which in the dispatcher's module is its type of a chosen copy: name that type by a "
           "longer path (`super::...`, `crate::...`) or import it under another name (`as ...`)";
}

std::string names_copy_definition_reason(std::string_view name) {
    return "its signature names `" + std::string(name) + "`, which each copy of the module defines for itself";
}

// A whole message, not a reason for undispatchable(). ChoiceType::method_fault raises it when a
// function has the name of one of the type's own associated functions.
std::string method_name_taken(std::string_view name, std::string_view choice_type) {
    return "cannot make `" + std::string(name) + "` a method of the dispatcher's `" + std::string(choice_type) +
           "`, whose own `" + std::string(name) + "` takes that name: rename the function";
}

// `checked_module` only picks the noun for the generated item that already holds the name; the
// advice is the same for both.
std::string reexport_under_own_name(bool checked_module, std::string_view name) {
    const std::string what = checked_module ? "module of checked functions" : "type of a chosen copy";
    return "the dispatcher's " + what + " is `" + std::string(name) +
           "`, so it cannot re-export this under that name too: re-export it under another name (`as ...`)";
}

std::string foreign_trait_impl() {
    return "cannot implement a trait for a type from outside the module under "
           "#[target_feature_dispatch(...)]: each copy would implement it again; implement it "
           "outside the module and call a dispatched function or method from it";
}

std::string generic_impl() {
    return "cannot dispatch the methods of a generic impl under #[target_feature_dispatch(...)]: "
           "write the impl for each type it serves, or call dispatched functions from a generic "
           "impl outside the module";
}

// `literal` is set in without quotes or backticks, so it is passed as it is to be read, while
// `name` gets backticks here. `fault` goes inside parentheses and is a clause such as
// raw_name_suffix() or not_in_identifier() returns.
std::string unnameable_copy(std::string_view module, std::string_view literal, std::string_view name,
                            std::string_view fault) {
    return "cannot name the copy of module `" + std::string(module) + "` for " + std::string(literal) + ": `" +
           std::string(name) + "` is not a valid identifier (" + std::string(fault) + ")";
}

std::string raw_name_suffix() { return "a raw identifier cannot take a suffix"; }

// Gives a character a form that can be seen in a one-line message. Tabs and line breaks are named
// in words because printed raw they would vanish or split the line.
std::string not_in_identifier(char32_t c) {
    std::string character;
    switch (c) {
    case '\t':
        character = "a tab";
        break;
    case '\n':
    case '\r':
        character = "a line break";
        break;
    // A backtick lies in the printable range below, where it would be wrapped in backticks and be
    // hard to read, so it is caught first.
    case '`':
        character = "a backtick";
        break;
    default:
        // Leaves out the space (0x20) and delete (0x7F), which show nothing when printed; a space
        // becomes "the character U+0020". Within these bounds the cast to char loses nothing.
        if (c > 0x20 && c < 0x7F) {
            character = "`" + std::string(1, static_cast<char>(c)) + "`";
        } else {
            // Large enough for any value: "U+", at most eight hex digits and the terminator take
            // 11 bytes. The 4 in the format is a minimum width, so 0x1F600 prints as U+1F600.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            character = "the character " + std::string(code);
        }
    }
    return character + " cannot appear in an identifier";
}

std::string unexpected_token() { return "unexpected token"; }

}  // namespace tf::messages
