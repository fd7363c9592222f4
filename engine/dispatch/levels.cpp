#include "dispatch/levels.h"

#include <string>
#include <utility>

#include "diagnostics/messages.h"
#include "dispatch/detectable_features.h"
#include "specialize/feature_list.h"
#include "syntax/quote.h"

namespace tf {

namespace {

// Each level is a prefix of this list, as each includes the one below.
// From the psABI's lists, less what is no Rust target feature or is not
// detected: LAHF-SAHF (v2; `lahfsahf` is gated in `target_feature` and
// unknown to `is_x86_feature_detected!` up to Rust 1.95) and OSXSAVE (v3;
// the standard library's AVX detection checks it already). XSAVE stands in
// v3 as in the compilers' own `x86-64-v3`.
constexpr std::string_view kLevelFeatures[] = {
    "cmpxchg16b", "popcnt", "sse3", "sse4.1", "sse4.2", "ssse3",                              // v2
    "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "lzcnt", "movbe", "xsave",                   // v3
    "avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl",                                 // v4
};

constexpr Level kLevels[] = {
    {"x86-64-v2", "x86_64_v2", kLevelFeatures, 6},
    {"x86-64-v3", "x86_64_v3", kLevelFeatures, 15},
    {"x86-64-v4", "x86_64_v4", kLevelFeatures, 20},
};

static_assert(kLevels[2].feature_count == sizeof kLevelFeatures / sizeof kLevelFeatures[0]);

std::string level_version(unsigned minor) {
    return "1." + std::to_string(minor);
}

// A name meant as a level that is none: another number, or the spelling of
// an identifier.
bool looks_like_level(std::string_view name) {
    return name.rfind("x86-64", 0) == 0 || name.rfind("x86_64", 0) == 0;
}

std::string level_names() {
    std::string out;
    size_t count = 0;
    const Level* all = levels(&count);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out += i + 1 == count ? " and " : ", ";
        out += "`" + std::string(all[i].name) + "`";
    }
    return out;
}

Diagnostic no_such_level(Span at, std::string_view name) {
    return Diagnostic::at(at, messages::unknown_level(printable(name), level_names()));
}

// "`movbe` (1.67), `f16c` (1.68) and `cmpxchg16b` (1.69)", oldest first.
std::string missing_list(std::vector<std::pair<std::string_view, unsigned>> missing) {
    // Few entries, nearly in order: insertion sort, stable for equal versions.
    for (size_t i = 1; i < missing.size(); ++i)
        for (size_t j = i; j > 0 && missing[j - 1].second > missing[j].second; --j) std::swap(missing[j - 1], missing[j]);
    std::string out;
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) out += i + 1 == missing.size() ? " and " : ", ";
        out += "`" + std::string(missing[i].first) + "` (" + level_version(missing[i].second) + ")";
    }
    return out;
}

struct LevelExpansion {
    FeatureList features, names;
    std::optional<Diagnostic> fault;
    bool any_level = false;
};

// The written list with each level in its features' place and what the
// copy is named after, and the first thing wrong with its levels.
LevelExpansion expand_levels(const syntax::LitStr& lit, unsigned minor) {
    LevelExpansion out;
    const FeatureList written = feature_list(lit.value);
    auto add = [&out](std::string_view feature) {
        // An empty name stays, for copy_arches to report.
        for (const std::string& f : out.features)
            if (!feature.empty() && f == feature) return;
        out.features.emplace_back(feature);
    };
    std::string level_name;  // the first level of the list, for messages
    std::vector<std::pair<std::string_view, unsigned>> missing;
    for (const std::string& entry : written) {
        const Level* level = find_level(entry);
        if (level == nullptr) {
            if (looks_like_level(entry) && !out.fault) out.fault = no_such_level(lit.span(), entry);
            add(entry);
            out.names.push_back(entry);
            continue;
        }
        out.any_level = true;
        if (level_name.empty()) level_name = entry;
        out.names.emplace_back(level->copy_name);
        for (size_t i = 0; i < level->feature_count; ++i) {
            const std::string_view feature = level->features[i];
            const FeatureArches arches = feature_arches(feature, minor);
            if (!(arches.accepted & kArchX86)) {
                bool listed = false;
                for (const auto& m : missing) listed = listed || m.first == feature;
                if (!listed) missing.emplace_back(feature, arches.later);
            }
            add(feature);
        }
    }
    if (out.fault || !out.any_level) return out;
    if (!missing.empty()) {
        unsigned needed = 0;
        for (const auto& m : missing) needed = m.second > needed ? m.second : needed;
        out.fault = Diagnostic::at(lit.span(), messages::level_needs_later_rust(level_name, level_version(minor),
                                                                                level_version(needed),
                                                                                missing_list(std::move(missing))));
        return out;
    }
    // The compiler's features of other architectures, which the copy would
    // mix with the level's.
    size_t count = 0;
    const ArchSpelling* spellings = arch_spellings(&count);
    for (const std::string& entry : written) {
        if (find_level(entry) != nullptr) continue;
        const uint8_t accepted = feature_arches(entry, minor).accepted;
        if (accepted == kArchNone || (accepted & kArchX86)) continue;
        std::string arch = "another architecture's";
        for (size_t i = 0; i < count; ++i)
            if (accepted & spellings[i].arch) arch = std::string(spellings[i].name);
        out.fault = Diagnostic::at(lit.span(), messages::level_with_other_arch(level_name, entry, arch));
        break;
    }
    return out;
}

std::string comma_joined(const FeatureList& features) {
    std::string out;
    for (size_t i = 0; i < features.size(); ++i) out += (i > 0 ? "," : "") + features[i];
    return out;
}

}  // namespace

const Level* levels(size_t* count) {
    *count = sizeof kLevels / sizeof kLevels[0];
    return kLevels;
}

const Level* find_level(std::string_view name) {
    for (const Level& level : kLevels)
        if (level.name == name) return &level;
    return nullptr;
}

ExpandedArgs::ExpandedArgs(const std::vector<SpecializeArg>& written, unsigned minor) {
    args_.reserve(written.size());
    for (const SpecializeArg& arg : written) {
        LevelExpansion expansion = expand_levels(arg.lit(), minor);
        faults_.push_back(std::move(expansion.fault));
        if (!expansion.any_level) {
            // As written, named as written, so that nothing changes for a
            // list of features alone.
            args_.push_back(arg);
            names_.push_back(feature_list(arg.lit().value));
            continue;
        }
        names_.push_back(std::move(expansion.names));
        std::string value = comma_joined(expansion.features);
        TokenStream& tokens = literals_.emplace_back();
        tokens.push_literal(string_literal_text(value), arg.lit().span());
        syntax::LitStr lit{TokenRange::all(tokens), std::move(value)};
        if (const TokenRange* condition = arg.condition()) {
            args_.emplace_back(Conditional{std::move(lit), *condition});
        } else {
            args_.emplace_back(std::move(lit));
        }
    }
}

}  // namespace tf
