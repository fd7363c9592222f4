/*
 * Builds the set of cfgs that predicates are evaluated against. It asks `rustc` to print them and
 * reads its version; if that fails, it falls back to what the C++ preprocessor knows about the
 * host and leaves a note for the user. The options' own cfgs and `test` are set after either path,
 * so they add to whichever base was chosen.
 */
#include "host_configuration.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "subprocess.h"

namespace tf {

namespace {

// The few cfgs that a build for this host certainly has, from what the C++
// compiler knows about it; target features that others imply are missing.
void add_built_in(Configuration& c) {
    // Makes `name = "value"` entries; a bare name such as `unix` is set with no value instead.
    auto pair = [&c](const char* name, std::string value) { c.set({name, std::move(value)}); };
    c.set({"debug_assertions", std::nullopt});
    pair("panic", "unwind");
#if defined(_WIN32)
    c.set({"windows", std::nullopt});
    pair("target_family", "windows");
    pair("target_os", "windows");
#elif defined(__unix__) || defined(__APPLE__)
    c.set({"unix", std::nullopt});
    pair("target_family", "unix");
#endif
#if defined(__linux__)
    pair("target_os", "linux");
#elif defined(__APPLE__)
    pair("target_os", "macos");
#elif defined(__FreeBSD__)
    pair("target_os", "freebsd");
#endif
#if defined(__x86_64__) || defined(_M_X64)
    pair("target_arch", "x86_64");
    // One name with three values: this relies on `set` keeping such entries side by side.
    for (const char* f : {"fxsr", "sse", "sse2"}) pair("target_feature", f);
#elif defined(__i386__) || defined(_M_IX86)
    pair("target_arch", "x86");
#elif defined(__aarch64__) || defined(_M_ARM64)
    pair("target_arch", "aarch64");
    pair("target_feature", "neon");
#endif
    // The pointer size of this tool's own build, so 8 bytes give "64".
    pair("target_pointer_width", std::to_string(sizeof(void*) * 8));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    pair("target_endian", "big");
#else
    pair("target_endian", "little");
#endif
}

// `+avx2,-sse4.1` applied by hand, without the features each one implies.
void apply_target_features(const std::string& list, Configuration& c) {
    size_t start = 0;
    while (start < list.size()) {
        size_t comma = list.find(',', start);
        // The end of the list acts as a final comma. For `+avx2,-sse4.1` the entries start at 0
        // and 6, and `start` then becomes 14, past the size of 13, which ends the loop.
        if (comma == std::string::npos) comma = list.size();
        std::string entry = list.substr(start, comma - start);
        // Skips empty entries and a lone sign, which name no feature.
        if (entry.size() > 1) {
            CfgEntry feature{"target_feature", entry.substr(1)};
            if (entry[0] == '+')
                c.set(feature);
            else
                c.unset(feature);
        }
        start = comma + 1;
    }
}

std::string joined(const std::vector<std::string>& lists) {
    std::string all;
    // The comma goes in only once there is text before it, so leading empty lists add none.
    for (const std::string& list : lists) all += (all.empty() ? "" : ",") + list;
    return all;
}

}  // namespace

// Stops at the first line that does not parse and returns false, with the earlier lines already
// set; the caller has to discard them.
bool add_printed_cfg(std::string_view printed, Configuration& configuration) {
    while (!printed.empty()) {
        size_t newline = printed.find('\n');
        std::string_view line = printed.substr(0, newline);
        // Lines may end in CRLF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            std::optional<CfgEntry> entry = parse_cfg_entry(line);
            if (!entry) return false;
            configuration.set(*entry);
        }
        // Needed for a last line without a newline: `npos + 1` wraps to 0, so nothing would be
        // removed and the loop would not end.
        if (newline == std::string_view::npos) break;
        printed.remove_prefix(newline + 1);
    }
    return true;
}

// True from 1.87 on, and also when the version cannot be read. "release: 1.87.0" gives 1 and 87,
// hence true; a minor of 86 gives false.
bool strips_true_cfg(std::string_view version_output) {
    size_t at = version_output.find("release: ");
    if (at == std::string_view::npos) return true;
    std::string_view v = version_output.substr(at + 9);
    // Takes the digits off the front of `v`, so the calls must follow the text: major, dot, minor.
    // At most six digits are read, which keeps `n` from overflowing.
    auto number = [&v]() -> std::optional<unsigned> {
        unsigned n = 0;
        size_t digits = 0;
        while (digits < v.size() && digits < 6 && v[digits] >= '0' && v[digits] <= '9') n = n * 10 + (v[digits++] - '0');
        if (digits == 0) return std::nullopt;
        v.remove_prefix(digits);
        return n;
    };
    std::optional<unsigned> major = number();
    if (!major || v.empty() || v[0] != '.') return true;
    v.remove_prefix(1);
    std::optional<unsigned> minor = number();
    if (!minor) return true;
    return *major > 1 || (*major == 1 && *minor >= 87);
}

HostConfiguration host_configuration(const Options& options) {
    HostConfiguration host;
    const char* from_env = std::getenv("RUSTC");
    // An empty `RUSTC` counts as unset.
    const std::string rustc = from_env != nullptr && *from_env != '\0' ? from_env : "rustc";
    std::vector<std::string> print_cfg = {rustc, "--print", "cfg"};
    // Given the features, `rustc` works out the implied ones itself, which the fallback cannot do.
    if (!options.target_features.empty()) {
        print_cfg.push_back("-C");
        print_cfg.push_back("target-feature=" + joined(options.target_features));
    }
    std::optional<std::string> printed = run_program(print_cfg);
    if (printed && add_printed_cfg(*printed, host.configuration)) {
        // If the version query fails, `strips_true_cfg` keeps its default.
        if (std::optional<std::string> version = run_program({rustc, "-vV"}))
            host.configuration.strips_true_cfg = strips_true_cfg(*version);
    } else {
        // Drops entries from output that parsed only in part, so the two sources do not mix.
        host.configuration = Configuration{};
        add_built_in(host.configuration);
        for (const std::string& list : options.target_features) apply_target_features(list, host.configuration);
        host.note = "tf-expand: note: could not run `" + rustc +
                    " --print cfg`; cfgs are evaluated against a small built-in configuration of this host\n";
    }
    for (const std::string& cfg : options.cfgs)
        if (std::optional<CfgEntry> entry = parse_cfg_entry(cfg)) host.configuration.set(*entry);
    if (options.test) host.configuration.set({"test", std::nullopt});
    return host;
}

}  // namespace tf
