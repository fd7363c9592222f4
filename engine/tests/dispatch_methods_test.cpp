// Methods of a type from outside a dispatched module: each copy implements
// them through a trait of its own, and the dispatcher's module has the one
// impl whose public methods dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "dispatch/dispatch.h"

namespace tf {
namespace {

using testing_support::CompileError;
using testing_support::Fixture;

struct Expanded {
    Fixture fixture;
    TokenStream out;
    std::string words;
    explicit Expanded(const std::string& module) {
        TokenStream args = fixture.lex("args", "\"avx2\"");
        out = target_feature_dispatch(args, fixture.lex("item", module), fixture.context());
        words = Fixture::words_of(out);
    }
    // `text` may leave braces open: the head of an item.
    std::string head(std::string text) {
        const long open = std::count(text.begin(), text.end(), '{') - std::count(text.begin(), text.end(), '}');
        for (long i = 0; i < open; ++i) text += " }";
        const std::string all = fixture.words(text);
        return all.substr(0, all.size() - 2 * static_cast<size_t>(open > 0 ? open : 0));
    }
    bool has(const std::string& text) { return words.find(head(text)) != std::string::npos; }
    std::vector<std::string> messages() const {
        std::vector<std::string> found;
        for (const CompileError& e : fixture.errors(out))
            if (e.message.find("which this target lacks") == std::string::npos) found.push_back(e.message);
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
        const std::string dispatcher = e.words.substr(e.words.rfind("pub fn f"));
        EXPECT_EQ(e.has("<Self as self::__copies::m_avx2::__Methods_"), c.dispatched) << e.words;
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
        const std::string words = e.words.substr(e.words.find(e.head(copy)));
        EXPECT_NE(words.find(e.head("#[allow(non_camel_case_types, dead_code)] pub(crate) trait __Methods_1 { "
                                             "fn m(&mut self, _: u8) -> u8; fn helper(&self); } "
                                             "impl __Methods_1 for super::State {")),
                  std::string::npos)
            << words;
    }
    // One dispatching method per public method, `_` forwarded by a name.
    EXPECT_TRUE(e.has("impl super::State { #[inline] pub fn m(&mut self, __arg_1__: u8) -> u8 {"));
    EXPECT_TRUE(e.has("{ return <Self as self::__copies::m_avx2::__Methods_1>::m(self, __arg_1__); }"));
    EXPECT_TRUE(e.has("<Self as super::m_fallback::__Methods_1>::m(self, __arg_1__)"));
    EXPECT_FALSE(e.has("pub fn helper"));
}

TEST(DispatchMethods, AModuleWhoseOnlyPublicCodeIsMethodsHasSomethingToDispatch) {
    Expanded e("mod m { impl super::State { pub fn m(&self) {} } }");
    EXPECT_TRUE(e.messages().empty()) << e.messages().front();
}

}  // namespace
}  // namespace tf
