#[target_feature_dispatch()]
pub mod empty {
    pub fn f() -> u8 {
        1
    }
}
