#[unsafe_target_feature("avx2")]
impl<'a> Bytes<'a> {
    pub fn count(&self, needle: u8) -> usize {
        crate::free::count_byte(self.0, needle)
    }

    /// Position of the first `needle`, 32 bytes compared at a time.
    pub fn find(&self, needle: u8) -> Option<usize> {
        let wanted = _mm256_set1_epi8(needle as i8);
        let mut i = 0;
        while i + 32 <= self.0.len() {
            let v = _mm256_loadu_si256(self.0.as_ptr().add(i) as *const __m256i);
            let mask = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)) as u32;
            if mask != 0 {
                return Some(i + mask.trailing_zeros() as usize);
            }
            i += 32;
        }
        self.0[i..].iter().position(|&b| b == needle).map(|p| i + p)
    }

    /// The bytes after the leading run of `fill`, 32 compared at a time.
    pub fn trim_start(&'a self, fill: u8) -> &'a [u8] {
        let wanted = _mm256_set1_epi8(fill as i8);
        let mut i = 0;
        while i + 32 <= self.0.len() {
            let v = _mm256_loadu_si256(self.0.as_ptr().add(i) as *const __m256i);
            let same = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)) as u32;
            if same != u32::MAX {
                return &self.0[i + (!same).trailing_zeros() as usize..];
            }
            i += 32;
        }
        while i < self.0.len() && self.0[i] == fill {
            i += 1;
        }
        &self.0[i..]
    }

    /// Whether the bytes equal `other`; the name is a keyword, in its raw form.
    pub fn r#match(&self, other: &[u8]) -> bool {
        self.0.len() == other.len() && crate::free::common_prefix(self.0, other).len() == other.len()
    }

    /// The bytes before the first `needle` and the rest from it on.
    pub fn split_at_first(self, needle: u8) -> (Bytes<'a>, Bytes<'a>) {
        let at = self.find(needle).unwrap_or(self.0.len());
        (Bytes(&self.0[..at]), Bytes(&self.0[at..]))
    }
}
