#[unsafe_target_feature($f)]
impl $t {
    $v fn $name(&$receiver, $p: u8) -> $r $body
}
