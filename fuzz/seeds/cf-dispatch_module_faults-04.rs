#[target_feature_dispatch("avx2", "sse2")]
pub mod private_only {
    fn helper() -> u8 {
        1
    }

    #[test]
    pub fn a_test() {}

    pub(self) fn also_private() {}

    pub mod nested {
        pub fn deeper() {}
    }
}
