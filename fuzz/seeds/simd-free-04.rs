#[unsafe_target_feature("avx2")]
pub unsafe fn count_byte_raw(p: *const u8, len: usize, needle: u8) -> usize {
    count_byte(core::slice::from_raw_parts(p, len), needle)
}
