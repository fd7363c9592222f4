#[target_feature_dispatch("avx2", "sse2")]
pub mod parents {
    use super::*;

    pub fn wrap(x: u8) -> Choice {
        Choice(x)
    }

    pub fn longer(x: u8) -> super::Choice {
        Choice(x)
    }
}
