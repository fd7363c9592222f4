#include "container/process_mod.h"

#include <utility>

#include "container/process_item.h"
#include "function/process_function.h"
#include "diagnostics/compile_error.h"
#include "diagnostics/diagnostic_at.h"
#include "diagnostics/messages.h"
#include "parse_stream/parse_stream.h"
#include "syntax/syntax.h"
#include "syntax/path_eq.h"

namespace tf {

namespace {

// One module being walked, its body open in the output. Nested modules are
// walked with an explicit stack, not through the dispatcher, so nesting
// depth never costs native stack.
struct Frame {
    syntax::ItemMod module;
    size_t body = 0;  // for print_members_close
    size_t next = 0;
};

}  // namespace

void process_mod(const FeatureLiteral& feature, syntax::ItemMod module, const Context& context, TokenStream& out) {
    if (!module.has_body) return syntax::print(module, out);

    // Every item is written straight into `out`, in order.
    std::vector<Frame> stack;
    size_t body = syntax::print_until_members(module, out);
    stack.push_back(Frame{std::move(module), body, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.module.items.size()) {
            syntax::print_members_close(frame.module, frame.body, out);
            stack.pop_back();
            continue;
        }
        syntax::Item& item = frame.module.items[frame.next++];
        if (auto* nested = syntax::node_if<syntax::ItemMod>(&item)) {
            // What process_item does with a module in lenient mode: walk it
            // without a feature list.
            if (!nested->has_body) {
                syntax::print(*nested, out);
                continue;
            }
            syntax::ItemMod taken = std::move(*nested);
            size_t nested_body = syntax::print_until_members(taken, out);
            stack.push_back(Frame{std::move(taken), nested_body, 0});
            continue;
        }
        process_item(feature, std::move(item), false, context, out);
    }
}

}  // namespace tf
