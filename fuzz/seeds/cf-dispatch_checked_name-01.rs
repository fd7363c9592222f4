#[target_feature_dispatch("avx2", "sse2")]
pub mod reexported {
    pub use core::primitive::u8 as checked;

    pub fn narrow(x: u16) -> checked {
        x as u8
    }

    pub fn fine() -> u8 {
        1
    }
}
