#include "expand.h"

#include <cstdio>

namespace tf {

int run_expand(const std::vector<std::string>& files) {
    std::fprintf(stderr, "tf-expand: expansion is not built yet\n");
    return 2;
}

}  // namespace tf
