// The macros of this crate, written once. Every place that names the macros
// reads these lines: the C ABI's switch (abi/abi.cpp), the crate's
// registration (src/lib.rs, through src/bridge/registry.rs, which stops the
// build where the two disagree), tf-expand, the bridge checks of the engine
// tests and the fuzz target, and fuzz/make-seeds. CONTRIBUTING.md lists what
// else a new macro needs.
//
// TF_MACRO(NAME, CONSTANT, CODE, ARGUMENTS), one per line:
//   NAME       the attribute's name, and the engine's entry function
//              tf::NAME (entry/entry.h)
//   CONSTANT   NAME in capitals: wire::ENTRY_CONSTANT is CODE
//   CODE       the entry number that the bridge hands to tf_abi_expand
//   ARGUMENTS  the grammar of the attribute's arguments, as tf-expand's help
//              writes it (ARG is one feature list, conditional or not)
//
// No include guard: the includer defines TF_MACRO first.

TF_MACRO(unsafe_target_feature, UNSAFE_TARGET_FEATURE, 0, "\"FEATURES\"")
TF_MACRO(unsafe_target_feature_specialize, UNSAFE_TARGET_FEATURE_SPECIALIZE, 1, "ARG, ...")
TF_MACRO(target_feature_dispatch, TARGET_FEATURE_DISPATCH, 2, "[dispatcher = \"static\",] ARG, ...")
