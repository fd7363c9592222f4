//! Three attribute macros that hand the compiler back the item they were given.

use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn unsafe_target_feature(_arguments: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn unsafe_target_feature_specialize(_arguments: TokenStream, item: TokenStream) -> TokenStream {
    item
}

#[proc_macro_attribute]
pub fn target_feature_dispatch(_arguments: TokenStream, item: TokenStream) -> TokenStream {
    item
}
