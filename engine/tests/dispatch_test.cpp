// #[target_feature_dispatch(...)]: the copies beside the fallback and the
// dispatcher, which functions are dispatched, and the diagnostics for those
// that cannot be and for features that cannot be detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "container_fixture.h"
#include "dispatch_fixture.h"
#include "dispatch/copy_arches.h"
#include "dispatch/detectable_features.h"
#include "specialize/feature_list.h"
#include "specialize/specialize_args.h"
#include "entry/entry.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::Dispatched;
using testing_support::head_words;
using testing_support::Fixture;

constexpr const char* kNoStdGate =
    "#[cfg(target_os = \"none\")] ::core::compile_error! { \"#[target_feature_dispatch(...)] "
    "detects the processor's features with the standard library, which this target lacks; "
    "write `dispatcher = \\\"static\\\"` to choose the copy when the crate is compiled\" } ";

// What the specializer alone emits for the same input. It uses a fixture of its own because only
// the words are compared, not the locations.
std::string specialized_words(const std::string& args, const std::string& module) {
    Fixture fixture;
    TokenStream arg_tokens = fixture.lex("args", args);
    return Fixture::words_of(
        unsafe_target_feature_specialize(arg_tokens, fixture.lex("item", module), fixture.context()));
}

// The specializer's copies as the dispatcher hides them: visible to its
// module alone, and their inner functions' bodies as ordinary as the
// fallback's.
std::string hidden(std::string copies) {
    for (size_t at = copies.find("pub mod "); at != std::string::npos; at = copies.find("pub mod ", at))
        copies.replace(at, 8, "pub ( super ) mod ");
    const std::string lints = "# [ deny ( unsafe_op_in_unsafe_fn ) ] # [ allow ( unused_unsafe ) ] ";
    for (size_t at = copies.find("# [ target_feature"); at != std::string::npos;
         at = copies.find("# [ target_feature", at + 1)) {
        const size_t after = copies.find(" ] ", at) + 3;
        const std::string rest = copies.substr(after, 40);
        if (rest.rfind("unsafe fn _impl_", 0) == 0 || rest.rfind("# [ inline ] unsafe fn _impl_", 0) == 0)
            copies.insert(after, lints);
    }
    return copies;
}

// The dispatcher's module without the copies it hides.
std::string without_hidden_copies(const std::string& words) {
    const size_t begin = words.find("# [ allow ( dead_code ) ] mod __copies {");
    if (begin == std::string::npos) return words;
    int depth = 0;
    for (size_t i = begin; i < words.size(); ++i) {
        if (words[i] == '{') ++depth;
        if (words[i] == '}' && --depth == 0) return words.substr(0, begin) + words.substr(i + 2);
    }
    return words;
}

// The dispatcher's module without its `Choice` and the impls that follow it,
// up to the Debug impl, its last.
std::string without_choice(const std::string& words) {
    const size_t begin = words.find("# [ doc = \" One copy of the module");
    const size_t debug = words.find("impl : : core : : fmt : : Debug for Choice {");
    if (begin == std::string::npos || debug == std::string::npos) return words;
    int depth = 0;
    for (size_t i = debug; i < words.size(); ++i) {
        if (words[i] == '{') ++depth;
        if (words[i] == '}' && --depth == 0) return words.substr(0, begin) + words.substr(i + 2);
    }
    return words;
}

// The words of a text that leaves parentheses open.
std::string open_words(Fixture& fixture, std::string text) {
    const size_t open = std::count(text.begin(), text.end(), '(') - std::count(text.begin(), text.end(), ')');
    for (size_t i = 0; i < open; ++i) text += " )";
    const std::string words = fixture.words(text);
    return words.substr(0, words.size() - 2 * open);
}

// The checked functions' name for `Option`, at the head of the dispatcher's
// items.
constexpr const char* kOptionAlias = "#[allow(unused_imports)] use ::core::option::Option as __Option;";

constexpr const char* kChoiceDerive =
    "#[derive(::core::clone::Clone, ::core::marker::Copy, ::core::cmp::PartialEq, ::core::cmp::Eq, "
    "::core::hash::Hash)]";

// Copy number `n` where `where` is false: a detector that says no, and the
// fallback under the copy's name.
std::string absent(const std::string& n, const std::string& where, const std::string& copy) {
    return "#[cfg(not(" + where + "))] #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_" + n +
           "() -> bool { false } #[cfg(not(" + where + "))] #[allow(unused_imports)] pub(super) use "
           "super::super::simd_fallback as " + copy + "; ";
}

// Covers the x86 macro only; the aarch64 form is spelled out in the one test that needs it.
std::string detect(const char* feature) {
    return std::string("::std::arch::is_x86_feature_detected!(\"") + feature + "\")";
}

