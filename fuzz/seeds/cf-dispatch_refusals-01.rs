#[target_feature_dispatch("avx2", "sse2")]
pub mod refused {
    pub struct Lanes(pub u8);

    impl Lanes {
        pub fn boxed(self: Box<Self>) -> u8 {
            self.0
        }

        #[warn(unused)]
        fn warned(&self) {}
    }

    unsafe impl Sync for Lanes {}

    #[deprecated = "use f"]
    fn old() {}

    // The copies take an unsafe function as written; the dispatcher cannot pass the parameter on.
    pub unsafe fn gated(#[cfg(all())] a: u8) -> u8 {
        a
    }

    pub fn f() -> u8 {
        1
    }
}
