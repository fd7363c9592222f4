#[unsafe_target_feature("avx2")]
default impl Clone for B {
    fn clone(&self) -> B {
        B
    }
}
