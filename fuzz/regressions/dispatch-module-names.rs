#[target_feature_dispatch("avx2", conditional("sse2", feature = "x"))]
pub mod m {
    use std::collections::HashMap;
    use core::fmt::Debug;
    pub use core::primitive::u8 as checked;
    use a::{b, checked as c};
    pub fn len(map: &self::HashMap<u8, u8>) -> usize { map.len() }
    pub fn outer(o: super::Outer) -> u8 { 1 }
    pub fn show<T: Debug>(t: T) -> T { t }
    pub fn narrow(x: u16) -> checked { x as u8 }
    pub fn __checked_0_len() {}
    #[cfg(all())] pub unsafe fn r#match() {}
}
