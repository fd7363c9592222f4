#[target_feature_dispatch("avx2", "sse2")]
pub mod reexported {
    pub use core::primitive::u8 as Choice;

    pub fn narrow(x: u16) -> Choice {
        x as u8
    }

    pub fn fine() -> u8 {
        1
    }
}
