#[unsafe_target_feature($("avx2"))]
$(pub) fn $(f)<$('a), T: $(Copy)>($(mut x): $(&'a T), _: $(u8)) -> $(T) where $(T: Default) { *x }
