#[unsafe_target_feature("avx2")]
pub unsafe fn receiver_without_impl_context(&self) -> u32 {
    self.0
}
