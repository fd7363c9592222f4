// The numbers of the wire format between the Rust bridge and the engine,
// written once. The engine includes this file (abi/wire.h); the bridge reads
// the same lines while it compiles (src/bridge/wire.rs), so neither side
// keeps a copy that could drift. One entry per line, a name and a decimal or
// hexadecimal value; abi/wire.h describes the records.
//
// No include guard: the includer defines TF_WIRE first.

// --- buffers ---------------------------------------------------------------
TF_WIRE(REQUEST_MAGIC, 0x52465454)
TF_WIRE(RESPONSE_MAGIC, 0x53465454)
TF_WIRE(WIRE_VERSION, 8)
TF_WIRE(REQUEST_HEADER_WORDS, 4)
TF_WIRE(GROUP_HEADER_WORDS, 2)
TF_WIRE(TREE_RECORD_WORDS, 2)
TF_WIRE(RESPONSE_HEADER_WORDS, 4)
TF_WIRE(RECORD_WORDS, 4)

// --- record kinds (low byte of a tag; flags above it) -----------------------
TF_WIRE(KIND_IDENT, 0)
TF_WIRE(KIND_PUNCT, 1)
TF_WIRE(KIND_LITERAL, 2)
TF_WIRE(KIND_OPEN, 3)
TF_WIRE(KIND_CLOSE, 4)
TF_WIRE(KIND_ORIGINAL, 5)
TF_WIRE(KIND_GROUP, 6)
TF_WIRE(KIND_REST, 8)
TF_WIRE(KIND_KEEP, 9)
TF_WIRE(KIND_AGAIN, 10)
TF_WIRE(KIND_CONTENTS, 11)
TF_WIRE(FLAG_SHIFT, 8)
TF_WIRE(FLAG_RAW, 1)
TF_WIRE(FLAG_JOINT, 1)
TF_WIRE(FLAG_REST, 1)
TF_WIRE(FLAG_LAST_USE, 2)

// --- a group's head (the `group_head` callback) ----------------------------
// Trees a head answer gives after the leading inner attributes: the grammar
// looks at three to see whether another inner attribute follows.
TF_WIRE(HEAD_TREES_AFTER_ATTRIBUTES, 3)

// --- delimiters (the flags of Open, Close and Group) ------------------------
TF_WIRE(DELIMITER_PARENTHESIS, 0)
TF_WIRE(DELIMITER_BRACKET, 1)
TF_WIRE(DELIMITER_BRACE, 2)
TF_WIRE(DELIMITER_NONE, 3)

// --- span ids: 0, or (handle + 1) << SPAN_PART_BITS | part ------------------
TF_WIRE(SPAN_CALL_SITE, 0)
TF_WIRE(SPAN_PART_BITS, 2)
TF_WIRE(SPAN_PART_TREE, 0)
TF_WIRE(SPAN_PART_CLOSE, 1)
TF_WIRE(SPAN_PART_WHOLE, 2)

// --- response status --------------------------------------------------------
TF_WIRE(STATUS_OK, 0)
TF_WIRE(STATUS_FAILED, 1)

// --- the C ABI (abi/abi.h): return codes; the entries are the macros' codes
// in abi/macro_table.h ------------------------------------------------------
TF_WIRE(ABI_OK, 0)
TF_WIRE(ABI_OUT_OF_MEMORY, 1)
TF_WIRE(ABI_UNKNOWN_ENTRY, 2)
TF_WIRE(CALLBACK_OK, 0)
TF_WIRE(CALLBACK_FAILED, 1)
