#[unsafe_target_feature_specialize("sse2", "avx2", conditional("avx512f", all()))]
#[allow(dead_code)]
mod declaration_with_attribute {
    fn declared();
}
