#[target_feature_dispatch("avx2,fma", conditional("sse4.1", target_arch = "x86_64"))]
pub mod math {
    pub struct Lanes(pub u32);

    impl Lanes {
        pub fn get(&self) -> u32 {
            self.0
        }
    }

    mod nested {
        pub fn two() -> u32 {
            2
        }
    }

    pub fn sum(values: &[u32]) -> u32 {
        values.iter().fold(nested::two(), |a, &b| a.wrapping_add(b))
    }
}
