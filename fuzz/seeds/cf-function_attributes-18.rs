#[unsafe_target_feature("avx2")]
pub fn inner_after_comments() {
    /* a /* nested */ comment */ // and a line comment
    #![cold]
}
