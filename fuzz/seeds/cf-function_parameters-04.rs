#[unsafe_target_feature("avx2")]
pub fn structure(Point { x, y }: Point) -> u32 {
    x + y
}
