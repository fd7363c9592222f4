//! The bridge between the compiler's token trees and the C++ engine: the
//! input streams go over as one buffer with a span table, the engine's
//! output comes back as a buffer and is rebuilt, reusing every input tree
//! that came back unchanged.

mod ffi;
mod marshal;
mod rebuild;
mod wire;

use proc_macro::TokenStream;

#[derive(Clone, Copy)]
pub enum Entry {
    UnsafeTargetFeature,
    UnsafeTargetFeatureSpecialize,
}

impl Entry {
    fn name(self) -> &'static str {
        match self {
            Entry::UnsafeTargetFeature => "unsafe_target_feature",
            Entry::UnsafeTargetFeatureSpecialize => "unsafe_target_feature_specialize",
        }
    }
}

pub fn expand(entry: Entry, args: TokenStream, item: TokenStream) -> TokenStream {
    match try_expand(entry, args, item) {
        Ok(output) => output,
        // The engine reports every user error as compile_error! tokens; this
        // is a bug in the macro itself, and a panic is how the compiler
        // expects a macro to say so.
        Err(message) => panic!("#[{}]: internal error in the macro's engine: {}", entry.name(), message),
    }
}

fn try_expand(entry: Entry, args: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let input = marshal::marshal(args, item);
    let code = match entry {
        Entry::UnsafeTargetFeature => ffi::ENTRY_UNSAFE_TARGET_FEATURE,
        Entry::UnsafeTargetFeatureSpecialize => ffi::ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE,
    };
    let buffer = ffi::expand(code, &input.request)?;
    let response = wire::Response::parse(buffer.bytes())?;
    match response.status {
        wire::STATUS_OK => rebuild::rebuild(&response, &input),
        wire::STATUS_FAILED => Err(String::from_utf8_lossy(response.text).into_owned()),
        other => Err(format!("unknown response status {}", other)),
    }
}

#[cfg(test)]
mod tests;
