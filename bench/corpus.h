// The benchmarks' corpus: the library/ tree of Debian's rust-src package.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The .rs files of the newest /usr/src/rustc-*/library, sorted; none when
// the package is not installed.
inline std::vector<std::filesystem::path> library_paths() {
    namespace fs = std::filesystem;
    std::vector<fs::path> roots;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/src", ec)) {
        if (entry.path().filename().string().rfind("rustc-", 0) == 0 &&
            fs::is_directory(entry.path() / "library")) {
            roots.push_back(entry.path() / "library");
        }
    }
    std::vector<fs::path> paths;
    if (roots.empty()) return paths;
    std::sort(roots.begin(), roots.end());
    for (auto it = fs::recursive_directory_iterator(roots.back(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && it->path().extension() == ".rs") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

constexpr const char* kNoLibrary =
    "Debian's rust-src package is not installed (no /usr/src/rustc-*/library)";

}  // namespace bench
