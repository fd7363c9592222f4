#[target_feature_dispatch("avx2", "sse2")]
pub mod rejected {
    pub const fn width() -> u8 {
        4
    }

    pub async fn later(x: u8) -> u8 {
        x
    }

    pub extern "C" fn exported() -> u8 {
        1
    }

    #[warn(unused)]
    pub fn total() -> u8 {
        2
    }

    pub fn pair((a, b): (u8, u8)) -> u8 {
        a + b
    }

    pub fn gated(#[cfg(all())] a: u8) -> u8 {
        a
    }

    pub fn fine() -> u8 {
        3
    }
}
