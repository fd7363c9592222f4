/*
 * Reads the command line from left to right into one result, and holds the texts that usage and
 * help print. Values of `--cfg` and `--target-feature` are checked here but stored as written, in
 * order. The first wrong argument ends the reading with a message, and options set before it stay
 * in the result, so a caller must look at the error before it relies on them. The macros listed in
 * the help come from the macro table, so the text follows changes there.
 */
#include "options.h"

#include <string>
#include <string_view>

#include "abi/macros.h"
#include "cfg.h"

namespace tf {

namespace {

// Accepts a comma-separated list whose entries each have a sign and at least one more character:
// `+avx2,-sse4.1` passes, `avx2` and `+` fail. Names are not compared with any list of known
// features.
bool is_target_feature_list(std::string_view list) {
    if (list.empty()) return false;
    size_t start = 0;
    // `<=` lets a trailing comma be noticed: for `+a,` the next start is 3, equal to the size, so
    // the entry there is empty and the list is refused.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view entry = list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        if (entry.size() < 2 || (entry[0] != '+' && entry[0] != '-')) return false;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return true;
}

// The macros, one line each with the grammar of their arguments.
std::string macros_text() {
    std::string text = "Macros:\n";
    for (const MacroEntry& macro : kMacros) {
        text += "  #[";
        text += macro.name;
        text += "(";
        text += macro.arguments;
        text += ")]\n";
    }
    text += "  where FEATURES is a list such as \"avx2,fma\", and ARG is \"FEATURES\" or\n"
            "  conditional(\"FEATURES\", PREDICATE)\n";
    return text;
}

}  // namespace

const char* usage_text() {
    return "usage: tf-expand [--plain] [--test] [--cfg CFG]... [--target-feature LIST]... FILE...\n"
           "       tf-expand --check-parse FILE...\n"
           "       tf-expand --help | --version\n";
}

const char* help_text() {
    // Static, so that the returned pointer stays valid after the call; the text is built once, on
    // the first call.
    static const std::string text =
        "tf-expand: shows what the compiler makes of each FILE: every item under one\n"
        "of the macros below replaced by the macro's expansion, and the macros'\n"
        "errors on stderr as FILE:LINE:COL: error: MESSAGE.\n"
        "\n" +
        macros_text() +
        "\n"
        "#[cfg(...)] and #[cfg_attr(...)] are applied as the compiler applies them\n"
        "before it calls a macro, against the host's configuration (from\n"
        "`rustc --print cfg`, with $RUSTC or else rustc on PATH) and the flags\n"
        "below. Items under a false cfg, and #[test] items without --test, are left\n"
        "as written; so are the attributes of items that no macro is called on.\n"
        "The cfgs that hold are removed before the macro sees the item, except\n"
        "where the compiler asked is older than 1.87, which leaves them in place.\n"
        "\n"
        "Options:\n"
        "  --cfg CFG               set NAME or NAME=\"VALUE\", as rustc's --cfg\n"
        "  --target-feature LIST   enable or disable target features, e.g. +avx2,-sse4.1,\n"
        "                          as rustc's -C target-feature\n"
        "  --test                  as rustc --test: sets cfg(test) and expands #[test] items\n"
        "  --plain                 print the expansion without formatting it with rustfmt\n"
        "  --check-parse           parse each FILE, print every item back and compare it\n"
        "                          with its input token for token\n"
        "  -h, --help              print this help\n"
        "  -V, --version           print the version\n"
        "\n"
        "Exit status:\n"
        "  0  expanded (or parsed back), nothing to report\n"
        "  1  the macros, a cfg predicate or the file's syntax reported errors\n"
        "  2  a wrong command line, or a file that cannot be read\n";
    return text.c_str();
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    bool only_files = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone `-` count as files, as does everything after `--`.
        if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
            continue;
        }
        // `--cfg X` and `--cfg=X` alike.
        std::string_view name = arg;
        std::string value;
        bool has_value = false;
        // Splits at the first `=` only, so `--cfg=feature="x"` gives the value `feature="x"`.
        // Short options aren't split: `-h=x` stays whole and is unknown.
        if (size_t eq = name.find('='); name.substr(0, 2) == "--" && eq != std::string_view::npos) {
            value = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
            has_value = true;
        }
        // Takes the next argument whatever it looks like: `--cfg --plain` reads `--plain` as the
        // value. Moving `i` forward keeps the loop from reading it again as an option.
        auto take_value = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                parsed.error = std::string(name) + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (name == "--") {
            only_files = true;
        } else if (name == "-h" || name == "--help") {
            // Modes overwrite each other, so the last one given wins.
            options.mode = Options::Mode::Help;
        } else if (name == "-V" || name == "--version") {
            options.mode = Options::Mode::Version;
        } else if (name == "--check-parse") {
            options.mode = Options::Mode::CheckParse;
        } else if (name == "--plain") {
            options.plain = true;
        } else if (name == "--test") {
            options.test = true;
        } else if (name == "--cfg") {
            if (!take_value()) return parsed;
            if (!parse_cfg_entry(value)) {
                parsed.error = "invalid --cfg `" + value + "`: expected NAME or NAME=\"VALUE\"";
                return parsed;
            }
            options.cfgs.push_back(value);
        } else if (name == "--target-feature") {
            if (!take_value()) return parsed;
            if (!is_target_feature_list(value)) {
                parsed.error = "invalid --target-feature `" + value + "`: expected a list such as +avx2,-sse4.1";
                return parsed;
            }
            options.target_features.push_back(value);
        } else {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
        // One check after the branches serves all options without a value. For `--plain=x`,
        // `plain` is already set by now, but the result carries the error.
        if (has_value && name != "--cfg" && name != "--target-feature") {
            parsed.error = std::string(name) + " takes no value";
            return parsed;
        }
    }
    // Tested after the loop because the mode may come after the files or without any; help and
    // version need none.
    if (parsed.error.empty() && options.files.empty() &&
        (options.mode == Options::Mode::Expand || options.mode == Options::Mode::CheckParse))
        parsed.error = "no input file";
    return parsed;
}

}  // namespace tf
