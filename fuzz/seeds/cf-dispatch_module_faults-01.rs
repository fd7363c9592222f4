#[target_feature_dispatch]
pub mod bare {
    pub fn f() -> u8 {
        1
    }
}
