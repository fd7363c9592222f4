// Methods of a type from outside a dispatched module: each copy implements
// them through a trait of its own, and the dispatcher's module has the one
// impl whose public methods dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_fixture.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::head_words;

// The expansion under one copy, `"avx2"`.
struct Expanded : testing_support::Dispatched {
    explicit Expanded(const std::string& module) : Dispatched("\"avx2\"", module) {}
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const CompileError& e : errors()) found.push_back(e.message);
        return found;
    }
};

TEST(DispatchMethods, WhichImplsDispatch) {
    struct Case {
        const char* impl;
        bool dispatched;  // the dispatcher's module has an impl of it
        const char* error;  // the start of its diagnostic, or ""
    };
    const Case cases[] = {
        {"impl super::State { pub fn m(&self) {} }", true, ""},
        {"impl crate::State { pub fn m(&self) {} }", true, ""},
        // Imported, so defined outside.
        {"use super::State; impl State { pub fn m(&self) {} }", true, ""},
        // The module's own type: in each copy, as written.
        {"pub struct State; impl State { pub fn m(&self) {} }", false, ""},
        {"pub struct State; impl self::State { pub fn m(&self) {} }", false, ""},
        {"impl core::fmt::Debug for super::State { fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> "
         "core::fmt::Result { Ok(()) } }",
         false, "cannot implement a trait for a type from outside the module"},
        {"impl<T> super::W<T> { pub fn m(&self) {} }", false, "cannot dispatch the methods of a generic impl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impl);
        Expanded e(std::string("mod m { ") + c.impl + " pub fn f() {} }");
        EXPECT_EQ(e.has("<Self as __copies::m_avx2::__Methods_"), c.dispatched) << e.words();
        const std::vector<std::string> messages = e.messages();
        if (*c.error == '\0') {
            EXPECT_TRUE(messages.empty()) << messages.front();
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(c.error, 0), 0u) << messages[0];
        }
    }
}

TEST(DispatchMethods, EachCopyImplementsTheMethodsThroughItsTrait) {
    Expanded e("mod m { pub fn f() {} impl super::State { pub fn m(&mut self, _: u8) -> u8 { 1 } fn helper(&self) {} } }");
    EXPECT_TRUE(e.messages().empty());
    // The trait and its impl in the copy and in the fallback, the methods
    // without visibility; the trait is named after the impl's place.
    for (const char* copy : {"pub(super) mod m_avx2 {", "mod m_fallback {"}) {
        SCOPED_TRACE(copy);
        const std::string words = e.words().substr(e.words().find(head_words(e.fixture, copy)));
        EXPECT_NE(words.find(head_words(e.fixture, "#[allow(non_camel_case_types, dead_code)] pub(crate) trait __Methods_1 { "
                                             "fn m(&mut self, _: u8) -> u8; fn helper(&self); } "
                                             "impl __Methods_1 for super::State {")),
                  std::string::npos)
            << words;
    }
    // One dispatching method per public method, `_` forwarded by a name.
    EXPECT_TRUE(e.has("impl super::State { #[inline] pub fn m(&mut self, __arg_1__: u8) -> u8 {"));
    EXPECT_TRUE(e.has("{ return <Self as __copies::m_avx2::__Methods_1>::m(self, __arg_1__); }"));
    EXPECT_TRUE(e.has("<Self as super::m_fallback::__Methods_1>::m(self, __arg_1__)"));
    EXPECT_FALSE(e.has("pub fn helper"));
}

TEST(DispatchMethods, AModuleWhoseOnlyPublicCodeIsMethodsHasSomethingToDispatch) {
    Expanded e("mod m { impl super::State { pub fn m(&self) {} } }");
    EXPECT_TRUE(e.messages().empty()) << e.messages().front();
}

}  // namespace
}  // namespace tf
