#[unsafe_target_feature("avx2")]
pub fn later_parameter(x: u32, mut y: u32, (z, _): (u32, u8)) -> u32 {
    y += z;
    x + y
}
