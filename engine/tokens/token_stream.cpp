#include "tokens/token_stream.h"

#include <cstring>
#include <stdexcept>

namespace tf {

uint32_t TokenStream::intern(std::string_view s) {
    // Offsets stay below kSourceText, which marks texts held by the source.
    if (pool_.size() + s.size() >= kSourceText) throw std::length_error("token text pool exceeds 2 GiB");
    return static_cast<uint32_t>(pool_.add(s));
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

void TokenStream::push_ident_joined(std::string_view a, std::string_view b, std::string_view c, Span span) {
    assert(b.empty() || b.data() < pool_.data() || b.data() >= pool_.data() + pool_.size());
    const uint32_t offset = intern(a);
    intern(b);
    intern(c);
    Token t;
    t.kind = TokenKind::Ident;
    t.text_offset = offset;
    t.text_length = static_cast<uint32_t>(a.size() + b.size() + c.size());
    t.span = span;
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

void TokenStream::push_lazy(TokenKind kind, Span span, uint32_t handle, Delimiter delimiter, Span whole_span,
                            Span close_span) {
    Token t;
    t.kind = kind;
    t.span = span;
    t.handle = handle;
    t.text_length = kLazy;
    if (kind == TokenKind::Open) {
        t.delimiter = delimiter;
        t.whole_span = whole_span;
        tokens_.push_back(t);
        close_group(tokens_.size() - 1, close_span);
        return;
    }
    tokens_.push_back(t);
}

void TokenStream::fetch_text(size_t i) const {
    Token& t = tokens_[i];
    if (!source_) throw std::logic_error("a lazy token without a source");
    const uint32_t index = source_->text_index(t);
    const TreeSource::Text& text = source_->text_at(index);
    t.raw = text.raw;
    t.text_offset = kSourceText | index;
    t.text_length = static_cast<uint32_t>(text.text.size());
}

const TokenStream& TokenStream::contents_of(size_t i, size_t& begin, size_t& end) const {
    const Token& open = tokens_[i];
    if (!open.is_lazy()) {
        begin = i + 1;
        end = close_of(i);
        return *this;
    }
    if (!source_) throw std::logic_error("a lazy group without a source");
    const TokenStream& group = source_->group(open, tokens_[i + 1].span);
    begin = 1;
    end = group.close_of(0);
    return group;
}

const TokenStream& TokenStream::head_of(size_t i, size_t& begin, size_t& end) const {
    const Token& open = tokens_[i];
    if (!open.is_lazy()) return contents_of(i, begin, end);
    if (!source_) throw std::logic_error("a lazy group without a source");
    const TokenStream& group = source_->group_head(open, tokens_[i + 1].span);
    begin = 1;
    end = group.close_of(0);
    return group;
}

namespace {

// Ranges up to this long are copied token by token.
constexpr size_t kFewEntries = 4;

}  // namespace

void TokenStream::append_flat(const TokenStream& other, size_t begin, size_t end) {
    // The texts a range keeps in the other pool mostly lie side by side, in
    // order; copying the stretch of pool they cover in one piece is much
    // cheaper than a copy per token. A stretch far longer than the texts
    // (renamed identifiers keep their new text at the pool's end) is copied
    // text by text instead, so an append never costs more than its texts.
    auto in_pool = [](const Token& t) {
        return (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal) && !text_from_source(t);
    };
    const Token* from = other.tokens_.data() + begin;
    const size_t count = end - begin;
    if (count <= kFewEntries) {
        // A keyword, a name, a punctuation: its text is copied as it comes,
        // without a pass over the range first.
        Token* to = tokens_.extend(count);
        for (size_t i = 0; i < count; ++i) {
            to[i] = from[i];
            if (in_pool(to[i])) to[i].text_offset = intern(other.pool_.view(to[i].text_offset, to[i].text_length));
        }
        return;
    }
    uint64_t low = UINT32_MAX, high = 0, total = 0;
    for (size_t i = 0; i < count; ++i) {
        const Token& t = from[i];
        if (!in_pool(t)) continue;
        const uint64_t first_byte = t.text_offset, last_byte = first_byte + t.text_length;
        if (first_byte < low) low = first_byte;
        if (last_byte > high) high = last_byte;
        total += t.text_length;
    }
    Token* to = tokens_.extend(count);
    std::memcpy(static_cast<void*>(to), from, count * sizeof(Token));
    if (high == 0) return;
    if (high - low <= 2 * total + 64) {
        const uint32_t base = intern(other.pool_.view(low, high - low));
        const uint32_t shift = base - static_cast<uint32_t>(low);
        for (size_t i = 0; i < count; ++i) {
            if (in_pool(to[i])) to[i].text_offset += shift;
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Token& t = to[i];
        if (in_pool(t)) t.text_offset = intern(other.pool_.view(t.text_offset, t.text_length));
    }
}

void TokenStream::append(const TokenStream& other, size_t begin, size_t end) {
    if (begin >= end) return;
    if (&other == this) {
        // Through a copy, since appending moves the entries being read.
        TokenStream copy;
        copy.source_ = source_;
        copy.append(other, begin, end);
        append(copy);
        return;
    }
    if (!source_) source_ = other.source_;
    assert(!other.source_ || other.source_ == source_);
    // A lazy group stays lazy, fetched or not: its contents are the
    // source's, read through contents_of(), and an output that hands it back
    // unchanged is never walked inside.
    append_flat(other, begin, end);
}

void TokenStream::append_tree(const TokenStream& other, size_t index) {
    append(other, index, other.tree_end(index));
}

void TokenStream::reserve(size_t entries, size_t text_bytes) {
    tokens_.reserve(tokens_.size() + entries);
    pool_.reserve_more(text_bytes);
}

void TokenStream::clear() {
    tokens_.clear();
    pool_.clear();
}

void TokenStream::replace_leaf(size_t i, const TokenStream& other, size_t j) {
    Token t = other[j];
    assert(t.kind != TokenKind::Open && t.kind != TokenKind::Close && tokens_[i].kind != TokenKind::Open &&
           tokens_[i].kind != TokenKind::Close);
    if (&other != this && !text_from_source(t) && (t.kind == TokenKind::Ident || t.kind == TokenKind::Literal)) {
        t.text_offset = intern(other.pool_.view(t.text_offset, t.text_length));
    }
    if (!source_) source_ = other.source_;
    assert(!other.source_ || other.source_ == source_);
    tokens_[i] = t;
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
