// #[target_feature_dispatch(...)]: the copies beside the fallback and the
// dispatcher, which functions are dispatched, and the diagnostics for those
// that cannot be and for features that cannot be detected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixture.h"
#include "dispatch/dispatch.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::Fixture;

constexpr const char* kNoStdGate =
    "#[cfg(target_os = \"none\")] ::core::compile_error! { \"#[target_feature_dispatch(...)] "
    "detects the processor's features with the standard library, which this target lacks; "
    "use #[unsafe_target_feature_specialize(...)] and choose a copy yourself\" } ";

struct Dispatched {
    Fixture fixture;
    TokenStream out;
    Dispatched(const std::string& args, const std::string& module) {
        TokenStream arg_tokens = fixture.lex("args", args);
        out = target_feature_dispatch(arg_tokens, fixture.lex("item", module), fixture.context());
    }
    std::string words() const { return Fixture::words_of(out); }
    // Without the no_std gate, which every expanded module starts with.
    std::vector<CompileError> errors() const {
        std::vector<CompileError> found;
        for (const CompileError& e : fixture.errors(out))
            if (e.message.find("which this target lacks") == std::string::npos) found.push_back(e);
        return found;
    }
};

std::string specialized_words(const std::string& args, const std::string& module) {
    Fixture fixture;
    TokenStream arg_tokens = fixture.lex("args", args);
    return Fixture::words_of(
        unsafe_target_feature_specialize(arg_tokens, fixture.lex("item", module), fixture.context()));
}

// The specializer's copies as the dispatcher hides them: visible to its
// module alone.
std::string hidden(std::string copies) {
    for (size_t at = copies.find("pub mod "); at != std::string::npos; at = copies.find("pub mod ", at))
        copies.replace(at, 8, "pub ( super ) mod ");
    return copies;
}

// The dispatcher's module without the copies it hides.
std::string without_hidden_copies(const std::string& words) {
    const size_t begin = words.find("mod __copies {");
    if (begin == std::string::npos) return words;
    int depth = 0;
    for (size_t i = begin; i < words.size(); ++i) {
        if (words[i] == '{') ++depth;
        if (words[i] == '}' && --depth == 0) return words.substr(0, begin) + words.substr(i + 2);
    }
    return words;
}

// The gate macro `name`, for the copy detected where `where` holds.
std::string gate(const std::string& name, const std::string& where) {
    const std::string rules = " { ($($branch:tt)*) => ";
    return "#[cfg(" + where + ")] #[allow(unused_macros)] macro_rules! " + name + rules + "{ $($branch)* }; } " +
           "#[cfg(not(" + where + "))] #[allow(unused_macros)] macro_rules! " + name + rules + "{}; } ";
}

std::string detect(const char* feature) {
    return std::string("::std::arch::is_x86_feature_detected!(\"") + feature + "\")";
}

