#[target_feature_dispatch("avx2", "sse2")]
pub mod m {
    pub const fn c() -> u8 { 1 }
    pub async fn a(x: u8) -> u8 { x }
    #[must_use]
    pub fn t((x, y): (u8, u8)) -> u8 { x + y }
    pub fn g(#[cfg(all())] x: u8) -> u8 { x }
    #[for_target_feature("avx2")]
    #[for_target_feature(1)]
    const A: u8 = 0;
    pub fn f() -> u8 { t((1, 2)) }
}
