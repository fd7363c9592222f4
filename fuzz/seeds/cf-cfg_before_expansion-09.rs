#[unsafe_target_feature("avx2")]
pub mod inner_false_cfg {
    #[cfg(any())]
    pub mod gone {
        pub fn refused((a, b): (u8, u8)) -> u8 {
            a + b
        }
    }
}
