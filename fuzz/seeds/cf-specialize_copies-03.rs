#[unsafe_target_feature_specialize("sse2", conditional("avx2", any()))]
pub mod declaration_only {
    pub fn declared();
}
