#[target_feature_dispatch("avx2", "sse2")]
pub mod imported {
    use core::primitive::u8 as checked;

    pub fn narrow(x: u16) -> checked {
        x as checked
    }

    pub fn inside(x: u16) -> u8 {
        x as checked
    }
}
