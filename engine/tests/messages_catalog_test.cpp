// Every message that the rewriters write comes from the catalog in
// diagnostics/messages.h: read from the sources, no diagnostic is made from
// a string literal in the rewriters' folders, so that a message is worded in
// one place and the tests can refer to it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders whose code decides what the user reads. The parse stream and
// the grammar below them word their own "expected ..." messages from labels.
const char* const kRewriters[] = {"function", "container", "specialize", "dispatch", "entry"};

// The calls that make a diagnostic from a message; `refuse` is the
// dispatcher's "cannot dispatch `NAME`: WHY".
const char* const kMakers[] = {"Diagnostic::at(", "diagnostic_at(", "Diagnostic{", "refuse("};

// `source` without its comments, string literals kept.
std::string without_comments(std::string_view source) {
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '"' || source[i] == '\'') {
            const char quote = source[i];
            size_t j = i + 1;
            while (j < source.size() && source[j] != quote) j += source[j] == '\\' ? 2 : 1;
            out.append(source.substr(i, j + 1 - i));
            i = j;
        } else if (source.substr(i, 2) == "//") {
            while (i < source.size() && source[i] != '\n') ++i;
            out += '\n';
        } else if (source.substr(i, 2) == "/*") {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 1;
        } else {
            out += source[i];
        }
    }
    return out;
}

// The argument text of each diagnostic made in `source` whose message holds
// a string literal: the call's text up to its closing bracket.
std::vector<std::string> literal_messages(std::string_view source) {
    const std::string code = without_comments(source);
    std::vector<std::string> found;
    for (const char* maker : kMakers) {
        for (size_t at = code.find(maker); at != std::string::npos; at = code.find(maker, at + 1)) {
            // A definition or declaration of `refuse` itself is no call.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_')) continue;
            const size_t open = at + std::string_view(maker).size() - 1;
            int depth = 0;
            size_t end = open;
            bool literal = false;
            for (; end < code.size(); ++end) {
                const char c = code[end];
                if (c == '"') {
                    literal = true;
                    end = code.find('"', end + 1);
                    while (end != std::string::npos && code[end - 1] == '\\') end = code.find('"', end + 1);
                    if (end == std::string::npos) break;
                } else if (c == '(' || c == '{') {
                    ++depth;
                } else if ((c == ')' || c == '}') && --depth == 0) {
                    break;
                }
            }
            if (literal) found.push_back(code.substr(at, std::min(end, code.size()) + 1 - at));
        }
    }
    return found;
}

TEST(MessagesCatalog, TheScanFindsALiteralMessageInEveryFormOfCall) {
    const struct {
        const char* code;
        size_t literals;
    } cases[] = {
        {"return Diagnostic::at(span, messages::unsafe_impl(context));", 0},
        {"return diagnostic_at(tokens, kUnsupported, context);", 0},
        {"return Diagnostic::at(span, \"cannot dispatch on `\" + name + \"`\");", 1},
        {"return diagnostic_at(tokens, std::string(\"bad\"), context);", 1},
        {"return Diagnostic{\"message\", first, last};", 1},
        {"return refuse(\"it returns `impl Trait`\");", 1},
        {"auto refuse = [&](const std::string& why) { return Diagnostic::at(at, messages::undispatchable(name, why)); };",
         0},
        // Across lines, behind a nested call, with a `)` inside the text.
        {"out.fault = Diagnostic::at(lit.span(),\n    f(g(x)) + \"needs Rust ) \" + v);", 1},
        // Comments and other calls' literals are not messages.
        {"// Diagnostic::at(span, \"old wording\")\nquote(out, context, \"#[inline]\");", 0},
        {"/* diagnostic_at(t, \"x\", c) */ Diagnostic::at(span, messages::x());", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(literal_messages(c.code).size(), c.literals) << c.code;
}

TEST(MessagesCatalog, TheRewritersTakeEveryMessageFromTheCatalog) {
    const fs::path engine = fs::path(TF_SOURCE_DIR) / "engine";
    size_t sources = 0;
    for (const char* folder : kRewriters) {
        for (const auto& entry : fs::directory_iterator(engine / folder)) {
            const fs::path path = entry.path();
            if (path.extension() != ".cpp" && path.extension() != ".h") continue;
            ++sources;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            for (const std::string& call : literal_messages(text.str()))
                ADD_FAILURE() << fs::relative(path, engine).generic_string()
                              << ": a message written in place; move it into diagnostics/messages.h:\n"
                              << call;
        }
    }
    EXPECT_GT(sources, 0u) << "no rewriter sources under " << engine;
}

}  // namespace
