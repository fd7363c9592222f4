/*
 * Runs a table of paths and spelled-out names through `is_path_eq` and compares each answer with
 * the expected one. The paths are built in memory from segment names by a small helper, so no
 * lexer or parser takes part. Rows pair near misses with matches: a shorter or longer name,
 * swapped segments, a raw identifier, different case.
 */
#include "syntax/path_eq.h"

#include <gtest/gtest.h>

namespace tf::syntax {
namespace {

// `with_arguments` is the index of the one segment flagged as having arguments; the default -1
// equals no index, so none is flagged.
Path path(std::initializer_list<const char*> names, bool leading_colon = false,
          int with_arguments = -1) {
    Path p;
    p.leading_colon = leading_colon;
    int i = 0;
    for (const char* n : names) p.segments.push_back({n, i++ == with_arguments});
    return p;
}

TEST(PathEq, Table) {
    struct Case {
        Path path;
        const char* name;
        bool equal;
    };
    const Case cases[] = {
        {path({"inline"}), "inline", true},
        {path({"inline"}), "inlin", false},
        {path({"inline"}), "inline::", false},
        {path({"rustfmt", "skip"}), "rustfmt::skip", true},
        {path({"rustfmt", "skip"}), "rustfmt", false},
        {path({"rustfmt"}), "rustfmt::skip", false},
        {path({"rustfmt", "skip"}, true), "rustfmt::skip", true},  // leading `::` ignored
        {path({"skip", "rustfmt"}), "rustfmt::skip", false},
        {path({"r#test"}), "test", false},  // raw never equals a plain piece
        {path({"r#test"}), "r#test", true},
        {path({"test"}, false, 0), "test", false},  // generic arguments never match
        {path({"a", "b"}, false, 1), "a::b", false},
        {path({"a", "", "b"}), "a::::b", true},  // empty pieces count
        {path({"a", "b"}), "a::::b", false},
        {path({"a", "b"}), "a:b", false},
        {path({"Doc"}), "doc", false},
        {path({}), "doc", false},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The slash ends each piece, so an empty one stays visible: `a//b/`.
        for (const auto& s : c.path.segments) shown += s.name + "/";
        EXPECT_EQ(is_path_eq(c.path, c.name), c.equal) << shown << " vs " << c.name;
    }
}

}  // namespace
}  // namespace tf::syntax
