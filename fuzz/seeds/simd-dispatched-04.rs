#[target_feature_dispatch("avx2", "sse2")]
pub mod attributes {
    use std::panic::Location;

    /// Where it was called from.
    #[track_caller]
    #[must_use]
    pub fn called_from() -> &'static Location<'static> {
        Location::caller()
    }

    /// A slow path, kept out of line.
    #[cold]
    #[inline(never)]
    pub fn rarely(x: u32) -> u32 {
        x.wrapping_mul(3)
    }

    /// A type with a method.
    pub struct Probe(pub u32);

    impl Probe {
        /// Where it was called from, through the method's inner trait.
        #[track_caller]
        pub fn called_from(&self) -> &'static Location<'static> {
            Location::caller()
        }
    }

    /// Where it was called from, through a copy's method.
    #[track_caller]
    pub fn probe_called_from() -> &'static Location<'static> {
        Probe(1).called_from()
    }
}
