#[unsafe_target_feature("avx2")]
pub mod kernels {
    pub struct Lanes(pub u32);

    pub trait Width {
        fn width(&self) -> u32;
    }

    unsafe impl Send for Lanes {}

    impl Width for Lanes {
        fn width(&self) -> u32 {
            self.0
        }
    }

    pub fn refused((a, b): (u8, u8)) -> u8 {
        a + b
    }

    pub fn accepted(lanes: &Lanes) -> u32 {
        lanes.width() + nested::accepted() + nested::deeper::accepted()
    }

    pub mod nested {
        pub const fn refused() {}

        pub fn accepted() -> u32 {
            1
        }

        pub mod deeper {
            async fn refused() {}

            pub fn accepted() -> u32 {
                2
            }

            impl super::super::Lanes {
                pub fn refused(&self, &x: &u8) -> u8 {
                    x
                }
            }
        }
    }
}
