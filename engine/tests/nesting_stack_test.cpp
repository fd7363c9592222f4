// Input nested as deep as the grammar allows, through every macro entry
// (parse, rewrite, print, module copies, dispatchers), measured on a stack of our own:
// the deepest expansion must fit a 2 MiB stack with room to spare for the
// compiler's frames below the macro, in every build the tests run in.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "source_fixture.h"
#include "syntax/grammar.h"

namespace tf {
namespace {

constexpr size_t kProbeStack = 8 * 1024 * 1024;
// What the deepest expansion may use of the 2 MiB a compiler thread has.
constexpr size_t kBudget = 1024 * 1024;
constexpr unsigned char kPaint = 0xa5;

struct Probe {
    std::function<void()> run;
};

void* run_probe(void* p) {
    static_cast<Probe*>(p)->run();
    return nullptr;
}

// The painted stack is read after the thread has gone; the sanitizer's
// bookkeeping of that memory is no concern of the scan.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
size_t untouched_bytes(const unsigned char* stack, size_t size) {
    size_t n = 0;
    while (n < size && stack[n] == kPaint) ++n;
    return n;
}

// The most stack `fn` uses, run on a painted stack of its own (stacks grow
// down: the untouched bytes are at the low end).
size_t stack_used(std::function<void()> fn) {
    std::vector<unsigned char> stack(kProbeStack, kPaint);
    Probe probe{std::move(fn)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, run_probe, &probe), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return kProbeStack - untouched_bytes(stack.data(), stack.size());
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

enum class Entry { Function, Specialize, Dispatch };
constexpr std::string_view kNoStdDispatch = "#[target_feature_dispatch(...)] detects the processor's features";

class Deep : public test_support::Source {
public:
    Deep() : Source("<call site>") {}
    // The errors of one expansion of `item` (empty when it expanded cleanly),
    // and the stack it took.
    std::vector<std::string> expand(Entry entry, const std::string& item, size_t& used) {
        TokenStream args = lex_file(entry == Entry::Function ? "\"avx2\"" : "\"avx2\", \"sse2\"", "args.rs");
        TokenStream input = test_support::read_invisible_groups(lex_file(item, "item.rs"), false);
        TokenStream out;
        used = stack_used([&] {
            switch (entry) {
                case Entry::Function: out = unsafe_target_feature(args, input, context()); break;
                case Entry::Specialize: out = unsafe_target_feature_specialize(args, input, context()); break;
                case Entry::Dispatch: out = target_feature_dispatch(args, input, context()); break;
            }
        });
        std::vector<std::string> messages;
        for (const auto& e : test_support::compile_errors(out)) {
            // Every dispatcher carries this one, gated to targets without std.
            if (entry == Entry::Dispatch && e.message.rfind(kNoStdDispatch, 0) == 0) continue;
            messages.push_back(e.message);
        }
        return messages;
    }
};

// Each case nests one construct `n` levels deep.
struct Shape {
    const char* name;
    std::string (*item)(size_t n);
};

const Shape kShapes[] = {
    {"generic arguments", [](size_t n) { return "fn f(x: " + repeat("Option<", n) + "u8" + repeat(">", n) + ") {}"; }},
    {"boxed closures",
     [](size_t n) {
         return "fn f(x: " + repeat("Box<dyn Fn() -> ", n / 2) + "u8" + repeat(">", n / 2) + ") {}";
     }},
    {"fn pointers", [](size_t n) { return "fn f() -> " + repeat("fn() -> ", n) + "u8 {}"; }},
    {"qualified paths", [](size_t n) { return "fn f(x: " + repeat("<", n) + "u8" + repeat(" as Tr>::X", n) + ") {}"; }},
    {"bounds", [](size_t n) { return "fn f<T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + ">() {}"; }},
    {"where clause", [](size_t n) { return "fn f() where T: " + repeat("Tr<", n) + "u8" + repeat(">", n) + " {}"; }},
    {"modules",
     [](size_t n) { return "mod m { " + repeat("mod m { ", n - 1) + "fn f(x: u8) {}" + repeat("}", n - 1) + "}"; }},
    {"item fragments in a module",
     [](size_t n) {
         return "mod m { " + repeat("#[a] __open ", n - 1) + "struct S;" + repeat(" __close", n - 1) + " }";
     }},
    {"impl fragments",
     [](size_t n) { return "impl S { " + repeat("__open ", n) + "fn f(&self) {}" + repeat(" __close", n) + " }"; }},
    {"impl in modules",
     [](size_t n) {
         return "mod m { " + repeat("mod m { ", n - 2) + "impl S { fn f(&self) {} }" + repeat("}", n - 2) + "}";
     }},
};

TEST(NestingStack, DeepestExpansionFitsTheStack) {
    // A few levels below the bound: the item and its type take some.
    const size_t n = syntax::grammar::kMaxNesting - 8;
    for (const Shape& shape : kShapes) {
        for (Entry entry : {Entry::Function, Entry::Specialize, Entry::Dispatch}) {
            const char* entry_name[] = {"", " (specialized)", " (dispatched)"};
            std::string item = shape.item(n);
            if (entry != Entry::Function && std::string_view(shape.name).find("module") == std::string_view::npos) {
                item = "mod m { " + item + " }";
            }
            // A dispatched module needs a public function to dispatch.
            if (entry == Entry::Dispatch) item.insert(item.find('{') + 1, " pub fn entry() {}");
            Deep deep;
            size_t used = 0;
            std::vector<std::string> errors = deep.expand(entry, item, used);
            const char* name = entry_name[static_cast<int>(entry)];
            EXPECT_TRUE(errors.empty()) << shape.name << name << ": " << (errors.empty() ? "" : errors[0]);
            EXPECT_LT(used, kBudget) << shape.name << name << ": " << used / 1024 << " KiB";
        }
    }
}

}  // namespace
}  // namespace tf
