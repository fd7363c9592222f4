//! The bridge between the compiler's token trees and the C++ engine: the
//! top level of the input streams goes over as one buffer, the rest only
//! when the engine asks for it; the engine's output comes back as a buffer
//! and is rebuilt, reusing every input tree that came back unchanged.
//!
//! Cargo builds a macro crate for its users with debug assertions and
//! overflow checks, and this code walks every token that crosses. The build
//! script therefore compiles this folder, this file as its root, into a
//! library of its own without them that the macro crate links; where that
//! compile fails, the macro crate holds the same files as its module
//! `bridge`, as cargo builds it.

mod ffi;
#[cfg_attr(not(tf_span_source_text), allow(dead_code))]
mod head_text;
mod marshal;
mod rebuild;
mod timing;
mod wire;

use proc_macro::TokenStream;

pub use ffi::{Callbacks, Engine};

#[derive(Clone, Copy)]
pub enum Entry {
    UnsafeTargetFeature,
    UnsafeTargetFeatureSpecialize,
    TargetFeatureDispatch,
}

impl Entry {
    fn name(self) -> &'static str {
        match self {
            Entry::UnsafeTargetFeature => "unsafe_target_feature",
            Entry::UnsafeTargetFeatureSpecialize => "unsafe_target_feature_specialize",
            Entry::TargetFeatureDispatch => "target_feature_dispatch",
        }
    }
}

pub fn expand(engine: &Engine, entry: Entry, args: TokenStream, item: TokenStream) -> TokenStream {
    match try_expand(engine, entry, args, item) {
        Ok(output) => output,
        // The engine reports every user error as compile_error! tokens; this
        // is a bug in the macro itself, and a panic is how the compiler
        // expects a macro to say so.
        Err(message) => panic!("#[{}]: internal error in the macro's engine: {}", entry.name(), message),
    }
}

fn try_expand(engine: &Engine, entry: Entry, args: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let mut clock = timing::Clock::start();
    let mut trees = marshal::Trees::new();
    let request = marshal::marshal(args, item, &mut trees);
    clock.lap(timing::Phase::Marshal);
    let code = match entry {
        Entry::UnsafeTargetFeature => wire::ENTRY_UNSAFE_TARGET_FEATURE,
        Entry::UnsafeTargetFeatureSpecialize => wire::ENTRY_UNSAFE_TARGET_FEATURE_SPECIALIZE,
        Entry::TargetFeatureDispatch => wire::ENTRY_TARGET_FEATURE_DISPATCH,
    };
    let callbacks = trees.callbacks();
    let buffer = ffi::expand(engine, code, &request, &callbacks)?;
    clock.lap(timing::Phase::Engine);
    let response = wire::Response::parse(buffer.bytes())?;
    let output = match response.status {
        wire::STATUS_OK => rebuild::rebuild(&response, &mut trees),
        wire::STATUS_FAILED => Err(String::from_utf8_lossy(response.text).into_owned()),
        other => Err(format!("unknown response status {}", other)),
    };
    clock.lap(timing::Phase::Rebuild);
    clock.report(entry.name(), &trees);
    output
}

#[cfg(test)]
mod tests;
