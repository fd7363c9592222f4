#[unsafe_target_feature("avx2")]
impl A {
    pub fn good(&self) {}

    default fn marked() {}
}
