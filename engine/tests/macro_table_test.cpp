// The readers of abi/macro_table.h that are not generated from it agree
// with it: each names every macro of the table and no other. (The crate's
// own registration, src/lib.rs, is checked while it compiles; tf-expand's
// reading is tested with the tool, in expand_tool_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "abi/macros.h"
#include "abi/wire.h"
#include "bridge_check/expansion_check.h"
#include "bridge_check/macro_call.h"
#include "bridge_simulator.h"

namespace tf {
namespace {

std::string read_source_file(const std::string& path) {
    std::ifstream in(std::string(TF_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const MacroEntry& macro : kMacros) names.emplace(macro.name);
    return names;
}

// A fuzz input of each macro reaches the ABI under its code, and the ABI runs
// the macro's own entry function: the bridge check compares the response
// with that function's output.
TEST(MacroTable, EachMacroRunsThroughTheFuzzInputConventionAndTheAbi) {
    uint32_t unused = 0;
    for (const MacroEntry& macro : kMacros) {
        const std::string text = "#[" + std::string(macro.name) + "(\"avx2\")] pub mod m { pub fn f() {} }";
        const auto call = bridge_check::read_macro_call(text);
        ASSERT_TRUE(call.has_value()) << text;
        EXPECT_EQ(call->entry, macro.code) << text;
        EXPECT_EQ(bridge_check::check_expansion(*call), "") << text;
        unused = std::max(unused, macro.code + 1);
    }
    simulator::BridgeSimulator bridge(TokenStream{}, TokenStream{});
    EXPECT_EQ(bridge.call(unused).status, static_cast<int>(wire::ABI_UNKNOWN_ENTRY));
}

// The dictionary is written by hand: it must offer each macro's attribute
// and name, and no attribute of a macro that is gone.
TEST(MacroTable, TheFuzzDictionaryHoldsEachMacroAndNoOther) {
    const std::string dict = read_source_file("fuzz/expand.dict");
    std::set<std::string> attributes;
    const std::regex attribute(R"re(^"#\[(\w+)\("$)re", std::regex::multiline);
    for (auto it = std::sregex_iterator(dict.begin(), dict.end(), attribute); it != std::sregex_iterator(); ++it)
        attributes.insert((*it)[1]);
    EXPECT_EQ(attributes, table_names());
    for (const MacroEntry& macro : kMacros) {
        const std::string word = "\n\"" + std::string(macro.name) + "\"\n";
        EXPECT_NE(dict.find(word), std::string::npos) << macro.name;
    }
}

// fuzz/make-seeds finds the calls in the fixtures by the table's names; the
// fixtures call every macro, so every macro has seeds.
TEST(MacroTable, TheSeedsFromTheFixturesCallEachMacro) {
    namespace fs = std::filesystem;
    std::set<std::string> called;
    for (const auto& entry : fs::directory_iterator(fs::path(TF_SOURCE_DIR) / "fuzz" / "seeds")) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("cf-", 0) != 0 && file.rfind("simd-", 0) != 0) continue;
        const auto call = bridge_check::read_macro_call(read_source_file("fuzz/seeds/" + file));
        ASSERT_TRUE(call.has_value()) << file;
        called.emplace(macro_with_code(call->entry)->name);
    }
    EXPECT_EQ(called, table_names());
}

}  // namespace
}  // namespace tf
