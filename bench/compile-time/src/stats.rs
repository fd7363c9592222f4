//! Order statistics of a handful of timings.

#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Spread {
    pub min: f64,
    pub q1: f64,
    pub median: f64,
    pub q3: f64,
    pub max: f64,
}

/// Quantiles by linear interpolation between the sorted values; `values`
/// must not be empty.
pub fn spread(values: &[f64]) -> Spread {
    let mut sorted = values.to_vec();
    sorted.sort_by(|a, b| a.partial_cmp(b).expect("no NaN among timings"));
    let at = |q: f64| {
        let position = q * (sorted.len() - 1) as f64;
        let low = position.floor() as usize;
        let high = position.ceil() as usize;
        sorted[low] + (sorted[high] - sorted[low]) * (position - low as f64)
    };
    Spread { min: sorted[0], q1: at(0.25), median: at(0.5), q3: at(0.75), max: sorted[sorted.len() - 1] }
}

pub fn median(values: &[f64]) -> f64 {
    spread(values).median
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn quantiles_of_odd_even_and_single_samples() {
        let cases: &[(&[f64], Spread)] = &[
            (&[3.0, 1.0, 2.0], Spread { min: 1.0, q1: 1.5, median: 2.0, q3: 2.5, max: 3.0 }),
            (&[4.0, 1.0, 3.0, 2.0], Spread { min: 1.0, q1: 1.75, median: 2.5, q3: 3.25, max: 4.0 }),
            (&[7.0], Spread { min: 7.0, q1: 7.0, median: 7.0, q3: 7.0, max: 7.0 }),
        ];
        for (values, expected) in cases {
            assert_eq!(spread(values), *expected, "{:?}", values);
        }
    }
}
