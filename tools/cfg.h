// Conditional compilation: the configuration a crate is compiled for
// (names such as `unix`, pairs such as `target_feature = "avx2"`) and the
// `cfg` predicates the compiler evaluates against it.
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/diagnostic.h"
#include "tokens/token_stream.h"

namespace tf {

struct CfgEntry {
    std::string name;
    std::optional<std::string> value;
};

// `NAME` or `NAME="VALUE"`, as rustc's --cfg takes it and --print cfg
// prints it; nothing when `text` is neither.
std::optional<CfgEntry> parse_cfg_entry(std::string_view text);

class Configuration {
public:
    void set(const CfgEntry& entry);
    void unset(const CfgEntry& entry);
    bool is_set(std::string_view name) const;
    bool is_set(std::string_view name, std::string_view value) const;

    // Compilers before 1.87 hand a macro the `cfg` attributes that hold;
    // later ones remove them first.
    bool strips_true_cfg = true;

private:
    std::set<std::string, std::less<>> names_;
    std::set<std::pair<std::string, std::string>> pairs_;
};

// The one predicate written in tokens [begin, end) of `tokens` (the inside
// of `cfg(...)`, or the head of `cfg_attr(...)`): `all(...)`, `any(...)`,
// `not(...)`, `true`, `false`, NAME, NAME = "VALUE". A malformed predicate
// is a diagnostic at its offending token; an absent one is reported at
// `missing_at`.
Result<bool> evaluate_cfg(const TokenStream& tokens, size_t begin, size_t end, Span missing_at,
                          const Configuration& configuration);

}  // namespace tf
