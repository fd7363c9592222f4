#[unsafe_target_feature_specialize(conditional("sse3", target_arch = "x86_64"))]
mod generated {
    #[for_target_feature("avx512f")] type Alias1<T> = Option<T>;
    extern "C" { fn foreign2(x: i32) -> i32; }
    mod inner5 {
        use core::fmt::Write as _;
        enum E3 { A, B(u8), C { c: u16 } }
        #[doc = "text"] #[inline]
        pub unsafe fn f4(p: *const u8) -> u8 { *p }
    }
    #[cfg(all())]
    fn f6() -> u32 {
        fn helper() -> u32 { 3 }
        let c = || helper();
        c()
    }
    pub static STATIC7: u32 = 7;
    pub fn f8(a: u32, _: u8) -> u32 { a.wrapping_add(1) }
    #[for_target_feature("sse3")] fn f9<T: Copy>(t: T) -> T { t }
}
