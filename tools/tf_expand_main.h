// The whole of the tf-expand command, callable from any front end: CMake's
// `tools/main.cpp` and the crate's Rust binary both call it, so the two
// programs behave alike. A build that compiles tools/ defines TF_VERSION
// as the crate's version (a C string literal).
#pragma once

extern "C" int tf_expand_main(int argc, char** argv);
