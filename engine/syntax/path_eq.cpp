#include "syntax/path_eq.h"

namespace tf::syntax {

bool is_path_eq(const Path& path, std::string_view name) {
    // Walk the `::`-separated pieces of `name` against the segments; empty
    // pieces count, so "a::" has two pieces and never matches `a`.
    size_t segment = 0;
    size_t start = 0;
    while (true) {
        size_t sep = name.find("::", start);
        std::string_view piece =
            name.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
        if (segment >= path.segments.size()) return false;
        const Path::Segment& s = path.segments[segment++];
        if (s.has_arguments || s.name != piece) return false;
        if (sep == std::string_view::npos) break;
        start = sep + 2;
    }
    return segment == path.segments.size();
}

}  // namespace tf::syntax
