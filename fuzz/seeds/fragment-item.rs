#[unsafe_target_feature("avx2")]
$(#[doc = "raw names"] pub(crate) fn r#match(r#type: u8, ref y @ _: u16) -> u8 { r#type })
