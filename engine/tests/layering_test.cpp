// The engine's layering, read from the sources: no include runs up a layer
// (engine/layers.txt gives the order) and no headers include each other in
// a cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kEngine = fs::path(TF_SOURCE_DIR) / "engine";

// The layer of each folder, lowest 0.
std::map<std::string, size_t> layer_order() {
    std::map<std::string, size_t> order;
    std::ifstream in(kEngine / "layers.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Skipped lines use up no layer number. Other lines are taken whole, so a trailing space
        // would become part of the folder's name.
        if (line.empty() || line[0] == '#') continue;
        // size() is read before the insertion, so the first folder gets 0 and the next 1. emplace
        // leaves an existing key alone: a repeated folder keeps its first place.
        order.emplace(line, order.size());
    }
    return order;
}

// The engine's own includes of each source, by path relative to engine/.
std::map<std::string, std::vector<std::string>> includes_by_source() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& entry : fs::recursive_directory_iterator(kEngine)) {
        const fs::path path = entry.path();
        // The generic form has forward slashes on every platform, so it matches the paths written
        // in include lines.
        const std::string relative = fs::relative(path, kEngine).generic_string();
        if (!entry.is_regular_file() || relative.rfind("tests/", 0) == 0) continue;
        if (path.extension() != ".h" && path.extension() != ".cpp") continue;
        std::ifstream in(path);
        std::string line;
        // Creates the entry even when the file includes nothing, so that its folder is still
        // checked against the layers.
        std::vector<std::string>& includes = out[relative];
        while (std::getline(in, line)) {
            const std::string directive = "#include \"";
            // Matches at the start of the line only: angle-bracket and indented includes are
            // passed over, and one inside an #if counts whatever its condition.
            if (line.rfind(directive, 0) != 0) continue;
            const size_t end = line.find('"', directive.size());
            // For `#include "a/b.h"` the directive is 10 characters and the closing quote is at
            // 15, so 5 characters are cut out: a/b.h.
            if (end != std::string::npos) includes.push_back(line.substr(directive.size(), end - directive.size()));
        }
    }
    return out;
}

// Takes the first path component: a/b/c.h gives a. A path without a slash gives ".", so such a
// file needs a "." line in the layer list.
std::string folder_of(const std::string& relative) {
    const size_t slash = relative.find('/');
    return slash == std::string::npos ? "." : relative.substr(0, slash);
}

TEST(Layering, NoIncludeRunsUpALayerOrFormsACycle) {
    const std::map<std::string, size_t> order = layer_order();
    // An unreadable layers.txt yields an empty map, which stops the test here instead of failing
    // once per source.
    ASSERT_GT(order.size(), 5u) << "engine/layers.txt";
    const auto sources = includes_by_source();
    ASSERT_FALSE(sources.empty());
    for (const auto& [source, includes] : sources) {
        const std::string own = folder_of(source);
        const auto own_layer = order.find(own);
        if (own_layer == order.end()) {
            ADD_FAILURE() << source << ": its folder " << own << " has no place in engine/layers.txt";
            continue;
        }
        for (const std::string& include : includes) {
            const std::string folder = folder_of(include);
            const auto layer = order.find(folder);
            if (layer == order.end()) {
                ADD_FAILURE() << source << " includes " << include << ", of no layer in engine/layers.txt";
            } else if (layer->second > own_layer->second) {
                // Equal layers pass, so files of one folder may include each other; the cycle
                // search below covers their headers.
                ADD_FAILURE() << source << " (" << own << ") includes " << include << ", a layer above it";
            }
        }
    }

    // A cycle among the headers: depth-first, each header once.
    enum class Mark { None, Open, Done };
    // A header not seen before gets None, the enum's zero value, from operator[]. Open means it is
    // on the current path, Done that its includes have been walked.
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& header) {
        Mark& mark = marks[header];
        if (mark == Mark::Done) return;
        // An Open header closes a loop. The message prints the path from where the walk began, so
        // it may start with headers outside the cycle: x.h -> a.h -> b.h -> a.h.
        if (mark == Mark::Open) {
            std::ostringstream cycle;
            for (const std::string& step : path) cycle << step << " -> ";
            ADD_FAILURE() << "include cycle: " << cycle.str() << header;
            return;
        }
        mark = Mark::Open;
        path.push_back(header);
        // An include that matches no source read above has no entry and ends the walk there.
        const auto found = sources.find(header);
        if (found != sources.end())
            for (const std::string& include : found->second) visit(include);
        // Must undo the push above, or later messages would list headers that are no longer on the
        // path.
        path.pop_back();
        marks[header] = Mark::Done;
    };
    // Starting from each header reaches cycles that no other header leads to; those already Done
    // return at once.
    for (const auto& [source, includes] : sources)
        if (source.size() > 2 && source.substr(source.size() - 2) == ".h") visit(source);
}

// The macro's build leaves tool_support/ out by its path; as the top layer it
// cannot be included by any source that the macro compiles.
TEST(Layering, ToolOnlyCodeIsTheTopLayer) {
    const std::map<std::string, size_t> order = layer_order();
    ASSERT_FALSE(order.empty());
    const auto tool_support = order.find("tool_support");
    ASSERT_NE(tool_support, order.end()) << "engine/layers.txt";
    // Layers are numbered from 0, so the last of n folders has n - 1. The check for an empty map
    // above keeps this subtraction from wrapping.
    EXPECT_EQ(tool_support->second, order.size() - 1) << "engine/layers.txt: tool_support must stay last";
    EXPECT_TRUE(fs::is_directory(kEngine / "tool_support"));
}

}  // namespace
