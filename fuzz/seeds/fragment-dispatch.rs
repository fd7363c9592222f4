#[target_feature_dispatch($("avx2"), conditional($("sse2"), $(all())))]
$(pub) mod simd { $(pub) fn f($(x): $(u32)) -> $(u32) { x } pub unsafe fn r#match(_: u8) {} }
