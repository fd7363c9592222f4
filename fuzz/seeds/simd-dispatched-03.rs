#[target_feature_dispatch("avx2", "sse2")]
pub mod names {
    use core::fmt::Debug;
    use std::collections::HashMap;
    // A private import under the name of the dispatcher's `checked` module, which no signature names: only the
    // copies need it.
    use core::primitive::u16 as checked;

    /// How many entries.
    pub fn len(map: &HashMap<u8, u8>) -> usize {
        map.len()
    }

    /// The same through `self::`.
    pub fn keys(map: &self::HashMap<u8, u8>) -> usize {
        map.keys().count()
    }

    /// The parent's type.
    pub fn unwrap(outer: super::Outer) -> u32 {
        outer.0
    }

    /// The trait, not the derive macro.
    pub fn show<T: Debug>(value: T) -> String {
        format!("{:?}", value)
    }

    /// Uses the import named `checked`.
    pub fn widen(x: u8) -> u32 {
        let wide: checked = x.into();
        u32::from(wide)
    }
}
