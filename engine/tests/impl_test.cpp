// Impl blocks under #[unsafe_target_feature("avx2")], through the macro's
// entry. `unsafe fn` members keep the expectations short: the function
// rewriter only adds the target-feature attribute to them, so what is
// checked is where each member's output lands.
#include <gtest/gtest.h>

#include "container_fixture.h"
#include "entry/entry.h"

namespace tf {
namespace {

using testing_support::Annotated;
using testing_support::CompileError;
using testing_support::Fixture;
using testing_support::tf_attr;

// Serves both as the expected diagnostic message and as the string inside the expected
// compile_error! output, so the two checks must agree on its wording.
constexpr const char* kUnsupported = "unsupported by #[unsafe_target_feature(...)]";

// `expected` is a std::string because it is joined at run time with the text of tf_attr().
struct PrintCase {
    const char* name;
    const char* item;
    std::string expected;
};

// Output and expectation are both reduced to words before comparison, so line breaks and spacing
// in the expected text do not matter, while the order of members does. In the fragment case the
// __open and __close markers have no counterpart in the expected words.
TEST(ProcessImpl, PrintsTheBlockWithEachMemberInItsPlace) {
    const std::string tf = tf_attr();
    const PrintCase cases[] = {
        {"empty", "impl S {}", "impl S {}"},
        {"members other than functions",
         "impl Tr for S { const N: u8 = 1; type T = u8; m!(); }",
         "impl Tr for S { const N: u8 = 1; type T = u8; m!(); }"},
        {"order kept around a constant",
         "impl S { unsafe fn a() {} const C: u8 = 0; unsafe fn b(&self) {} }",
         "impl S { " + tf + " unsafe fn a() {} const C: u8 = 0; " + tf + " unsafe fn b(&self) {} }"},
        {"header as written",
         "impl<T: Copy, const N: usize> Tr<T> for W<T, N> where T: Default { unsafe fn f() {} }",
         "impl<T: Copy, const N: usize> Tr<T> for W<T, N> where T: Default { " + tf +
             " unsafe fn f() {} }"},
        {"negative trait part", "impl !Send for S {}", "impl !Send for S {}"},
        // Only a `default` function is refused.
        {"default members other than functions",
         "impl<T> Tr for S<T> { default const C: u8 = 1; default type T = u8; }",
         "impl<T> Tr for S<T> { default const C: u8 = 1; default type T = u8; }"},
        {"members from macro fragments",
         "impl S { __open unsafe fn a() {} __close __open const C: u8 = 0; __close }",
         "impl S { " + tf + " unsafe fn a() {} const C: u8 = 0; }"},
        {"outer and inner attributes",
         "#[doc = \"d\"] #[cfg(x)] impl S { #![allow(dead_code)] unsafe fn f() {} }",
         "#[doc = \"d\"] #[cfg(x)] impl S { #![allow(dead_code)] " + tf + " unsafe fn f() {} }"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        Annotated e(c.item);
        EXPECT_EQ(e.words(), e.fixture.words(c.expected));
    }
}

// A safe method becomes a wrapper around a nested trait whose unsafe method carries the target
// feature and the original body. Rust does not let nested items use the generics of the enclosing
// impl, so the trait and its impl declare `'a` and `T: Copy` again and repeat the where clause,
// and the type is spelled `W<'a, T>`. The final call passes the names alone, without bounds.
TEST(ProcessImpl, MethodsTakeTheInnerTraitFormWithTheBlocksGenericsAndSelfType) {
    Annotated e(
        "impl<'a, T: Copy> W<'a, T> where T: Default { fn get(&self, i: usize) -> T { self.0 } }");
    EXPECT_EQ(e.words(), e.fixture.words(R"(
        impl<'a, T: Copy> W<'a, T> where T: Default {
            #[inline(always)]
            fn get(&self, i: usize) -> T {
                #[allow(non_camel_case_types)]
                trait __Impl_get__<'a, T: Copy> where T: Default {
                    unsafe fn _impl_get(&self, i: usize) -> T;
                }
                impl<'a, T: Copy> __Impl_get__<'a, T> for W<'a, T> where T: Default {
                    #[target_feature(enable = "avx2")]
                    unsafe fn _impl_get(&self, i: usize) -> T { self.0 }
                }
                unsafe { <Self as __Impl_get__<'a, T>>::_impl_get(self, i) }
            }
        })"));
}

TEST(ProcessImpl, TraitAndInherentBlocksRewriteMethodsAlike) {
    Annotated inherent("impl S { fn add(self, rhs: S) -> S { rhs } }");
    Annotated with_trait("impl core::ops::Add for S { fn add(self, rhs: S) -> S { rhs } }");
    // The headers differ, so each is cut off by length, leaving the braces and their contents.
    // Words are separated by single spaces and each colon is a word, hence `core : : ops`.
    std::string body = inherent.words().substr(std::string("impl S").size());
    std::string trait_body = with_trait.words().substr(std::string("impl core : : ops : : Add for S").size());
    EXPECT_EQ(body, trait_body);
    // Without this check, two blocks left equally unrewritten would pass as alike.
    EXPECT_NE(body.find("__Impl_add__"), std::string::npos);
}

struct ErrorCase {
    const char* item;
    const char* needle;  // the token the diagnostic sits on
};

// A `default` function, a `default impl` and an `unsafe impl` each discard the entire block. With
// `default unsafe impl` the diagnostic sits on `default`, not on `unsafe`.
TEST(ProcessImpl, OwnRejectionsAreTheWholeOutput) {
    const ErrorCase cases[] = {
        {"default impl Tr for S { fn f() {} }", "default"},
        {"default unsafe impl Tr for S { fn f() {} }", "default"},
        {"unsafe impl Send for S { unsafe fn f() {} }", "unsafe"},
        // The third method is `default`: the earlier rewrites, the earlier
        // method's own diagnostic and the later member all vanish.
        {"impl S { unsafe fn a() {} const fn b() {} default fn c() {} fn d() {} }", "default"},
        {"impl S { default unsafe fn c() {} }", "default"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.item);
        Annotated e(c.item);
        // Comparing the full list of errors proves that there is exactly one and that it points at
        // the needle in the item's source.
        EXPECT_EQ(e.fixture.errors(e.out),
                  (std::vector<CompileError>{{kUnsupported, e.fixture.at("item", c.needle)}}));
        // The word comparison adds what the error list cannot show: no header, rewritten function
        // or other member remains beside the diagnostic.
        EXPECT_EQ(e.words(), e.fixture.words("::core::compile_error!{\"" + std::string(kUnsupported) +
                                             "\"}"));
    }
}

// Unlike a `default` function, a `const` or `async` one costs the block just that method. Here a
// and d are rewritten, while b and c each turn into an error at their own place, which puts two
// identical errors side by side.
TEST(ProcessImpl, ARejectedMethodLeavesItsDiagnosticBetweenRewrittenNeighbours) {
    Annotated e("impl S { unsafe fn a() {} const fn b() {} async fn c() {} unsafe fn d() {} }");
    const std::string error = "::core::compile_error!{\"" + std::string(kUnsupported) + "\"}";
    EXPECT_EQ(e.words(), e.fixture.words("impl S { " + tf_attr() + " unsafe fn a() {} " +
                                         error + error + tf_attr() + " unsafe fn d() {} }"));
    // The messages are equal, so the positions are what tie each error to its method and show that
    // they come in source order.
    EXPECT_EQ(e.fixture.errors(e.out),
              (std::vector<CompileError>{{kUnsupported, e.fixture.at("item", "const")},
                                         {kUnsupported, e.fixture.at("item", "async")}}));
}

}  // namespace
}  // namespace tf
