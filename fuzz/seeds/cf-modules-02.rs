#[unsafe_target_feature("avx2")]
pub mod unmarked {
    #[ for_target_feature("avx2")]
    pub const WIDE: bool = true;
}
