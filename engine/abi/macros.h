// The macros of abi/macro_table.h as the engine and its tools read them:
// each one's name, entry number, entry function and argument grammar, in
// the table's order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abi/wire.h"
#include "entry/entry.h"

namespace tf {

struct MacroEntry {
    std::string_view name;
    uint32_t code;
    wire::EntryFunction function;
    std::string_view arguments;
};

inline constexpr MacroEntry kMacros[] = {
#define TF_MACRO(name, constant, code, arguments) {#name, code, &name, arguments},
#include "abi/macro_table.h"
#undef TF_MACRO
};

// The macro of that name or entry number, or null.
constexpr const MacroEntry* macro_named(std::string_view name) {
    for (const MacroEntry& entry : kMacros)
        if (entry.name == name) return &entry;
    return nullptr;
}
constexpr const MacroEntry* macro_with_code(uint32_t code) {
    for (const MacroEntry& entry : kMacros)
        if (entry.code == code) return &entry;
    return nullptr;
}

namespace macro_table_checks {

constexpr bool names_and_codes_distinct() {
    for (const MacroEntry& entry : kMacros)
        if (macro_named(entry.name) != &entry || macro_with_code(entry.code) != &entry) return false;
    return true;
}
static_assert(names_and_codes_distinct(), "two macros of abi/macro_table.h share a name or a code");

constexpr bool is_capitals_of(std::string_view capitals, std::string_view name) {
    if (capitals.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (capitals[i] != (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c)) return false;
    }
    return true;
}
#define TF_MACRO(name, constant, code, arguments) \
    static_assert(is_capitals_of(#constant, #name), "the constant of " #name " is not its name in capitals");
#include "abi/macro_table.h"
#undef TF_MACRO

}  // namespace macro_table_checks

}  // namespace tf
