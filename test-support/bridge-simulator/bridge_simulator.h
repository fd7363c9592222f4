// Plays the Rust bridge (src/bridge/) for an engine that runs without the
// compiler: hands eagerly lexed input over lazily, as the bridge does,
// answers the engine's callbacks, and reads the response back into a stream
// with the checks the bridge makes. Engine tests, tools and the fuzz target
// use it to run a macro call through the real C ABI.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/abi.h"
#include "tokens/token_stream.h"

namespace tf::simulator {

class BridgeSimulator {
public:
    // `call_site` is the span that SPAN_CALL_SITE stands for on the way
    // back. The streams must outlive the simulator.
    BridgeSimulator(const TokenStream& args, const TokenStream& item, Span call_site = Span{0});
    BridgeSimulator(const BridgeSimulator&) = delete;
    BridgeSimulator& operator=(const BridgeSimulator&) = delete;

    // The request for the top level of both streams.
    const std::vector<uint8_t>& request() const { return request_; }
    const tf_bridge* bridge() const { return &bridge_; }

    // One call of tf_abi_expand with this request and these callbacks.
    struct Call {
        int status = 0;                  // tf_abi_expand's return code
        std::vector<uint8_t> response;   // empty unless status is ABI_OK
    };
    Call call(uint32_t entry);
    Call call(uint32_t entry, const std::vector<uint8_t>& request);

    // The response as the bridge (src/bridge/rebuild.rs) rebuilds it:
    // Original records copy the input trees, new groups take their whole
    // span for both delimiters, span ids become the input's spans again.
    // False, with `error` set and `out` empty, for anything the bridge or
    // the compiler would choke on, so that it is caught here first:
    //   - the header: magic, a size that matches it, status Ok (a Failed
    //     response is an engine failure: the bridge panics with its message);
    //   - every record of a known kind, with no flag bits beyond its own;
    //   - groups balanced, each Close of its Open's delimiter;
    //   - handles of Original records naming an input tree handed to the
    //     engine, span ids naming a part of such a tree (or the call site),
    //     texts inside the pool;
    //   - identifiers, literals and punctuation that the compiler accepts
    //     (compiler_tokens.h);
    //   - Contents records naming a group handed to the engine;
    //   - Keep records over whole sibling trees, none ending inside a Keep
    //     around it, and no Keep or kept run right after a joint
    //     punctuation; kept groups and Keeps numbered in order, each Again
    //     naming what is kept and complete, and none after an Again of the
    //     same number with FLAG_LAST_USE.
    bool rebuild(const std::vector<uint8_t>& response, TokenStream& out, std::string& error) const;
    // call() and rebuild() together; an empty stream and `error` on failure.
    TokenStream expand(uint32_t entry, std::string& error);

    // What the engine asked for, in order: handles of groups and of texts.
    const std::vector<uint32_t>& groups_fetched() const { return groups_fetched_; }
    const std::vector<uint32_t>& texts_fetched() const { return texts_fetched_; }
    // The requests the bridge refuses (a handle that names nothing yet, the
    // contents of a leaf, the text of a group), described; a sound engine
    // makes none, so the checks report each as a fault of the engine.
    const std::vector<std::string>& refused_requests() const { return refused_; }
    // The input tree behind a handle; for the Rest record of a head answer,
    // the trees [index, rest_end) of the stream instead, inside the group
    // with handle `group`.
    struct Tree {
        const TokenStream* stream;
        size_t index;
        size_t rest_end = 0;
        uint32_t group = 0;
    };
    const std::vector<Tree>& trees() const { return trees_; }
    // The input span behind a span id of the response, if there is one.
    bool resolve(uint32_t id, Span& span) const;
    // Appends what an Original record with this handle stands for.
    void append_original(uint32_t handle, TokenStream& out) const;
    // Appends what a Contents record with this handle stands for: the trees
    // of the group. False when the handle is not a group's.
    bool append_contents(uint32_t handle, TokenStream& out) const;
    // Handles of the groups whose head alone was asked for.
    const std::vector<uint32_t>& heads_fetched() const { return heads_fetched_; }

    // Makes the next answers break the format, to test the engine's checks.
    // RestInGroup ends a whole group's answer with a Rest record.
    enum class Fault { None, GroupFails, TextFails, GroupOutOfOrder, GroupTruncated, EmptyText, RestInGroup };
    void inject(Fault fault) { fault_ = fault; }

private:
    // Appends tree records for [begin, end) of `s`, numbering the trees.
    void marshal(const TokenStream& s, size_t begin, size_t end, std::vector<uint32_t>& words);

    static int answer_group(void* context, uint32_t handle, const uint8_t** answer, size_t* size);
    static int answer_group_head(void* context, uint32_t handle, const uint8_t** answer, size_t* size);
    static int answer(void* context, uint32_t handle, bool head, const uint8_t** answer, size_t* size);
    static int answer_text(void* context, uint32_t handle, const uint8_t** text, size_t* size);

    Span call_site_;
    std::vector<Tree> trees_;
    std::vector<uint8_t> request_;
    tf_bridge bridge_;
    // Each answer and text in a buffer of its exact size, released as soon
    // as the ABI lets the engine forget it (an answer at the next callback,
    // texts when the call returns), so that a view kept too long or read
    // past its end is a use after free or an overflow for AddressSanitizer.
    // Built without it, texts are views of the input instead (see the
    // source), which would catch nothing and only cost.
    std::unique_ptr<uint32_t[]> answer_;
    std::vector<std::unique_ptr<char[]>> texts_;
    std::vector<uint32_t> groups_fetched_, texts_fetched_, heads_fetched_;
    std::vector<std::string> refused_;
    Fault fault_ = Fault::None;
};

}  // namespace tf::simulator
