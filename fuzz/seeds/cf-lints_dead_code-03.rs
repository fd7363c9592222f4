#[unsafe_target_feature("avx2")]
mod annotated {
    fn unused_in_annotated_module<T: Copy>(value: T) -> T
    where
        T: Default,
    {
        value
    }
}
