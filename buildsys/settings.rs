// The variables Rust users already set for C and C++ builds (CXX, CXXFLAGS,
// AR, CXXSTDLIB), looked up the way the common build helpers look them up:
// the form suffixed with the target (as written, then with `_` for `-`),
// then HOST_ or TARGET_ (HOST_ unless cross-compiling), then the plain name.
// An empty value counts as unset.

use std::ffi::OsString;

// The names to look at for `var`, in order.
pub fn candidates(var: &str, target: &str, host: &str) -> Vec<String> {
    let kind = if target == host { "HOST" } else { "TARGET" };
    vec![
        format!("{}_{}", var, target),
        format!("{}_{}", var, target.replace('-', "_")),
        format!("{}_{}", kind, var),
        var.to_string(),
    ]
}

// The first set candidate: its name and value.
pub fn lookup(
    var: &str,
    target: &str,
    host: &str,
    get: &dyn Fn(&str) -> Option<OsString>,
) -> Option<(String, OsString)> {
    for name in candidates(var, target, host) {
        if let Some(value) = get(&name) {
            if !value.is_empty() {
                return Some((name, value));
            }
        }
    }
    None
}

// A tool variable: the program, and the words written before it when the
// value is not itself an existing path (`ccache g++`; a path with spaces
// such as `C:\Program Files\LLVM\bin\clang-cl.exe` stays one word).
pub fn tool_words(value: &OsString, is_file: &dyn Fn(&OsString) -> bool) -> Vec<OsString> {
    if is_file(value) {
        return vec![value.clone()];
    }
    let words = split_words(value);
    if words.is_empty() {
        vec![value.clone()]
    } else {
        words
    }
}

// Flags are separated by white space, as the common helpers read them.
pub fn split_words(value: &OsString) -> Vec<OsString> {
    let mut words = Vec::new();
    for word in value.to_string_lossy().split_whitespace() {
        words.push(OsString::from(word));
    }
    words
}
