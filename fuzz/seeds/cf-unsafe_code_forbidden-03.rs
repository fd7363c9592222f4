#[unsafe_target_feature("sse4.1")]
mod annotated {
    pub fn one() -> u32 {
        1
    }
    mod nested {
        fn two() -> u32 {
            2
        }
    }
}
