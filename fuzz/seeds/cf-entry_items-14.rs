#[unsafe_target_feature("avx2")]
struct AttributeAbove;
