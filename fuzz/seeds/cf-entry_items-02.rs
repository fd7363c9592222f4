#[unsafe_target_feature("avx2")]
enum Enum {
    A,
}
