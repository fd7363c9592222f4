//! `tf-expand`, built by cargo: the C++ tool's command line behind a Rust
//! `main` (`cargo install unsafe-target-feature --features tf-expand`).

use std::ffi::CString;
use std::os::raw::{c_char, c_int};

extern "C" {
    fn tf_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    // The arguments as the C++ side takes them: the bytes of each, as a C
    // program's main would receive them.
    let arguments: Vec<CString> = std::env::args_os().map(argument_bytes).map(c_string).collect();
    let mut argv: Vec<*mut c_char> = arguments.iter().map(|a| a.as_ptr() as *mut c_char).collect();
    argv.push(std::ptr::null_mut());
    // Safety: argv holds argc valid C strings and a terminating null, all
    // alive until the call returns.
    let status = unsafe { tf_expand_main(arguments.len() as c_int, argv.as_mut_ptr()) };
    // exit() also flushes the C++ side's buffered standard output.
    std::process::exit(status);
}

#[cfg(unix)]
fn argument_bytes(argument: std::ffi::OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    argument.into_vec()
}

#[cfg(not(unix))]
fn argument_bytes(argument: std::ffi::OsString) -> Vec<u8> {
    argument.to_string_lossy().into_owned().into_bytes()
}

// The system passes arguments as C strings, so none holds a NUL byte.
fn c_string(bytes: Vec<u8>) -> CString {
    CString::new(bytes).expect("an argument holds no NUL byte")
}
