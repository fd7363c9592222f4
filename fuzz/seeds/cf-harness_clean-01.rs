#[unsafe_target_feature("sse2")]
pub fn free<'a, T: Copy, const N: usize>(values: &'a [T; N], mut n: usize, _: u8) -> Option<&'a T> {
    n %= N.max(1);
    values.get(n)
}
