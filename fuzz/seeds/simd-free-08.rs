#[unsafe_target_feature("sse2")]
#[cfg(target_pointer_width = "64")]
pub fn r#move(src: &[u8], dst: &mut [u8]) {
    assert!(dst.len() >= src.len(), "the destination is too short");
    let mut i = 0;
    while i + 16 <= src.len() {
        let v = _mm_loadu_si128(src.as_ptr().add(i) as *const __m128i);
        _mm_storeu_si128(dst.as_mut_ptr().add(i) as *mut __m128i, v);
        i += 16;
    }
    dst[i..src.len()].copy_from_slice(&src[i..]);
}
