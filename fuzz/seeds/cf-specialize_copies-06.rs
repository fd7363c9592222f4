#[unsafe_target_feature_specialize("sse2")]
pub mod empty_bracket_mark {
    #[for_target_feature[]]
    pub const A: u8 = 0;
}
