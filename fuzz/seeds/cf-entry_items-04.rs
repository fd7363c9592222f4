#[unsafe_target_feature("avx2")]
pub trait Trait {
    fn f(&self);
}
