#include <cstdio>
#include <string>
#include <vector>

#include "expand.h"

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    return tf::run_expand(files);
}
