#include "tokens/token_stream.h"

#include <algorithm>
#include <stdexcept>

namespace tf {

uint32_t TokenStream::intern(std::string_view s) {
    if (pool_.size() + s.size() > UINT32_MAX) throw std::length_error("token text pool exceeds 4 GiB");
    auto offset = static_cast<uint32_t>(pool_.size());
    pool_.append(s);
    return offset;
}

void TokenStream::push_ident(std::string_view name, Span span, bool raw, uint32_t handle) {
    Token t;
    t.kind = TokenKind::Ident;
    t.raw = raw;
    t.text_offset = intern(name);
    t.text_length = static_cast<uint32_t>(name.size());
    t.span = span;
    t.handle = handle;
    tokens_.push_back(t);
}

void TokenStream::push_punct(char ch, Spacing spacing, Span span, uint32_t handle) {
    Token t;
    t.kind = TokenKind::Punct;
    t.spacing = spacing;
    t.text_offset = static_cast<unsigned char>(ch);
    t.span = span;
    t.handle = handle;
    tokens_.push_back(t);
}

void TokenStream::push_literal(std::string_view text, Span span, uint32_t handle) {
    Token t;
    t.kind = TokenKind::Literal;
    t.text_offset = intern(text);
    t.text_length = static_cast<uint32_t>(text.size());
    t.span = span;
    t.handle = handle;
    tokens_.push_back(t);
}

size_t TokenStream::open_group(Delimiter delimiter, Span open_span, Span whole_span,
                               uint32_t handle) {
    Token t;
    t.kind = TokenKind::Open;
    t.delimiter = delimiter;
    t.span = open_span;
    t.whole_span = whole_span;
    t.handle = handle;
    tokens_.push_back(t);
    return tokens_.size() - 1;
}

void TokenStream::close_group(size_t open_index, Span close_span) {
    Token t;
    t.kind = TokenKind::Close;
    t.delimiter = tokens_[open_index].delimiter;
    t.span = close_span;
    // A Close inherits the group's handle so that an untouched group is
    // recognisable from either end.
    t.handle = tokens_[open_index].handle;
    tokens_.push_back(t);
    tokens_[open_index].extent = static_cast<uint32_t>(tokens_.size() - 1 - open_index);
}

void TokenStream::append(const TokenStream& other, size_t begin, size_t end) {
    // Grow geometrically: an exact reserve per call would reallocate on
    // every small append and make printing quadratic.
    if (tokens_.capacity() < tokens_.size() + (end - begin))
        tokens_.reserve(std::max(tokens_.size() + (end - begin), 2 * tokens_.capacity()));
    for (size_t i = begin; i < end; ++i) {
        Token t = other.tokens_[i];
        if (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) {
            t.text_offset = intern(other.text(other.tokens_[i]));
        }
        tokens_.push_back(t);
    }
}

void TokenStream::append_tree(const TokenStream& other, size_t index) {
    append(other, index, other.tree_end(index));
}

void TokenStream::clear() {
    tokens_.clear();
    pool_.clear();
}

void TokenStream::rename_ident(size_t i, std::string_view name, bool raw) {
    Token& t = tokens_[i];
    assert(t.kind == TokenKind::Ident);
    t.text_offset = intern(name);
    t.text_length = static_cast<uint32_t>(name.size());
    t.raw = raw;
    t.handle = kNoHandle;
}

}  // namespace tf
