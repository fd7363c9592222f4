#[unsafe_target_feature("avx2")]
extern "C" {
    fn external();
}
