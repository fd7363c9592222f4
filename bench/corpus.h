// The rust-src package as a corpus, for the benchmarks and the corpus tests:
// Debian installs the compiler's sources under /usr/src/rustc-VERSION.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The newest /usr/src/rustc-* that has a library/ tree, if any.
inline std::optional<std::filesystem::path> rust_src_root() {
    namespace fs = std::filesystem;
    std::vector<fs::path> roots;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/src", ec)) {
        if (entry.path().filename().string().rfind("rustc-", 0) == 0 &&
            fs::is_directory(entry.path() / "library")) {
            roots.push_back(entry.path());
        }
    }
    if (roots.empty()) return std::nullopt;
    std::sort(roots.begin(), roots.end());
    return roots.back();
}

// The .rs files below `dir`, sorted.
inline std::vector<std::string> rust_files(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The .rs files of the package's library/ tree; none when it is not installed.
inline std::vector<std::string> library_paths() {
    auto root = rust_src_root();
    if (!root) return {};
    return rust_files(*root / "library");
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
