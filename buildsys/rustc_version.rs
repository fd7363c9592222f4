// The bridge is written for the oldest supported compiler; a newer
// compiler's API is used only behind a cfg that the build script sets from
// `$RUSTC --version`.

// The minor version in `rustc 1.66.0 (...)` (or `1.80.0-nightly`).
pub fn minor_version(version: &str) -> Option<u32> {
    let number = version.split_whitespace().nth(1)?;
    let mut parts = number.split('.');
    if parts.next()? != "1" {
        return None;
    }
    parts.next()?.parse().ok()
}

// The directives for a compiler of that minor version: `Span::source_text`
// is stable from 1.66; 1.80 checks cfg names, so the names are declared
// there, with the one that links the bridge library.
// An unknown version gets none, and the bridge the code for the oldest.
pub fn directives(minor: Option<u32>) -> Vec<&'static str> {
    let mut lines = Vec::new();
    let minor = minor.unwrap_or(0);
    if minor >= 80 {
        lines.push("cargo:rustc-check-cfg=cfg(tf_span_source_text)");
        lines.push("cargo:rustc-check-cfg=cfg(tf_bridge_library)");
    }
    if minor >= 66 {
        lines.push("cargo:rustc-cfg=tf_span_source_text");
    }
    lines
}

// The engine source that holds the dispatcher's feature table, which
// follows the compiler that builds the crate.
pub const FEATURE_TABLE_SOURCE: &str = "dispatch/detectable_features.cpp";

// The prelude of the translation unit holding that source: the compiler's
// minor version. An unknown version gets none, and the table its newest.
pub fn feature_table_prelude(minor: Option<u32>) -> String {
    match minor {
        Some(minor) => format!("#define TF_RUST_MINOR {}\n", minor),
        None => String::new(),
    }
}
