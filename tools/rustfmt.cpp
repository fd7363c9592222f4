/*
 * Pipes the text through `rustfmt`, with the edition fixed at 2021.
 */
#include "rustfmt.h"

#include "subprocess.h"

namespace tf {

std::optional<std::string> rustfmt(const std::string& text) {
    return run_program({"rustfmt", "--edition", "2021"}, text);
}

}  // namespace tf