TEST(Dispatch, CopiesAsSpecializedThenFallbackThenDispatcher) {
    const std::string args = "\"avx2,fma\", conditional(\"avx512f\", feature = \"x\")";
    const std::string module =
        "/// Kernels.\npub mod simd { "
        "#[for_target_feature(\"avx2\")] const W: usize = 8; "
        "#[for_target_feature(\"avx512f\")] const W: usize = 16; "
        "const N: u8 = 1; #[for_target_feature(\"\")] const W: usize = 1; "
        "/// Adds.\n#[cfg(all())] pub fn add(a: u32, mut b: u32) -> u32 { a + b } "
        "fn helper() {} }";
    Dispatched d(args, module);
    const std::string copies = specialized_words(args, module);
    const std::string branch_x86 = "any(target_arch = \"x86\", target_arch = \"x86_64\")";
    const std::string expected =
        std::string(kNoStdGate) +
        "#[doc = \" Kernels.\"] pub mod simd_fallback { const N: u8 = 1; const W: usize = 1; "
        "#[doc = \" Adds.\"] #[cfg(all())] pub fn add(a: u32, mut b: u32) -> u32 { a + b } "
        "fn helper() {} } "
        "#[doc = \" Kernels.\"] pub mod simd { "
        // The copies with features, where only the dispatcher's module
        // reaches them.
        "mod __copies { #[allow(unused_imports)] use super::super::*; " + hidden(copies) + " " +
        // Each copy's detection, once for all the functions.
        "#[cfg(" + branch_x86 + ")] #[allow(dead_code)] #[inline(always)] pub(super) fn __detected_0() -> bool { " +
        detect("avx2") + " && " + detect("fma") + " } "
        "#[cfg(all(" + branch_x86 + ", feature = \"x\"))] #[allow(dead_code)] #[inline(always)] "
        "pub(super) fn __detected_1() -> bool { " + detect("avx512f") + " } } " +
        // Each copy's gate: its input where the copy is detected, nothing
        // elsewhere.
        gate("__when_detected_0", "any(" + branch_x86 + ")") +
        gate("__when_detected_1", "any(all(" + branch_x86 + ", feature = \"x\"))") +
        "#[doc = \" Adds.\"] #[cfg(all())] #[inline] pub fn add(a: u32, b: u32) -> u32 { "
        "__when_detected_0! { if self::__copies::__detected_0()"
        " { return self::__copies::simd_avx2_fma::add(a, b); } } "
        "__when_detected_1! { if self::__copies::__detected_1()"
        " { return self::__copies::simd_avx512f::add(a, b); } } "
        "super::simd_fallback::add(a, b) } "
        // The checked functions stand beside the dispatcher, so that their
        // signatures read as its signature does, and `checked` names them.
        "#[cfg(all())] #[doc = \" `simd_avx2_fma`'s function where the processor has its "
        "features.\"] #[doc(hidden)] #[allow(unused_variables, dead_code)] #[inline] "
        "pub fn __checked_0_add(a: u32, b: u32) -> ::core::option::Option<u32> { "
        "__when_detected_0! { if self::__copies::__detected_0()"
        " { return ::core::option::Option::Some(self::__copies::simd_avx2_fma::add(a, b)); "
        "} } ::core::option::Option::None } "
        "#[cfg(all())] #[cfg(feature = \"x\")] #[doc = \" `simd_avx512f`'s function where the "
        "processor has its features.\"] #[doc(hidden)] #[allow(unused_variables, dead_code)] #[inline] "
        "pub fn __checked_1_add(a: u32, b: u32) -> ::core::option::Option<u32> { "
        "__when_detected_1! { if self::__copies::__detected_1()"
        " { return ::core::option::Option::Some(self::__copies::simd_avx512f::add(a, b)); "
        "} } ::core::option::Option::None } "
        "#[doc = \" Each copy's functions, for tests: `Some` of the copy's result where the "
        "processor has the copy's features, `None` elsewhere.\"] "
        "#[allow(dead_code)] pub mod checked { "
        "#[doc = \" The functions of `simd_avx2_fma`, run only where the processor has its "
        "features.\"] pub mod simd_avx2_fma { "
        "#[cfg(all())] #[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_0_add as add; } "
        "#[cfg(feature = \"x\")] #[doc = \" The functions of `simd_avx512f`, run only where the "
        "processor has its features.\"] pub mod simd_avx512f { "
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
    const std::string branch = "__when_detected_0! { if self::__copies::__detected_0() { return ";
    const Case cases[] = {
        {"pub fn sum<'a, T: Copy, const N: usize>(v: &'a [T; N], _: u8, mut m: u8) -> T "
         "where T: Default { v[0] }",
         "#[inline] pub fn sum<'a, T: Copy, const N: usize>(v: &'a [T; N], __arg_1__: u8, "
         "m: u8) -> T where T: Default { BRANCH self::__copies::simd_sse2::sum::<T, N>(v, "
         "__arg_1__, m); } } super::simd_fallback::sum::<T, N>(v, __arg_1__, m) }"},
        // The copies take any pattern of an unsafe function as written.
        {"pub(crate) unsafe fn read(p: *const u8, (a, _): (u8, u8)) -> u8 { *p }",
         "#[allow(unused_unsafe)] #[inline] pub(crate) unsafe fn read(p: *const u8, __arg_1__: (u8, "
         "u8)) -> u8 { BRANCH unsafe { self::__copies::simd_sse2::read(p, __arg_1__) }; } } "
         "unsafe { super::simd_fallback::read(p, __arg_1__) } }"},
        {"pub fn each(f: impl Fn(u8)) { f(1) }",
         "#[inline] pub fn each(f: impl Fn(u8)) { BRANCH self::__copies::simd_sse2::each(f); } } "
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
        std::string head = std::string(never ? "#[allow(unreachable_code)] " : "") +
                           "#[allow(unused_variables, dead_code)] #[inline] pub fn __checked_0_f() -> "
                           "::core::option::Option<" + c.checked_result + ">";
        EXPECT_NE(words.find(d.fixture.words(head)), std::string::npos) << words;
        // The dispatcher keeps the type as written.
        std::string dispatcher = std::string(never ? "#[allow(unreachable_code)] " : "") +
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
        const char* dispatcher;  // its whole dispatcher function
    };
    const Case cases[] = {
        {"pub const fn f() -> u8 { 1 }", "const",
         "#[inline] pub const fn f() -> u8 { super::simd_fallback::f() }"},
        {"pub async fn f(a: u8) -> u8 { a }", "async",
         "#[inline] pub async fn f(a: u8) -> u8 { super::simd_fallback::f(a).await }"},
        {"pub extern \"C\" fn f() {}", "extern",
         "#[inline] pub extern \"C\" fn f() { super::simd_fallback::f() }"},
        {"#[must_use] pub fn f() -> u8 { 1 }", "#[must_use]",
         "#[must_use] #[inline] pub fn f() -> u8 { super::simd_fallback::f() }"},
        {"pub fn f((a, b): (u8, u8)) {}", "(a, b)",
         "#[inline] pub fn f(__arg_0__: (u8, u8)) { super::simd_fallback::f(__arg_0__) }"},
        // Which the dispatcher cannot pass on either: the copies' diagnostic
        // is the only one, and the function has none of its own.
        {"pub fn f(#[cfg(all())] a: u8) {}", "#[cfg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Dispatched d("\"avx2\", \"sse2\"", std::string("mod simd { ") + c.function + " pub fn g() {} }");
        const CompileError copies_error{"unsupported by #[unsafe_target_feature(...)]", d.fixture.at("item", c.at)};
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
                size_t none = dispatcher.find(d.fixture.words("::core::option::Option::None"), at);
                EXPECT_GT(dispatcher.find(d.fixture.words("::core::option::Option::Some"), at), none);
                EXPECT_NE(dispatcher.find(d.fixture.words(std::string("use super::super::") + checked)),
                          std::string::npos);
            }
        } else {
            EXPECT_EQ(dispatcher.find(d.fixture.words("fn f")), std::string::npos) << dispatcher;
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
            const std::string home = std::string(copy) == "simd_fallback" ? "super::" : "self::__copies::";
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
    std::string dispatcher = words.substr(words.rfind("mod simd {"));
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
         "::core::option::Option<()>",
         "#[doc(inline)] #[allow(unused_imports)] pub use super::super::__checked_0_f as f;"},
        // A raw name keeps its `r#` where it is the function's, and the gate
        // is on both.
        {"#[cfg(all())] #[doc = \" `simd_sse2`'s function where the processor has its features.\"] "
         "#[doc(hidden)] #[allow(unused_variables, dead_code)] #[inline] pub fn __checked_0_match()",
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
        // The only import is the checked function's.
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

TEST(Dispatch, FeaturesThatCannotBeDetectedAreReportedAtTheirLiteral) {
    struct Case {
        const char* args;
        const char* message;
        const char* at;
    };
    const Case cases[] = {
        {"\"avx2\", \"sse2,frob\"",
         "cannot dispatch on `frob`: not a feature that the standard library detects at run "
         "time on x86, x86_64 or aarch64", "\"sse2,frob\""},
        {"\"avx512fp16\"",
         "cannot dispatch on `avx512fp16`: not every supported compiler (Rust 1.63 and later) "
         "both detects it at run time and enables it in `target_feature`", "\"avx512fp16\""},
        // Detected on aarch64, but no `target_feature` of Rust 1.63 enables it.
        {"\"pmull\"",
         "cannot dispatch on `pmull`: not every supported compiler (Rust 1.63 and later) both "
         "detects it at run time and enables it in `target_feature`", "\"pmull\""},
        {"\"avx2,neon\"",
         "cannot dispatch on `avx2` and `neon` together: `avx2` is an x86 feature, `neon` an "
         "aarch64 one", "\"avx2,neon\""},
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

TEST(Dispatch, AGateMacroAvoidsTheNamesOfTheModule) {
    // A shared import (or an item) of that name would make the gate's
    // definition and its uses ambiguous.
    Dispatched d("\"sse2\"", "mod simd { use crate::m::__when_detected_0; pub fn f() {} }");
    std::string words = d.words();
    EXPECT_NE(words.find(d.fixture.words(
                  gate("___when_detected_0", "any(any(target_arch = \"x86\", target_arch = \"x86_64\"))"))),
              std::string::npos)
        << words;
    EXPECT_NE(words.find(d.fixture.words("___when_detected_0! { if self::__copies::__detected_0() "
                                         "{ return self::__copies::simd_sse2::f(); } }")),
              std::string::npos)
        << words;
    // Every other mention of the name is the import's (in the fallback, the
    // copy and the dispatcher's module).
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = words.find(text); at != std::string::npos; at = words.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("__when_detected_0"),
              count("___when_detected_0") + count(d.fixture.words("m::__when_detected_0")))
        << words;
}

TEST(Dispatch, FeaturesOfBothArchitecturesAreDetectedOnEach) {
    Dispatched d("\"aes\"", "mod simd { pub fn f() {} }");
    std::string words = d.words();
    // One branch, whose gate holds on both.
    EXPECT_NE(words.find(d.fixture.words("__when_detected_0! { if self::__copies::__detected_0()"
                                         " { return self::__copies::simd_aes::f(); } } "
                                         "super::simd_fallback::f()")),
              std::string::npos)
        << words;
    EXPECT_NE(words.find(d.fixture.words(gate("__when_detected_0",
                                              "any(any(target_arch = \"x86\", target_arch = \"x86_64\"), "
                                              "target_arch = \"aarch64\")"))),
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

TEST(Dispatch, WholeCallDiagnostics) {
    struct Case {
        const char* args;
        const char* module;
        CompileError error;  // location as a needle of `file`
        const char* file;
    };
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
        EXPECT_EQ(d.errors(), (std::vector<CompileError>{
                                  {c.error.message, d.fixture.at(c.file, c.error.location)}}));
    }
}

}  // namespace
}  // namespace tf
