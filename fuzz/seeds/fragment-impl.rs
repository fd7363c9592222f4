#[unsafe_target_feature("avx2")]
impl<'a, T: Clone> $(Trait<T>) for $(S<'a, T>) where T: Send {
    $(fn by_ref(&self, _: T) -> u8 { 0 })
    #[doc = "d"] $(fn by_value(mut self) -> Self { self })
    type Out = $(u8);
    const N: usize = 1;
    unsafe fn already(&'a mut self) {}
}