TEST(Dispatch, CopiesAsSpecializedThenFallbackThenDispatcher) {
    const std::string args = "\"avx2,fma\", conditional(\"sse4.2\", feature = \"x\")";
    const std::string module =
        "/// Kernels.\npub mod simd { "
        "#[for_target_feature(\"avx2\")] const W: usize = 8; "
        "#[for_target_feature(\"sse4.2\")] const W: usize = 4; "
        "const N: u8 = 1; #[for_target_feature(\"\")] const W: usize = 1; "
        "/// Adds.\n#[cfg(all())] pub fn add(a: u32, mut b: u32) -> u32 { a + b } "
        "fn helper() {} }";
    Dispatched d(args, module);
    const std::string branch_x86 = "any(target_arch = \"x86\", target_arch = \"x86_64\")";
    // The specializer's copies, each gated to the architecture of its
    // features before its argument's own gate.
    std::string copies = specialized_words(args, module);
    for (const char* copy : {"pub mod simd_avx2_fma", "#[cfg(feature = \"x\")] pub mod simd_sse4_2"}) {
        size_t at = copies.find(d.fixture.words(copy));
        ASSERT_NE(at, std::string::npos) << copies;
        copies.insert(at, d.fixture.words("#[cfg(" + branch_x86 + ")] "));
    }
    const std::string expected =
        std::string(kNoStdGate) +
        "#[doc = \" Kernels.\"] pub mod simd_fallback { const N: u8 = 1; const W: usize = 1; "
        "#[doc = \" Adds.\"] #[cfg(all())] pub fn add(a: u32, mut b: u32) -> u32 { a + b } "
        "fn helper() {} } "
        "#[doc = \" Kernels.\"] pub mod simd { "
        // The copies with features, where only the dispatcher's module
        // reaches them.
        "#[allow(dead_code)] mod __copies { #[allow(unused_imports)] use super::super::*; " + hidden(copies) + " " +
        // Each copy's detection, once for all the functions.
        "#[cfg(" + branch_x86 + ")] #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_0() -> bool { " +
        detect("avx2") + " && " + detect("fma") + " } " +
        // Where a copy does not exist, its detector is false and its name
        // the fallback's, so that no branch to it needs a gate.
        absent("0", branch_x86, "simd_avx2_fma") +
        "#[cfg(all(" + branch_x86 + ", feature = \"x\"))] #[allow(dead_code)] #[inline(always)] "
        "pub(super) fn __detected_1() -> bool { " + detect("sse4.2") + " } " +
        absent("1", "all(" + branch_x86 + ", feature = \"x\")", "simd_sse4_2") + "} " + kOptionAlias +
        " #[doc = \" Adds.\"] #[cfg(all())] #[inline] pub fn add(a: u32, b: u32) -> u32 { "
        "if __copies::__detected_0() { return __copies::simd_avx2_fma::add(a, b); } "
        "if __copies::__detected_1() { return __copies::simd_sse4_2::add(a, b); } "
        "super::simd_fallback::add(a, b) } "
        // The checked functions stand beside the dispatcher, so that their
        // signatures read as its signature does, and `checked` names them.
        "#[cfg(all())] #[doc = \" `simd_avx2_fma`'s function where the processor has its "
        "features.\"] #[doc(hidden)] #[allow(dead_code)] #[inline] "
        "pub fn __checked_0_add(a: u32, b: u32) -> __Option<u32> { "
        "if __copies::__detected_0()"
        " { return __Option::Some(__copies::simd_avx2_fma::add(a, b)); "
        "} __Option::None } "
        "#[cfg(all())] #[doc = \" `simd_sse4_2`'s function where the "
        "processor has its features.\"] #[doc(hidden)] #[allow(dead_code)] #[inline] "
        "pub fn __checked_1_add(a: u32, b: u32) -> __Option<u32> { "
        "if __copies::__detected_1()"
        " { return __Option::Some(__copies::simd_sse4_2::add(a, b)); "
        "} __Option::None } "
        // The value that stands for one copy, checked as the dispatcher
        // checks; its variants and arms exist on every target.
        "#[doc = \" One copy of the module, the fallback included, as the processor's check chose it: its "
        "methods run that copy's functions with no check of their own. Safe code gets one only from the check "
        "(`best`, `supported`) or as `fallback`.\"] " + kChoiceDerive + " #[allow(dead_code)] "
        "pub struct Choice { copy: __Copy } " + kChoiceDerive + " #[allow(dead_code)] enum __Copy { "
        "Copy0, Copy1, Fallback } "
        "#[allow(dead_code, clippy::too_many_arguments, clippy::wrong_self_convention, "
        "clippy::should_implement_trait, clippy::vec_init_then_push)] impl Choice { "
        "#[doc = \" The copy that the module's functions run on this processor: the first, in the order of the "
        "attribute's arguments, whose features it has, else the fallback.\"] #[must_use] pub fn best() -> Self { "
        "if __copies::__detected_0() { return Self { copy: __Copy::Copy0 }; } "
        "if __copies::__detected_1() "
        "{ return Self { copy: __Copy::Copy1 }; } Self { copy: __Copy::Fallback } } "
        "#[doc = \" Every copy that this processor runs, in the order of the attribute's arguments, the fallback "
        "last: the first is `best()`.\"] #[must_use] pub fn supported() -> ::std::vec::Vec<Self> { "
        "let mut all = ::std::vec::Vec::new(); "
        "if __copies::__detected_0() { all.push(Self { copy: __Copy::Copy0 }); } "
        "if __copies::__detected_1() "
        "{ all.push(Self { copy: __Copy::Copy1 }); } all.push(Self { copy: __Copy::Fallback }); all } "
        "#[doc = \" The fallback, compiled with no target features, which runs on every processor.\"] "
        "#[must_use] pub const fn fallback() -> Self { Self { copy: __Copy::Fallback } } "
        "#[doc = \" The name of the copy's module, as in `checked`, or the fallback's.\"] "
        "#[must_use] pub fn name(self) -> &'static str { match self.copy { "
        "__Copy::Copy0 => \"simd_avx2_fma\", "
        "__Copy::Copy1 => \"simd_sse4_2\", "
        "__Copy::Fallback => \"simd_fallback\", } } "
        // The function's gate stays; its documentation is the method's own.
        "#[cfg(all())] #[doc = \" The module's `add` in the copy this value stands for, with no check of the "
        "processor.\"] #[inline] pub fn add(self, a: u32, b: u32) -> u32 { match self.copy { "
        "__Copy::Copy0 => __copies::simd_avx2_fma::add(a, b), "
        "__Copy::Copy1 => __copies::simd_sse4_2::add(a, b), "
        "__Copy::Fallback => super::simd_fallback::add(a, b) } } } "
        "impl ::core::fmt::Debug for Choice { fn fmt(&self, f: &mut ::core::fmt::Formatter<'_>) -> "
        "::core::fmt::Result { f.debug_tuple(\"Choice\").field(&Choice::name(*self)).finish() } } "
        "#[doc = \" Each copy's functions, for tests: `Some` of the copy's result where the "
        "processor has the copy's features, `None` elsewhere.\"] "
        "#[allow(dead_code)] pub mod checked { "
        "#[cfg(" + branch_x86 + ")] #[doc = \" The functions of `simd_avx2_fma`, run only where the processor has its "
        "features.\"] pub mod simd_avx2_fma { "
        "#[cfg(all())] #[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_0_add as add; } "
        "#[cfg(" + branch_x86 + ")] #[cfg(feature = \"x\")] #[doc = \" The functions of `simd_sse4_2`, run only where the "
        "processor has its features.\"] pub mod simd_sse4_2 { "
        "#[cfg(all())] #[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_1_add as add; } "
        "} }";
    EXPECT_EQ(d.words(), d.fixture.words(expected));
    EXPECT_TRUE(d.errors().empty());
}

TEST(Dispatch, SignaturesArePassedOnWithGenericsPlaceholdersAndUnsafety) {
    struct Case {
        const char* function;
        const char* dispatcher;  // the dispatcher's function, for the one copy "sse2"
    };
    const std::string branch = "if __copies::__detected_0() { return ";
    const Case cases[] = {
        {"pub fn sum<'a, T: Copy, const N: usize>(v: &'a [T; N], _: u8, mut m: u8) -> T "
         "where T: Default { v[0] }",
         "#[inline] pub fn sum<'a, T: Copy, const N: usize>(v: &'a [T; N], __arg_1__: u8, "
         "m: u8) -> T where T: Default { BRANCH __copies::simd_sse2::sum::<T, N>(v, "
         "__arg_1__, m); } super::simd_fallback::sum::<T, N>(v, __arg_1__, m) }"},
        // The copies take any pattern of an unsafe function as written.
        {"pub(crate) unsafe fn read(p: *const u8, (a, _): (u8, u8)) -> u8 { *p }",
         "#[allow(unused_unsafe)] #[inline] pub(crate) unsafe fn read(p: *const u8, __arg_1__: (u8, "
         "u8)) -> u8 { BRANCH unsafe { __copies::simd_sse2::read(p, __arg_1__) }; } "
         "unsafe { super::simd_fallback::read(p, __arg_1__) } }"},
        {"pub fn each(f: impl Fn(u8)) { f(1) }",
         "#[inline] pub fn each(f: impl Fn(u8)) { BRANCH __copies::simd_sse2::each(f); } "
         "super::simd_fallback::each(f) }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Dispatched d("\"sse2\"", std::string("mod simd { ") + c.function + " }");
        std::string words = d.words();
        std::string expected(c.dispatcher);
        expected.replace(expected.find("BRANCH"), 6, branch);
        std::string expected_words = d.fixture.words(expected);
        EXPECT_NE(words.find(expected_words), std::string::npos) << words;
        EXPECT_TRUE(d.errors().empty());
    }
}

// `Option<!>` needs an unstable feature; a copy that never returns is
// checked as `Option<Infallible>`, however the `!` is written.
TEST(Dispatch, CheckedFunctionOfANeverReturningCopyGivesOptionOfInfallible) {
    struct Case {
        const char* output;
        const char* checked_result;
    };
    const Case cases[] = {
        {"!", "::core::convert::Infallible"},
        {"(!)", "::core::convert::Infallible"},
        {"__open ! __close", "::core::convert::Infallible"},
        {"Result<u8, ()>", "Result<u8, ()>"},
        {"(u8, !)", "(u8, !)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Dispatched d("\"sse2\"",
                     std::string("mod simd { pub fn f() -> ") + c.output + " { loop {} } }");
        std::string words = d.words();
        bool never = std::string(c.checked_result).find("Infallible") != std::string::npos;
        std::string head = std::string(never ? "#[allow(unreachable_code, clippy::diverging_sub_expression)] " : "") +
                           "#[allow(dead_code)] #[inline] pub fn __checked_0_f() -> "
                           "__Option<" + c.checked_result + ">";
        EXPECT_NE(words.find(d.fixture.words(head)), std::string::npos) << words;
        // The dispatcher keeps the type as written.
        std::string dispatcher = std::string(never ? "#[allow(unreachable_code, clippy::diverging_sub_expression)] " : "") +
                                 "#[inline] pub fn f() -> " + c.output;
        EXPECT_NE(words.find(d.fixture.words(dispatcher)), std::string::npos) << words;
        EXPECT_TRUE(d.errors().empty());
    }
}

