// Tokens as they print. The delimiters of an invisible group (a macro
// fragment) print nothing, so a reader of what the user wrote looks through
// them; they nest without bound, so the walk keeps its own stack.
#pragma once
#include <cstdint>

#include "base/pod_vector.h"
#include "tokens/token_stream.h"

namespace tf {

// Shallow, a visible group is one step, at its Open entry; deep, that step
// is followed by the group's contents.
enum class Depth : uint8_t { Shallow, Deep };

class PrintedTokens {
public:
    explicit PrintedTokens(Cursor c, Depth depth = Depth::Shallow) : c_(c), depth_(depth) {}

    // Sets `out` to the next printed token; false at the end.
    bool next(Cursor& out) {
        for (;;) {
            if (c_.eof()) {
                if (stack_.empty()) return false;
                c_ = stack_.back();
                stack_.pop_back();
                continue;
            }
            const Token& t = c_.token();
            const bool invisible = t.is_invisible_group();
            if (!invisible && (t.kind != TokenKind::Open || depth_ == Depth::Shallow)) {
                out = c_;
                c_.bump();
                return true;
            }
            Cursor after = c_;
            after.bump();
            stack_.push_back(after);
            const Cursor group = c_;
            c_ = c_.inside();
            if (!invisible) {
                out = group;
                return true;
            }
        }
    }

private:
    Cursor c_;
    PodVector<Cursor> stack_;
    Depth depth_;
};

// The one tree that `c` holds, looked through the invisible groups that are
// all of it at each level: a fragment such as `$l:lifetime` reads as what it
// wraps only when it wraps nothing else.
inline Cursor look_through_invisible(Cursor c) {
    for (;;) {
        if (c.eof() || !c.token().is_invisible_group()) return c;
        Cursor after = c;
        after.bump();
        if (!after.eof()) return c;
        c = c.inside();
    }
}

}  // namespace tf
