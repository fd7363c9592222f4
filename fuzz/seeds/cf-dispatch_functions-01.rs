#[target_feature_dispatch("avx2", "sse2")]
pub mod kernels {
    pub struct Lanes(pub u8);
    const WIDTH: usize = 4;

    pub const unsafe fn width() -> usize {
        // Unsafe, so that the copies take it as written: a safe one is theirs to refuse.
        WIDTH
    }

    pub fn evens() -> impl Iterator<Item = u32> {
        (0..4).map(|i| i * 2)
    }

    pub fn widen(l: Lanes) -> u16 {
        l.0 as u16
    }

    pub fn zeros() -> [u8; WIDTH] {
        [0; WIDTH]
    }

    #[for_target_feature("avx2")]
    pub fn wide() -> u8 {
        32
    }

    // A name that a module-relative import binds is the module's own, too.
    mod lanes {
        pub struct Wide(pub u8);
    }
    use self::lanes::Wide;

    pub fn widen_again(w: Wide) -> u8 {
        w.0
    }

    pub async unsafe fn later() -> u8 {
        // Unsafe, as `width` is.
        1
    }

    // Dispatched: names from outside the module, and an associated type's name that a module item also has.
    pub fn sum(v: &[u32], it: &mut dyn Iterator<Item = u32>) -> u32 {
        v.iter().sum::<u32>() + it.sum::<u32>()
    }

    fn private_helper() -> impl Copy {
        0u8
    }

    #[allow(dead_code)]
    type Item = u8;
}
