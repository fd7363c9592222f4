// Feature lists and the names of specialized module copies.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

// The features of one copy, as the feature literal lists them.
using FeatureList = std::vector<std::string>;

// The value split at every ',', each piece without its U+0020 spaces (and
// nothing else removed). Empty pieces and duplicates stay, so the list is
// never empty.
FeatureList feature_list(std::string_view value);

// `module`, '_', and the entries joined by '_', each '.' of an entry made
// '_'. `module` is the module's identifier as printed (a raw one with its
// `r#`).
std::string copy_name(std::string_view module, const FeatureList& features);

// Why the copy name of a module (a raw identifier when `raw_module`) for
// these features is not an identifier, as a clause such as "`.` cannot
// appear in an identifier"; nothing when it is one. The module's own
// identifier is valid, so only the raw marker and the entries can spoil it;
// a '.' does not, since copy_name() replaces it.
std::optional<std::string> copy_name_fault(bool raw_module, const FeatureList& features);

// The name as it may stand in a message: control characters escaped.
std::string printable(std::string_view text);

}  // namespace tf