TEST(Dispatch, OnlyPublicFunctionsAreDispatchedAndTheRestGetAReasonAtTheName) {
    struct Case {
        const char* items;
        const char* message;  // empty: dispatched or skipped without a word
        const char* at;       // the name the diagnostic is at
    };
    const Case cases[] = {
        // The copies take an unsafe function as written; the dispatcher cannot.
        {"pub const unsafe fn f() {}", "cannot dispatch `f`: a `const fn` cannot check the "
                                       "processor's features", "f()"},
        {"pub async unsafe fn f() {}", "cannot dispatch `f`: the copies of an `async fn` cannot be "
                                       "compiled with target features", "f()"},
        {"pub fn f() -> impl Iterator<Item = u8> { 0..1 }",
         "cannot dispatch `f`: it returns `impl Trait`, which is a different type in each copy",
         "f()"},
        {"pub fn f() -> Option<impl Copy> { None::<u8> }",
         "cannot dispatch `f`: it returns `impl Trait`, which is a different type in each copy",
         "f()"},
        {"#[for_target_feature(\"sse2\")] pub fn f() {}",
         "cannot dispatch `f`: it is marked `#[for_target_feature(...)]`, so the fallback copy "
         "lacks it", "f()"},
        {"pub struct V(u8); pub fn f(v: V) {}",
         "cannot dispatch `f`: its signature names `V`, which each copy of the module defines "
         "for itself", "f(v"},
        {"const N: usize = 4; pub fn f() -> [u8; N] { [0; N] }",
         "cannot dispatch `f`: its signature names `N`, which each copy of the module defines "
         "for itself", "f()"},
        {"pub mod m { pub struct V; } pub fn f<T: Into<self::m::V>>(t: T) {}",
         "cannot dispatch `f`: its signature names `m`, which each copy of the module defines "
         "for itself", "f<"},
        {"type Lanes = u8; pub fn f<T>(t: T) where T: From<Lanes> {}",
         "cannot dispatch `f`: its signature names `Lanes`, which each copy of the module "
         "defines for itself", "f<"},
        // What a use that the dispatcher leaves out binds is the module's own.
        {"mod m { pub struct V; } use self::m::{V, W as X}; pub fn f(x: X) {}",
         "cannot dispatch `f`: its signature names `X`, which each copy of the module defines "
         "for itself", "f(x"},
        {"#[for_target_feature(\"sse2\")] use a::{b::{self}, c::*}; pub fn f(v: b::V) {}",
         "cannot dispatch `f`: its signature names `b`, which each copy of the module defines "
         "for itself", "f(v"},
        {"use core::arch::x86_64::{__m128, __m256 as V}; pub fn f(v: V, w: __m128) {}", "", ""},
        // Names that do not refer to the module's items.
        {"struct V; pub fn f(v: other::V) {}", "", ""},
        {"struct Item; pub fn f(v: &mut dyn Iterator<Item = u8>) {}", "", ""},
        {"struct T; pub fn f<T>(t: T) -> T { t }", "", ""},
        {"struct a; pub fn f<'a>(t: &'a u8) {}", "", ""},
        // Functions the dispatcher leaves to the copies.
        {"fn f() -> impl Copy { 0u8 }", "", ""},
        {"pub(self) const fn f() {}", "", ""},
        {"#[test] pub fn f() {}", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Dispatched d("\"sse2\"", std::string("mod simd { ") + c.items + " }");
        std::vector<CompileError> dispatcher_errors;
        for (const CompileError& e : d.errors())
            if (e.message.rfind("cannot dispatch", 0) == 0) dispatcher_errors.push_back(e);
        if (*c.message == '\0') {
            EXPECT_TRUE(dispatcher_errors.empty()) << d.words();
        } else {
            EXPECT_EQ(dispatcher_errors,
                      (std::vector<CompileError>{{c.message, d.fixture.at("item", c.at)}}));
        }
    }
}

// A function that the copies cannot rewrite has their diagnostic alone: no
// refusal of the dispatcher's, and no call of the copies, which lack the
// function. Its dispatcher calls the fallback, so that the user's calls of
// it still find a function with its signature, and its checked functions
// call nothing.
TEST(Dispatch, AFunctionTheCopiesRejectHasTheirDiagnosticAndCallsTheFallbackAlone) {
    struct Case {
        const char* function;
        const char* at;          // where the copies' diagnostic is
        const char* message;     // theirs, naming the dispatcher
        const char* dispatcher;  // its whole dispatcher function
    };
    const Case cases[] = {
        {"pub const fn f() -> u8 { 1 }", "const",
         "cannot compile a `const fn` with target features under #[target_feature_dispatch(...)]: drop `const`, "
         "or move the function out of the module",
         "#[inline] pub const fn f() -> u8 { super::simd_fallback::f() }"},
        {"pub async fn f(a: u8) -> u8 { a }", "async",
         "cannot compile an `async fn` with target features under #[target_feature_dispatch(...)]: make it a "
         "plain `fn`, which async code can call, or move it out of the module",
         "#[inline] pub async fn f(a: u8) -> u8 { super::simd_fallback::f(a).await }"},
        {"pub extern \"C\" fn f() {}", "extern",
         "cannot compile an `extern` function with target features under #[target_feature_dispatch(...)]: move "
         "it out of the module, and call the module's functions from it",
         "#[inline] pub extern \"C\" fn f() { super::simd_fallback::f() }"},
        {"#[warn(unused)] pub fn f() -> u8 { 1 }", "#[warn",
         "cannot keep `#[warn(...)]` on a function compiled with target features under "
         "#[target_feature_dispatch(...)]: remove it, or move the function out of the module; the attributes "
         "kept are doc comments, `doc`, `doc(hidden)`, `cfg`, `allow`, `deny`, `test`, `rustfmt::skip`, "
         "`inline`, `inline(always)`, `inline(never)`, `cold`, `must_use` and `track_caller`",
         "#[inline] pub fn f() -> u8 { super::simd_fallback::f() }"},
        {"pub fn f((a, b): (u8, u8)) {}", "(a, b)",
         "cannot pass on a pattern parameter under #[target_feature_dispatch(...)]: bind a name instead of a "
         "pattern (`name: Type`) and destructure it in the body",
         "#[inline] pub fn f(__arg_0__: (u8, u8)) { super::simd_fallback::f(__arg_0__) }"},
        // Which the dispatcher cannot pass on either: the copies' diagnostic
        // is the only one, and the function has none of its own.
        {"pub fn f(#[cfg(all())] a: u8) {}", "#[cfg",
         "cannot pass on a parameter that has an attribute under #[target_feature_dispatch(...)]: remove the "
         "attribute from the parameter",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Dispatched d("\"avx2\", \"sse2\"", std::string("mod simd { ") + c.function + " pub fn g() {} }");
        const CompileError copies_error{c.message, d.fixture.at("item", c.at)};
        // One in each copy, at the same place: the compiler shows it once.
        EXPECT_EQ(d.errors(), (std::vector<CompileError>{copies_error, copies_error}));
        std::string words = d.words();
        std::string dispatcher = words.substr(words.rfind("mod simd {"));
        if (*c.dispatcher != '\0') {
            EXPECT_NE(dispatcher.find(d.fixture.words(c.dispatcher)), std::string::npos) << dispatcher;
            // And a checked function for each copy, which only says `None`.
            for (const char* checked : {"__checked_0_f", "__checked_1_f"}) {
                size_t at = dispatcher.find(d.fixture.words(std::string("fn ") + checked));
                ASSERT_NE(at, std::string::npos) << dispatcher;
                size_t none = dispatcher.find(d.fixture.words("__Option::None"), at);
                EXPECT_GT(dispatcher.find(d.fixture.words("__Option::Some"), at), none);
                EXPECT_NE(dispatcher.find(d.fixture.words(std::string("use super::super::") + checked)),
                          std::string::npos);
            }
        } else {
            EXPECT_EQ(dispatcher.find(d.fixture.words("fn f") + " ("), std::string::npos) << dispatcher;
        }
        // Neither the dispatcher nor a checked function calls a copy's `f`.
        for (const char* copy : {"simd_avx2", "simd_sse2"})
            EXPECT_EQ(dispatcher.find(d.fixture.words(std::string(copy) + "::f")), std::string::npos) << dispatcher;
        EXPECT_NE(dispatcher.find(d.fixture.words("super::simd_fallback::g()")), std::string::npos);
    }
}

// A copy that is one diagnostic in full has no functions to call: the
// dispatcher leaves it out, and has no functions at all without the
// fallback.
TEST(Dispatch, ACopyThatIsItsDiagnosticIsNotCalled) {
    struct Case {
        const char* mark;
        std::vector<const char*> called;  // the copies the dispatcher calls
    };
    const Case cases[] = {
        {"#[for_target_feature(\"avx2\")] #[for_target_feature(1)]", {"simd_sse2", "simd_fallback"}},
        {"#[for_target_feature(\"sse2\")] #[for_target_feature(1)]", {"simd_avx2", "simd_fallback"}},
        {"#[for_target_feature(1)]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        Dispatched d("\"avx2\", \"sse2\"", std::string("mod simd { ") + c.mark + " const A: u8 = 0; pub fn f() {} }");
        for (const CompileError& e : d.errors())
            EXPECT_EQ(e, (CompileError{"expected string literal", d.fixture.at("item", "1)]")}));
        std::string words = d.words();
        std::string dispatcher = words.substr(words.rfind("mod simd {"));
        for (const char* copy : {"simd_avx2", "simd_sse2", "simd_fallback"}) {
            bool called = false;
            for (const char* expected : c.called) called = called || std::string(expected) == copy;
            // The fallback stands beside the dispatcher's module, the
            // others in its hidden one.
            const std::string home = std::string(copy) == "simd_fallback" ? "super::" : "__copies::";
            EXPECT_EQ(dispatcher.find(d.fixture.words(home + copy + "::f()")) != std::string::npos, called)
                << copy << ": " << dispatcher;
        }
    }
}

TEST(Dispatch, ImportsThatEveryCopyShares) {
    Dispatched d("", "mod simd { use core::arch::x86_64::*; pub use super::X as Y; "
                     "use self::m::Z; use m::W; #[for_target_feature(\"avx2\")] use a::B; "
                     "mod m {} }");
    std::string words = d.words();
    std::string dispatcher = without_choice(words.substr(words.rfind("mod simd {")));
    EXPECT_EQ(dispatcher, d.fixture.words("mod simd { #[allow(unused_imports)] use core::arch::"
                                          "x86_64::*; #[allow(unused_imports)] pub use super::X as Y; }"));
}

// A checked function stands in the dispatcher's module, its signature as the
// dispatcher's, so that every name in it (an import of the module, `super::`,
// `self::`, a trait that shares its name with a derive macro) means there
// what it means in the module; `checked::COPY` re-exports it under the
// function's name.
TEST(Dispatch, CheckedFunctionsStandBesideTheDispatcherAndAreReexported) {
    Dispatched d("\"sse2\"",
                 "mod simd { use std::collections::HashMap; use core::fmt::Debug; "
                 "pub fn f<T: Debug>(o: super::Outer, m: &self::HashMap<u8, T>) {} "
                 "#[cfg(all())] pub fn r#match() {} pub fn __checked_0_g() {} pub fn g() {} }");
    std::string words = d.words();
    std::string dispatcher = words.substr(words.rfind("mod simd {"));
    const std::string checked_module = d.fixture.words("pub mod checked");
    size_t checked_at = dispatcher.find(checked_module);
    ASSERT_NE(checked_at, std::string::npos);
    struct Case {
        const char* defined;     // before `checked`, beside the dispatcher
        const char* reexported;  // inside `checked::simd_sse2`
    };
    const Case cases[] = {
        {"pub fn __checked_0_f<T: Debug>(o: super::Outer, m: &self::HashMap<u8, T>) -> "
         "__Option<()>",
         "#[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_0_f as f;"},
        // A raw name keeps its `r#` where it is the function's, and the
        // function's gate is on both.
        {"#[cfg(all())] #[doc = \" `simd_sse2`'s function where the processor has its features.\"] "
         "#[doc(hidden)] #[allow(dead_code)] #[inline] pub fn __checked_0_match()",
         "#[cfg(all())] #[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_0_match as r#match;"},
        // A name that the module holds already gets more underscores.
        {"pub fn ___checked_0_g()", "pub use super::super::___checked_0_g as g;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defined);
        size_t defined = dispatcher.find(d.fixture.words(c.defined));
        EXPECT_LT(defined, checked_at) << dispatcher;
        size_t reexported = dispatcher.find(d.fixture.words(c.reexported));
        EXPECT_NE(reexported, std::string::npos) << dispatcher;
        EXPECT_GT(reexported, checked_at);
    }
    EXPECT_TRUE(d.errors().empty());
}

// The dispatcher's `checked` module takes its name from no user's item: an
// import of the module's under that name is left to the copies, and one that
// the dispatcher would re-export is an error at the name.
TEST(Dispatch, AnImportNamedCheckedIsNoItemOfTheDispatchers) {
    struct Case {
        const char* import;
        bool reexport;  // an error at `checked`
    };
    const Case cases[] = {
        {"use core::primitive::u8 as checked;", false},
        {"use a::{b, checked};", false},
        {"use a::checked::{self};", false},
        {"pub use core::primitive::u8 as checked;", true},
        {"pub(crate) use a::{checked, b};", true},
        // Uses that the dispatcher leaves out anyway.
        {"#[for_target_feature(\"sse2\")] pub use a::checked;", false},
        {"pub use self::m::checked; mod m { pub struct checked; }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.import);
        Dispatched d("\"sse2\"", std::string("mod simd { ") + c.import + " pub fn f() {} }");
        std::string words = d.words();
        std::string dispatcher = without_hidden_copies(words.substr(words.rfind("mod simd {")));
        // The only import but the dispatcher's name for `Option` is the
        // checked function's.
        const std::string alias = d.fixture.words(kOptionAlias);
        ASSERT_NE(dispatcher.find(alias), std::string::npos) << dispatcher;
        dispatcher.erase(dispatcher.find(alias), alias.size());
        EXPECT_EQ(dispatcher.find(" use "), dispatcher.find(" " + d.fixture.words("use super::super::__checked_0_f")))
            << dispatcher;
        std::vector<CompileError> expected;
        if (c.reexport) {
            expected.push_back({"the dispatcher's module of checked functions is `checked`, so it cannot re-export "
                                "this under that name too: re-export it under another name (`as ...`)",
                                d.fixture.at("item", "checked")});
        }
        EXPECT_EQ(d.errors(), expected);
        // A signature that names it is skipped after that error, refused
        // otherwise, as for any name the copies alone have.
        Dispatched named("\"sse2\"", std::string("mod simd { ") + c.import + " pub fn f(x: checked::X) {} }");
        std::vector<CompileError> errors = named.errors();
        if (!c.reexport) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].message, "cannot dispatch `f`: its signature names `checked`, which each copy of the "
                                         "module defines for itself");
        } else {
            EXPECT_EQ(errors.size(), 1u);
        }
    }
}

// Under the dispatcher, the attributes that mean on a function compiled with
// target features what they mean on a plain one go where they do that: what
// concerns the callers on the outer function, the dispatcher and (but for
// doc(hidden), which hides the re-export instead) the checked functions;
// what concerns the code on the inner function; track_caller on every layer
// between the caller and the body. The lower macros still refuse them.
TEST(Dispatch, AttributesThatMeanWhatTheyMeanOnAPlainFunction) {
    struct Case {
        const char* attrs;
        const char* outer;       // the copy's outer function, after #[inline(always)]
        const char* inner;       // its inner function, after #[target_feature(...)]
        const char* dispatcher;  // the dispatcher's, before its #[inline]
        const char* checked;     // the checked function's, before its doc
    };
    const Case cases[] = {
        {"#[must_use]", "#[must_use]", "", "#[must_use]", "#[must_use]"},
        {"#[must_use = \"why\"]", "#[must_use = \"why\"]", "", "#[must_use = \"why\"]", "#[must_use = \"why\"]"},
        {"#[cold]", "", "#[cold]", "", ""},
        {"#[inline(never)]", "", "#[inline(never)]", "", ""},
        {"#[inline] #[cold]", "", "#[inline] #[cold]", "", ""},
        {"#[track_caller]", "#[track_caller]", "#[track_caller]", "#[track_caller]", "#[track_caller]"},
        {"#[doc(hidden)]", "#[doc(hidden)]", "", "#[doc(hidden)]", ""},
        {"#[cold] #[must_use] #[track_caller]", "#[must_use] #[track_caller]", "#[cold] #[track_caller]",
         "#[must_use] #[track_caller]", "#[must_use] #[track_caller]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        const std::string function = std::string(c.attrs) + " pub fn f() {}";
        Dispatched d("\"sse2\"", "mod simd { " + function + " pub struct S; impl S { " + c.attrs +
                                     " pub fn m(&self) {} } }");
        EXPECT_TRUE(d.errors().empty());
        const std::string words = d.words();
        auto expect_in = [&](const std::string& text) {
            EXPECT_NE(words.find(head_words(d.fixture, text)), std::string::npos) << text << "\nin: " << words;
        };
        // The copies' inner functions keep their bodies as ordinary as the
        // fallback's (Context::ordinary_bodies) before the user's attributes.
        const std::string feature =
            "#[target_feature(enable = \"sse2\")] #[deny(unsafe_op_in_unsafe_fn)] #[allow(unused_unsafe)] ";
        expect_in(std::string("pub(super) mod simd_sse2 { #[inline(always)] ") + c.outer + " pub fn f() { " + feature +
                  c.inner + " unsafe fn _impl_f() {}");
        expect_in(std::string("#[inline(always)] ") + c.outer + " pub fn m(&self) {");
        expect_in(feature + c.inner + " unsafe fn _impl_m(&self) {}");
        const std::string dispatcher = without_hidden_copies(words.substr(words.rfind("mod simd {")));
        EXPECT_NE(dispatcher.find(head_words(d.fixture, std::string("mod simd { ") + kOptionAlias + " " + c.dispatcher + " #[inline] pub fn f() {")),
                  std::string::npos)
            << dispatcher;
        expect_in(std::string(c.checked) + " #[doc = \" `simd_sse2`'s function where the processor has its features.\"]");
        const bool hidden = std::string(c.attrs).find("hidden") != std::string::npos;
        expect_in(std::string(hidden ? "#[doc(hidden)]" : "#[doc(inline)]") +
                  " #[allow(unused_imports)] pub use super::super::__checked_0_f as f;");

        const std::string unsupported = "unsupported by #[unsafe_target_feature(...)]";
        // The lower macros take `#[inline]`.
        const size_t first_refused = std::string(c.attrs).rfind("#[inline] ", 0) == 0 ? 1 : 0;
        Fixture fixture;
        TokenStream args = fixture.lex("args", "\"sse2\"");
        TokenStream item = fixture.lex("item", function);
        EXPECT_EQ(fixture.errors(unsafe_target_feature(args, item, fixture.context())),
                  (std::vector<CompileError>{{unsupported, fixture.at("item", "#", first_refused)}}));
        Fixture specialized;
        TokenStream specialized_args = specialized.lex("args", "\"sse2\"");
        TokenStream module = specialized.lex("item", "mod simd { " + function + " }");
        EXPECT_EQ(specialized.errors(unsafe_target_feature_specialize(specialized_args, module, specialized.context())),
                  (std::vector<CompileError>{{unsupported, specialized.at("item", "#", first_refused)}}));
    }
}

// Each refusal of the rewriting: under the specializer the lower macros' one
// message, as it always read; under the dispatcher, at the same token, what
// is refused and what to write instead, naming the dispatcher.
TEST(Dispatch, RefusalsNameTheDispatcherAndSayWhatToDo) {
    struct Case {
        const char* items;
        const char* at;
        const char* advice;  // a part of the dispatcher's message after the macro's name
        const char* lower = "unsupported by #[unsafe_target_feature(...)]";
    };
    const Case cases[] = {
        {"const fn g() {}", "const", "drop `const`"},
        {"async fn g() {}", "async", "make it a plain `fn`"},
        {"extern \"C\" fn g() {}", "extern", "call the module's functions from it"},
        {"fn g(a: u8, ...) {}", "...", "take a slice instead of `...`"},
        {"fn g(#[cfg(all())] a: u8) {}", "#[cfg", "remove the attribute from the parameter"},
        {"fn g((a, b): (u8, u8)) {}", "(a, b)", "bind a name instead of a pattern (`name: Type`)"},
        {"struct S; impl S { fn g(self: Box<Self>) {} }", ": Box", "take `self`, `&self` or `&mut self`"},
        {"impl S { fn g(#[cfg(all())] self) {} }", "#[cfg", "remove the attribute from the parameter"},
        {"fn g(&self) {}", "&self", "only methods take `self`",
         "unsupported by #[unsafe_target_feature(...)]; put the attribute on the outer `impl`"},
        {"#[warn(unused)] fn g() {}", "#[warn", "remove it, or move the function out of the module"},
        {"#[export_name = \"g\"] fn g() {}", "#[export_name", "`#[export_name = ...]` on a function"},
        {"#[inline(hint)] fn g() {}", "#[inline", "`#[inline(...)]` on a function"},
        {"#[inline(always) x] fn g() {}", "#[inline", "this form of attribute"},
        {"#[::std::prelude::v1::test] fn g() {}", "#[::", "`#[::std::prelude::v1::test]` on a function"},
        {"default impl S {}", "default", "move the impl block out of the module"},
        {"struct S; unsafe impl Send for S {}", "unsafe", "implement the trait there for each copy's type"},
        {"impl S { default fn g() {} }", "default", "move its impl block out of the module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        const std::string module = std::string("mod simd { ") + c.items + " pub fn f() {} }";
        Fixture specialized;
        TokenStream args = specialized.lex("args", "\"sse2\"");
        TokenStream item = specialized.lex("item", module);
        EXPECT_EQ(specialized.errors(unsafe_target_feature_specialize(args, item, specialized.context())),
                  (std::vector<CompileError>{{c.lower, specialized.at("item", c.at)}}));
        Dispatched d("\"sse2\"", module);
        std::vector<CompileError> errors = d.errors();
        ASSERT_EQ(errors.size(), 1u) << d.words();
        EXPECT_EQ(errors[0].location, d.fixture.at("item", c.at));
        const std::string& message = errors[0].message;
        EXPECT_EQ(message.rfind("cannot ", 0), 0u) << message;
        EXPECT_NE(message.find(" under #[target_feature_dispatch(...)]: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.advice), std::string::npos) << message;
    }
}

// What would compile to less than was asked for is an error beside the
// expansion, which is still written in full: no feature sets (at the
// attribute), a mark other than "" whose feature no copy has (at its
// literal, once per item), and a module without a public function (at its
// name). A mark that is no string literal, and a marked public function,
// keep the one error they have.
TEST(Dispatch, WhatWouldCompileToLessIsAnErrorBesideTheExpansion) {
    const std::string to_less_than = "matches no copy of `simd`";
    struct Case {
        const char* args;
        const char* items;
        struct Expected {
            std::string message;  // its start
            std::string file;     // of the needle; none for the call site
            std::string needle;
        };
        std::vector<Expected> errors;
    };
    const Case cases[] = {
        {"", "pub fn f() {}", {{"#[target_feature_dispatch(...)] needs the feature sets to dispatch on", "", ""}}},
        {"\"sse2\"", "#[for_target_feature(\"avx2\")] const A: u8 = 0; pub fn f() {}",
         {{"`#[for_target_feature(\"avx2\")]` matches no copy of `simd`, so the item would be in none: mark it with "
           "a feature of a copy (`sse2`), with \"\" for the fallback copy alone, or add a copy that enables `avx2`",
           "item", "\"avx2\""}}},
        {"\"avx2,fma\", conditional(\"sse2\", x)",
         "#[for_target_feature(\"fma\")] #[for_target_feature(\"sse2\")] #[for_target_feature(\"avx\")] "
         "#[for_target_feature(\"avx512f\")] const A: u8 = 0; pub fn f() {}",
         {{"`#[for_target_feature(\"avx\")]` matches no copy of `simd`, so the item would be in none: mark it with a "
           "feature of a copy (`avx2`, `fma` or `sse2`)", "item", "\"avx\""}}},
        {"\"avx2,fma\"", "#[for_target_feature(\"avx2, fma\")] fn g() {} pub fn f() {}",
         {{"`#[for_target_feature(\"avx2, fma\")]` matches no copy of `simd`: a mark names one feature, so mark the "
           "item once for each (`#[for_target_feature(\"avx2\")] #[for_target_feature(\"fma\")]`)", "item", "\"avx2, fma\""}}},
        // The features of a copy that is an error of its own count.
        {"\"avx2\", \"frob\"", "#[for_target_feature(\"frob\")] fn g() {} pub fn f() {}",
         {{"cannot dispatch on `frob`", "args", "\"frob\""}}},
        {"\"sse2\"", "#[for_target_feature(\"\")] const A: u8 = 0; #[for_target_feature(\"sse2\")] const A: u8 = 1; "
                     "pub fn f() {}",
         {}},
        {"\"sse2\"", "#[for_target_feature(1)] #[for_target_feature(\"avx2\")] const A: u8 = 0; pub fn f() {}",
         {{"expected string literal", "item", "1)]"}}},
        {"\"sse2\"", "#[for_target_feature(\"avx2\")] pub fn f() {} pub fn g() {}",
         {{"cannot dispatch `f`: it is marked", "item", "f()"}}},
        {"\"sse2\"", "fn f() {} pub(self) fn g() {} #[test] pub fn h() {} pub mod m { pub fn i() {} } pub struct S;",
         {{"module `simd` has no public function for #[target_feature_dispatch(...)] to dispatch: make `pub` the "
           "functions that its callers should reach, or copy the module with "
           "#[unsafe_target_feature_specialize(...)] instead", "item", "simd"}}},
        // A public function refused at its name is the module's one error.
        {"\"sse2\"", "pub fn f() -> impl Copy { 0u8 }", {{"cannot dispatch `f`: it returns `impl Trait`", "item", "f()"}}},
        {"\"sse2\"", "pub(crate) fn f() {}", {}},
        {"\"sse2\"", "pub const fn f() {}", {{"cannot compile a `const fn`", "item", "const"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " / " + c.items);
        Dispatched d(c.args, std::string("mod simd { ") + c.items + " }");
        std::vector<CompileError> errors = d.errors();
        // Each copy repeats the copies' own errors at one place: the compiler shows them once.
        errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
        ASSERT_EQ(errors.size(), c.errors.size()) << d.words();
        for (size_t i = 0; i < errors.size(); ++i) {
            const auto& expected = c.errors[i];
            EXPECT_EQ(errors[i].message.substr(0, expected.message.size()), expected.message);
            EXPECT_EQ(errors[i].location,
                      expected.file.empty() ? d.fixture.call_site() : d.fixture.at(expected.file, expected.needle));
        }
        // The dispatcher's module is still written.
        EXPECT_NE(d.words().find(head_words(d.fixture, "mod simd {")), std::string::npos);
    }
}

TEST(Dispatch, FeaturesThatCannotBeDetectedAreReportedAtTheirLiteral) {
    struct Case {
        const char* args;
        const char* message;
        const char* at;
    };
    const Case cases[] = {
        {"\"avx2\", \"sse2,frob\"",
         "cannot dispatch on `frob`: not a feature that the dispatcher can check on x86, x86_64, aarch64 or "
         "wasm32 (detected at run time, or on wasm32 enabled at compile time)", "\"sse2,frob\""},
        // wasm32 has no detection, and its copies are chosen at compile time.
        {"\"simd128,sse2\"",
         "cannot dispatch on `simd128` and `sse2` together: `simd128` is a wasm32 feature, `sse2` an x86 one",
         "\"simd128,sse2\""},
        // Detected, but gated in `target_feature`.
        {"\"rtm\"",
         "cannot dispatch on `rtm`: no stable Rust up to 1.95 both detects it at run time and "
         "enables it in `target_feature`", "\"rtm\""},
        // Detected on aarch64, but no `target_feature` name.
        {"\"pmull\"",
         "cannot dispatch on `pmull`: no stable Rust up to 1.95 both detects it at run time and "
         "enables it in `target_feature`", "\"pmull\""},
        {"\"avx2,neon\"",
         "cannot dispatch on `avx2` and `neon` together: `avx2` is an x86 feature, `neon` an "
         "aarch64 one", "\"avx2,neon\""},
        // `aes` is of both: the name to blame is `avx2`.
        {"\"neon\", \"aes,avx2,neon\"",
         "cannot dispatch on `avx2` and `neon` together: `avx2` is an x86 feature, `neon` an "
         "aarch64 one", "\"aes,avx2,neon\""},
        {"\"neon,aes,avx2\"",
         "cannot dispatch on `neon` and `avx2` together: `neon` is an aarch64 feature, `avx2` an "
         "x86 one", "\"neon,aes,avx2\""},
        {"conditional(\"avx2,\", x)", "cannot dispatch on an empty feature name", "\"avx2,\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Dispatched d(c.args, "mod simd { pub fn f() {} }");
        EXPECT_EQ(d.errors(), (std::vector<CompileError>{{c.message, d.fixture.at("args", c.at)}}));
        // The other copies, the fallback and the dispatcher are still emitted.
        EXPECT_NE(d.words().find(d.fixture.words("super::simd_fallback::f()")), std::string::npos);
    }
}

// What the compiler that builds the crate lacks is our error, naming the
// first version that has it, instead of the compiler's E0658 at the copy.
TEST(Dispatch, FeaturesNewerThanTheCompilerNameTheFirstVersionThatHasThem) {
    struct Case {
        const char* lit;
        unsigned minor;
        const char* message;  // empty where the list is accepted
        uint8_t arches;
    };
    const Case cases[] = {
        {"\"avx512f\"", 63,
         "cannot dispatch on `avx512f` with Rust 1.63: it needs Rust 1.89 or later, the first to "
         "both detect it at run time and enable it in `target_feature`", 0},
        {"\"avx2,gfni\"", 88,
         "cannot dispatch on `gfni` with Rust 1.88: it needs Rust 1.89 or later, the first to "
         "both detect it at run time and enable it in `target_feature`", 0},
        {"\"cmpxchg16b\"", 68,
         "cannot dispatch on `cmpxchg16b` with Rust 1.68: it needs Rust 1.69 or later, the first "
         "to both detect it at run time and enable it in `target_feature`", 0},
        {"\"avx512f,avx512vl\"", 89, "", kArchX86},
        // An aarch64 name on 1.63, an x86 one too from 1.89.
        {"\"sm4\"", 63, "", kArchAarch64},
        {"\"sm4\"", 89, "", kArchX86 | kArchAarch64},
        // Too new on x86 does not make a list of aarch64 names wrong.
        {"\"neon,sm4\"", 63, "", kArchAarch64},
        {"\"avx2,sm4\"", 63,
         "cannot dispatch on `avx2` and `sm4` together: `avx2` is an x86 feature, `sm4` an "
         "aarch64 one", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lit) + " on 1." + std::to_string(c.minor));
        Fixture fixture;
        TokenStream args = fixture.lex("args", c.lit);
        Result<SpecializeArgs> parsed = parse_specialize_args(args, fixture.context());
        ASSERT_TRUE(parsed);
        const syntax::LitStr& lit = parsed->args[0].lit();
        Result<uint8_t> arches = copy_arches(lit, feature_list(lit.value), c.minor);
        if (*c.message == '\0') {
            ASSERT_TRUE(arches) << arches.error().message;
            EXPECT_EQ(*arches, c.arches);
        } else {
            ASSERT_FALSE(arches);
            EXPECT_EQ(arches.error().message, c.message);
            EXPECT_EQ(fixture.location(arches.error().start), fixture.at("args", c.lit));
        }
    }
}

// One list for every architecture: each copy and its module of checked
// functions exist only where its features do; elsewhere its detector says
// no and its name is the fallback's, so its branch needs no gate.
TEST(Dispatch, EachCopyIsGatedToTheArchitecturesOfItsFeatures) {
    Dispatched d("\"avx2,fma\", \"neon\", conditional(\"aes\", feature = \"x\")",
                 "mod simd { pub fn f() {} }");
    EXPECT_TRUE(d.errors().empty());
    const std::string x86 = "any(target_arch = \"x86\", target_arch = \"x86_64\")";
    const std::string aarch64 = "target_arch = \"aarch64\"";
    const std::string both = "any(target_arch = \"x86\", target_arch = \"x86_64\", target_arch = \"aarch64\")";
    const std::string detect_aarch64 = "::std::arch::is_aarch64_feature_detected!";
    const std::string words = d.words();
    const std::vector<std::string> expected = {
        "#[cfg(" + x86 + ")] pub(super) mod simd_avx2_fma",
        "#[cfg(" + aarch64 + ")] pub(super) mod simd_neon",
        "#[cfg(" + both + ")] #[cfg(feature = \"x\")] pub(super) mod simd_aes",
        "if __copies::__detected_0() { return __copies::simd_avx2_fma::f(); } "
            "if __copies::__detected_1() { return __copies::simd_neon::f(); } "
            "if __copies::__detected_2() { return __copies::simd_aes::f(); } "
            "super::simd_fallback::f()",
        // The detections, under the copies' gates, and where a copy does not
        // exist a detector that says no and the fallback under its name.
        "#[cfg(" + aarch64 + ")] #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_1() -> bool { " +
            detect_aarch64 + "(\"neon\") } "
            "#[cfg(not(" + aarch64 + "))] #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_1() -> bool "
            "{ false } #[cfg(not(" + aarch64 + "))] #[allow(unused_imports)] "
            "pub(super) use super::super::simd_fallback as simd_neon;",
        "#[cfg(all(" + aarch64 + ", feature = \"x\"))] #[allow(dead_code)] #[inline(always)] "
            "pub(super) fn __detected_2() -> bool { " + detect_aarch64 + "(\"aes\") } "
            "#[cfg(not(any(all(" + x86 + ", feature = \"x\"), all(" + aarch64 + ", feature = \"x\"))))] "
            "#[allow(dead_code)] #[inline(always)] pub(super) fn __detected_2() -> bool { false } "
            "#[cfg(not(any(all(" + x86 + ", feature = \"x\"), all(" + aarch64 + ", feature = \"x\"))))] "
            "#[allow(unused_imports)] pub(super) use super::super::simd_fallback as simd_aes;",
        // The checked functions need no gate of their own; their modules in
        // `checked` have the copies'.
        "#[doc = \" `simd_neon`'s function where the processor has its features.\"]",
        "#[doc = \" `simd_aes`'s function where the processor has its features.\"]",
        "#[cfg(" + aarch64 + ")] #[doc = \" The functions of `simd_neon`, run only where the processor has "
            "its features.\"] pub mod simd_neon",
    };
    for (const std::string& part : expected) {
        EXPECT_NE(words.find(d.fixture.words(part)), std::string::npos) << part << "\n" << words;
    }
}

TEST(Dispatch, FeaturesOfBothArchitecturesAreDetectedOnEach) {
    Dispatched d("\"aes\"", "mod simd { pub fn f() {} }");
    std::string words = d.words();
    // One branch, whose gate holds on both.
    EXPECT_NE(words.find(d.fixture.words("if __copies::__detected_0()"
                                         " { return __copies::simd_aes::f(); } "
                                         "super::simd_fallback::f()")),
              std::string::npos)
        << words;
    // The detection, once per architecture.
    EXPECT_NE(words.find(d.fixture.words("#[cfg(any(target_arch = \"x86\", target_arch = \"x86_64\"))] "
                                         "#[allow(dead_code)] #[inline(always)] pub(super) fn __detected_0() -> bool { " +
                                         detect("aes") + " } #[cfg(target_arch = \"aarch64\")] "
                                         "#[allow(dead_code)] #[inline(always)] pub(super) fn __detected_0() -> bool { "
                                         "::std::arch::is_aarch64_feature_detected!(\"aes\") }")),
              std::string::npos)
        << words;
}

// The documentation every method of `Choice` has in place of the function's.
std::string method_doc(const char* name) {
    return std::string("#[doc = \" The module's `") + name +
           "` in the copy this value stands for, with no check of the processor.\"] ";
}

// A method of `Choice` is the dispatcher's function with `self` first: the
// same generics, placeholders, `unsafe` and lints, the attributes that
// concern its callers, and a `match` where the dispatcher has its branches;
// a function that the copies reject calls the fallback, as its dispatcher
// does, and one that the dispatcher cannot write has no method either.
TEST(Dispatch, ChoiceMethodsAreTheDispatchersFunctionsWithASelfReceiver) {
    struct Case {
        const char* function;
        const char* method;  // "" for none; ARM for the copy's arm's head
    };
    const Case cases[] = {
        {"pub fn sum<'a, T: Copy, const N: usize>(v: &'a [T; N], _: u8, mut m: u8) -> T where T: Default { v[0] }",
         "#[inline] pub fn sum<'a, T: Copy, const N: usize>(self, v: &'a [T; N], __arg_1__: u8, m: u8) -> T "
         "where T: Default { match self.copy { ARM __copies::simd_sse2::sum::<T, N>(v, __arg_1__, m), "
         "__Copy::Fallback => super::simd_fallback::sum::<T, N>(v, __arg_1__, m) } }"},
        {"pub(crate) unsafe fn read(p: *const u8) -> u8 { *p }",
         "#[allow(unused_unsafe)] #[inline] pub(crate) unsafe fn read(self, p: *const u8) -> u8 { match self.copy { "
         "ARM unsafe { __copies::simd_sse2::read(p) }, "
         "__Copy::Fallback => unsafe { super::simd_fallback::read(p) } } }"},
        {"pub fn each(f: impl Fn(u8)) { f(1) }",
         "#[inline] pub fn each(self, f: impl Fn(u8)) { match self.copy { ARM __copies::simd_sse2::each(f), "
         "__Copy::Fallback => super::simd_fallback::each(f) } }"},
        {"pub fn fail() -> ! { loop {} }",
         "#[allow(unreachable_code, clippy::diverging_sub_expression)] #[inline] pub fn fail(self) -> ! { "
         "match self.copy { ARM __copies::simd_sse2::fail(), __Copy::Fallback => super::simd_fallback::fail() } }"},
        // The doc comment stays the dispatcher's, whose examples would run
        // again as the method's; cold and inline(never) are the copies'.
        {"/// Doc.\n#[must_use] #[track_caller] #[doc(hidden)] #[cold] #[inline(never)] #[allow(unused)] pub fn f() {}",
         "#[must_use] #[track_caller] #[doc(hidden)] #[allow(unused)] DOC #[inline] pub fn f(self) { "
         "match self.copy { ARM __copies::simd_sse2::f(), __Copy::Fallback => super::simd_fallback::f() } }"},
        // What the copies reject, the method calls in the fallback alone.
        {"pub const fn k() -> u8 { 1 }", "#[inline] pub const fn k(self) -> u8 { super::simd_fallback::k() }"},
        {"pub async fn f(a: u8) -> u8 { a }",
         "#[inline] pub async fn f(self, a: u8) -> u8 { super::simd_fallback::f(a).await }"},
        {"pub extern \"C\" fn f() {}", "#[inline] pub extern \"C\" fn f(self) { super::simd_fallback::f() }"},
        // A receiver, which the fallback reports, and a parameter attribute,
        // which the dispatcher cannot pass on.
        {"pub fn f(&self) {}", ""},
        {"pub fn f(#[cfg(all())] a: u8) {}", ""},
    };
    const std::string arm = "__Copy::Copy0 =>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Dispatched d("\"sse2\"", std::string("mod simd { ") + c.function + " }");
        const std::string words = d.words();
        const size_t impl = words.find(head_words(d.fixture, "impl Choice {"));
        ASSERT_NE(impl, std::string::npos) << words;
        const std::string methods = words.substr(impl, words.find(d.fixture.words("impl ::core::fmt::Debug")) - impl);
        if (*c.method == '\0') {
            EXPECT_EQ(methods.find(open_words(d.fixture, "fn f(self")), std::string::npos) << methods;
            continue;
        }
        std::string expected(c.method);
        if (size_t at = expected.find("ARM"); at != std::string::npos) expected.replace(at, 3, arm);
        if (size_t at = expected.find("DOC "); at != std::string::npos) {
            expected.replace(at, 4, method_doc("f"));
        } else {
            const size_t name = expected.find(" fn ") + 4;
            expected.insert(0, method_doc(expected.substr(name, expected.find_first_of("(<", name) - name).c_str()));
        }
        EXPECT_NE(methods.find(d.fixture.words(expected)), std::string::npos) << methods;
    }
}

// Each `#[cfg(GATE)]` of `words` that `lead` and a number follow, as the
// gate's words and the number, in order.
std::vector<std::pair<std::string, int>> gated(const std::string& words, const std::string& lead) {
    std::vector<std::pair<std::string, int>> found;
    const std::string cfg = "# [ cfg ( ";
    for (size_t at = words.find(cfg); at != std::string::npos; at = words.find(cfg, at + 1)) {
        size_t close = at + cfg.size() - 2;
        for (int depth = 0; close < words.size(); ++close) {
            if (words[close] == '(') ++depth;
            if (words[close] == ')' && --depth == 0) break;
        }
        const size_t after = close + 4;  // past ") ] "
        if (words.compare(after, lead.size(), lead) != 0) continue;
        const size_t number = after + lead.size();
        found.emplace_back(words.substr(at + cfg.size(), close - 1 - at - cfg.size()),
                           std::stoi(words.substr(number, words.find(' ', number) - number)));
    }
    return found;
}

// The tokens of a function from its head to the end of its body.
std::string function_words(const std::string& words, const std::string& head) {
    const size_t begin = words.find(head);
    if (begin == std::string::npos) return "";
    int depth = 0;
    for (size_t i = words.find('{', begin); i < words.size(); ++i) {
        if (words[i] == '{') ++depth;
        if (words[i] == '}' && --depth == 0) return words.substr(begin, i + 1 - begin);
    }
    return "";
}

// Each copy's detector stands under the gates where its features are
// detected, and under the negation of them all a detector that says no,
// beside the fallback under the copy's name: so `best`, `supported`, `name`,
// each method and the dispatcher reach every copy with no gate of their own,
// on every architecture, for conditional copies and where a copy whose
// features cannot be checked is left out.
TEST(Dispatch, WhereACopyDoesNotExistItsDetectorSaysNoAndItsNameIsTheFallback) {
    const char* cases[] = {
        "\"avx2,fma\", \"neon\", conditional(\"aes\", feature = \"x\")",
        "\"aes\", \"sse2\"",
        "\"rtm\", \"avx2\", \"avx2,rtm\", conditional(\"sse4.1\", any())",
        "\"avx2\", \"avx2\"",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        Dispatched d(args, "mod simd { pub fn f() {} }");
        const std::string words = d.words();
        const auto detectors =
            gated(words, "# [ allow ( dead_code ) ] # [ inline ( always ) ] pub ( super ) fn __detected_");
        ASSERT_FALSE(detectors.empty()) << words;
        std::map<int, std::vector<std::string>> present;
        std::map<int, std::string> absent;
        for (const auto& [gate, number] : detectors) {
            if (gate.rfind("not ( ", 0) == 0) {
                EXPECT_EQ(absent.count(number), 0u) << gate;
                absent[number] = gate;
            } else {
                EXPECT_EQ(absent.count(number), 0u) << "a gate after the negation: " << gate;
                present[number].push_back(gate);
            }
        }
        ASSERT_EQ(present.size(), absent.size()) << words;
        for (const auto& [number, gates] : present) {
            std::string any = gates[0];
            if (gates.size() > 1) {
                any = "any ( " + gates[0];
                for (size_t i = 1; i < gates.size(); ++i) any += " , " + gates[i];
                any += " )";
            }
            const std::string negation = "not ( " + any + " )";
            EXPECT_EQ(absent[number], negation);
            const std::string alias = "# [ cfg ( " + negation + " ) ] # [ allow ( unused_imports ) ] pub ( super ) "
                                      "use super : : super : : simd_fallback as simd_";
            EXPECT_NE(words.find(alias), std::string::npos) << alias << "\n" << words;
        }
        for (const char* head : {"pub fn best() -> Self", "pub fn supported()", "pub fn name(self)", "pub fn f(self)"}) {
            const std::string body = function_words(words, d.fixture.words(head));
            ASSERT_FALSE(body.empty()) << head;
            EXPECT_EQ(body.find("# [ cfg"), std::string::npos) << body;
            // In the copies' own order, each arm calling its copy.
            size_t at = 0;
            for (const auto& entry : present) {
                const std::string copy = "__Copy : : Copy" + std::to_string(entry.first);
                at = body.find(copy, at);
                EXPECT_NE(at, std::string::npos) << copy << "\n" << body;
            }
        }
        EXPECT_EQ(words.find("macro_rules"), std::string::npos);
    }
}

// A dispatched function that would take a name of `Choice`'s own is an
// error at its name and keeps its dispatcher and checked functions; a
// signature that names `Choice` would mean the dispatcher's in the
// dispatcher's module and the module's own in the copies; a re-export under
// that name is an error at it, as under `checked`. Other names are free.
TEST(Dispatch, NamesThatChoiceTakes) {
    struct Case {
        std::string items;
        std::string message;  // empty for none
        std::string at;
        std::string method;  // the head of a method that `Choice` has, or empty
    };
    auto own = [](const char* name) {
        return std::string("cannot make `") + name + "` a method of the dispatcher's `Choice`, whose own `" + name +
               "` takes that name: rename the function";
    };
    const std::string refused =
        "cannot dispatch `f`: its signature names `Choice`, which in the dispatcher's module is its type of a "
        "chosen copy: name that type by a longer path (`super::...`, `crate::...`) or import it under another "
        "name (`as ...`)";
    const std::string reexport = "the dispatcher's type of a chosen copy is `Choice`, so it cannot re-export this "
                                 "under that name too: re-export it under another name (`as ...`)";
    const Case cases[] = {
        {"pub fn best() {}", own("best"), "best", ""},
        {"pub fn supported(a: u8) {}", own("supported"), "supported", ""},
        {"pub fn fallback() {}", own("fallback"), "fallback", ""},
        {"pub unsafe fn r#name() {}", own("name"), "r#name", ""},
        // Taken by the copies' error already.
        {"pub const fn name() {}", "", "", ""},
        // The struct has named fields, so that it takes no function's name.
        {"#[allow(non_snake_case)] pub fn Choice() {}", "", "", "pub fn Choice(self)"},
        {"pub fn bests() {}", "", "", "pub fn bests(self)"},
        {"use super::*; pub fn f(c: Choice) {}", refused, "f(c", ""},
        {"pub fn f() -> self::Choice { loop {} }", refused, "f()", ""},
        {"use a::Choice; pub fn f<T: Into<Choice>>(t: T) {}", refused, "f<", ""},
        {"pub fn f(c: super::Choice, d: a::Choice) {}", "", "", "pub fn f(self, c: super::Choice, d: a::Choice)"},
        {"pub fn f<Choice>(c: Choice) {}", "", "", "pub fn f<Choice>(self, c: Choice)"},
        // A private import under that name stays in the copies.
        {"use a::Choice; pub fn f() {}", "", "", "pub fn f(self)"},
        {"pub use a::Choice; pub fn f() {}", reexport, "Choice;", "pub fn f(self)"},
        {"pub(crate) use a::{b, Choice}; pub fn f(c: Choice) {}", reexport, "Choice}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Dispatched d("\"sse2\"", "mod simd { " + c.items + " }");
        std::vector<CompileError> expected;
        if (!c.message.empty()) expected.push_back({c.message, d.fixture.at("item", c.at.c_str())});
        std::vector<CompileError> errors;
        for (const CompileError& e : d.errors())
            if (e.message.find("cannot compile a `const fn`") == std::string::npos) errors.push_back(e);
        EXPECT_EQ(errors, expected);
        const std::string words = d.words();
        const std::string dispatcher = without_hidden_copies(words.substr(words.rfind("mod simd {")));
        // No import of another `Choice` beside the dispatcher's.
        EXPECT_EQ(dispatcher.find(d.fixture.words("use a")), std::string::npos) << dispatcher;
        const size_t impl = dispatcher.find(head_words(d.fixture, "impl Choice {"));
        ASSERT_NE(impl, std::string::npos) << dispatcher;
        const std::string methods =
            dispatcher.substr(impl, dispatcher.find(d.fixture.words("impl ::core::fmt::Debug")) - impl);
        // Choice's own functions and the method, if any, once each.
        for (const char* head : {"pub fn best()", "pub fn supported()", "pub const fn fallback()", "pub fn name(self) ->"})
            EXPECT_EQ(methods.find(d.fixture.words(head)), methods.rfind(d.fixture.words(head))) << head;
        if (!c.method.empty()) {
            EXPECT_NE(methods.find(head_words(d.fixture, c.method + " {")), std::string::npos) << methods;
        } else {
            // `name` alone takes `self`.
            const std::string receiver = open_words(d.fixture, "(self");
            EXPECT_EQ(methods.find(receiver), methods.rfind(receiver)) << methods;
        }
        // A function named like Choice's own keeps its dispatcher.
        if (c.message.rfind("cannot make", 0) == 0) {
            EXPECT_NE(dispatcher.find(d.fixture.words("super::simd_fallback::" + c.at)),
                      std::string::npos);
        }
    }
}

// The private enum's name avoids those of the dispatcher's module.
TEST(Dispatch, TheEnumOfCopiesAvoidsTheModulesNames) {
    Dispatched d("\"sse2\"", "mod simd { use a::__Copy; struct ___Copy; pub fn f() {} }");
    const std::string words = d.words();
    EXPECT_NE(words.find(d.fixture.words("pub struct Choice { copy: ____Copy }")), std::string::npos) << words;
    EXPECT_NE(words.find(d.fixture.words("____Copy::Fallback => super::simd_fallback::f()")), std::string::npos);
    EXPECT_TRUE(d.errors().empty());
}

TEST(Dispatch, WholeCallDiagnostics) {
    struct Case {
        const char* args;
        const char* module;
        CompileError error;  // location as a needle of `file`
        const char* file;
    };
    // In these cases the one diagnostic takes the place of any other report. `r#simd` is refused
    // because copies are named by adding to the module's name, and `r#` cannot start such a longer
    // name.
    const Case cases[] = {
        {"\"avx2\"", "mod simd;",
         {"#[target_feature_dispatch(...)] needs the module's items: write them inside `{ }`", ";"},
         "item"},
        {"\"avx2\"", "mod r#simd {}",
         {"cannot name the copies of module `r#simd`: a raw identifier cannot begin a longer one",
          "r#simd"},
         "item"},
        {"\"avx2\" \"sse2\"", "mod simd {}", {"expected `,`", "\"sse2\""}, "args"},
        {"\"avx2\"", "fn simd() {}", {"expected `mod`", "fn"}, "item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Dispatched d(c.args, c.module);
        // Here `error.location` is still a piece of source text; `at` turns it into a real
        // location in whichever input `file` names.
        EXPECT_EQ(d.errors(), (std::vector<CompileError>{
                                  {c.error.message, d.fixture.at(c.file, c.error.location)}}));
    }
}

}  // namespace
}  // namespace tf
