#[unsafe_target_feature("avx2")]
pub fn tuple_structure(Wrapper(w): Wrapper) -> u32 {
    w
}
