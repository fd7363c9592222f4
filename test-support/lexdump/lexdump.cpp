// Prints the lexer's dump of each file, in the test-support proc macro's
// format (`=== PATH` before each, `ERROR` for a file it refuses), or with
// --text the printed text. Used to compare with the compiler by hand.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tool_support/lexer.h"
#include "tool_support/text_printer.h"

int main(int argc, char** argv) {
    bool text = false;
    bool errors = false;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        if (arg == "--text") { text = true; continue; }
        if (arg == "--errors") { errors = true; continue; }
        std::ifstream in(arg, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string source = buffer.str();
        tf::SourceMap map;
        uint32_t file = map.add_file(arg);
        auto result = tf::lex(source, map, file);
        std::cout << "=== " << arg << "\n";
        if (!result.ok()) {
            std::cout << "ERROR\n";
            if (errors) {
                std::cerr << map.location(result.error().start) << ": error: "
                          << result.error().message << "\n";
            }
            continue;
        }
        std::cout << (text ? tf::to_text(*result) + "\n" : tf::to_dump(*result));
    }
    return 0;
}
