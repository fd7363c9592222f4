#[target_feature_dispatch("avx2")]
pub mod math {
    pub struct Acc(pub u32);

    impl Acc {
        pub fn add(&mut self, x: u32) {
            self.0 = self.0.wrapping_add(x);
        }
    }

    pub fn double(a: u32) -> u32 {
        a.wrapping_mul(2)
    }
}
