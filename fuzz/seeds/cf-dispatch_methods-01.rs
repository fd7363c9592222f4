#[target_feature_dispatch("avx2", "sse2")]
pub mod crc {
    impl super::State {
        /// Adds `data`.
        pub fn update(&mut self, data: &[u8]) {
            for &b in data {
                self.crc = self.step(b);
            }
        }

        fn step(&self, b: u8) -> u32 {
            self.crc.rotate_left(5) ^ u32::from(b)
        }

        pub fn value(&self) -> u32 {
            self.crc
        }
    }

    impl core::fmt::Display for super::State {
        fn fmt(&self, f: &mut core::fmt::Formatter<'_>) -> core::fmt::Result {
            write!(f, "{}", self.crc)
        }
    }

    impl<T: Copy> super::Wrapper<T> {
        pub fn get(&self) -> T {
            self.0
        }
    }

    pub struct Local(pub u32);

    impl Local {
        pub fn twice(&self) -> u32 {
            self.0.wrapping_mul(2)
        }
    }

    /// The checksum of `data`.
    pub fn checksum(data: &[u8]) -> u32 {
        let mut state = super::State { crc: 0 };
        state.update(data);
        Local(state.value()).twice()
    }
}
