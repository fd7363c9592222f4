//! The bridge between the compiler's token trees and the C++ engine: the
//! top level of the input streams goes over as one buffer, the rest only
//! when the engine asks for it; the engine's output comes back as a buffer
//! and is rebuilt, reusing every input tree that came back unchanged.
//!
//! Cargo builds a macro crate for its users without optimisation, and this
//! code walks every token that crosses. The build script therefore compiles
//! this folder, this file as its root, into an optimised library of its own
//! that the macro crate links; where that compile fails, the macro crate
//! holds the same files as its module `bridge`, unoptimised.

mod ffi;
#[cfg_attr(not(tf_span_source_text), allow(dead_code))]
mod head_text;
mod marshal;
mod rebuild;
mod registry;
mod timing;
mod tree;
mod wire;

use proc_macro::TokenStream;

pub use ffi::{Callbacks, Engine};
pub use registry::{check_registered, Macro};

pub fn expand(engine: &Engine, called: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    match try_expand(engine, called, args, item) {
        Ok(output) => output,
        // The engine reports every user error as compile_error! tokens; this
        // is a bug in the macro itself, and a panic is how the compiler
        // expects a macro to say so.
        Err(message) => panic!("#[{}]: internal error in the macro's engine: {}", called.name, message),
    }
}

fn try_expand(engine: &Engine, called: Macro, args: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let mut clock = timing::Clock::start();
    let mut trees: marshal::Trees = marshal::Trees::new();
    let request = marshal::marshal(args, item, &mut trees);
    clock.lap(timing::Phase::Marshal);
    let callbacks = trees.callbacks();
    let buffer = ffi::expand(engine, called.code, &request, &callbacks)?;
    clock.lap(timing::Phase::Engine);
    let response = wire::Response::parse(buffer.bytes())?;
    let output = match response.status {
        wire::STATUS_OK => rebuild::rebuild(&response, &mut trees),
        wire::STATUS_FAILED => Err(String::from_utf8_lossy(response.text).into_owned()),
        other => Err(format!("unknown response status {}", other)),
    };
    clock.lap(timing::Phase::Rebuild);
    clock.report(called.name, &trees);
    output
}

#[cfg(test)]
mod tests;
