#[unsafe_target_feature("sse2")]
mod sse2_tests {
    use super::*;
    use crate::scalar;

    #[test]
    fn sum_u8_matches_scalar() {
        let bytes: Vec<u8> = (0..1000u32).map(|i| (i * 37 % 256) as u8).collect();
        for len in [0, 1, 15, 16, 17, 999, 1000] {
            assert_eq!(sum_u8(&bytes[..len]), scalar::sum_u8(&bytes[..len]), "len {}", len);
        }
    }

    #[test]
    fn common_prefix_stops_at_first_difference() {
        let a: Vec<u8> = (0..100u8).collect();
        for at in [0, 5, 15, 16, 31, 64, 99] {
            let mut b = a.clone();
            b[at] ^= 0xff;
            assert_eq!(common_prefix(&a, &b).len(), at);
            assert_eq!(common_prefix(&a, &b).len(), scalar::common_prefix_len(&a, &b));
        }
        assert_eq!(common_prefix(&a, &a[..40]), &a[..40]);
    }
}
