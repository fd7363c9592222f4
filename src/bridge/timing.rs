//! With the `phase-timing` feature, each macro call prints to stderr how
//! long it spent turning the compiler's trees into a request (marshal), in
//! the engine (of which answering the engine's requests for more input,
//! fetch), and turning the response into trees (rebuild), with running
//! totals over the compiler run. Without the feature this is all nothing.

use super::marshal::Trees;

pub enum Phase {
    Marshal,
    Engine,
    Rebuild,
}

#[cfg(feature = "phase-timing")]
mod imp {
    use std::cell::Cell;
    use std::time::{Duration, Instant};

    use super::{Phase, Trees};

    thread_local! {
        // marshal, engine, fetch, rebuild, calls
        static TOTALS: Cell<[Duration; 4]> = Cell::new([Duration::ZERO; 4]);
        static CALLS: Cell<u64> = Cell::new(0);
    }

    pub struct Clock {
        last: Instant,
        phases: [Duration; 3],
    }

    impl Clock {
        pub fn start() -> Clock {
            Clock { last: Instant::now(), phases: [Duration::ZERO; 3] }
        }

        pub fn lap(&mut self, phase: Phase) {
            let now = Instant::now();
            self.phases[phase as usize] += now - self.last;
            self.last = now;
        }

        pub fn report(&self, entry: &str, trees: &Trees) {
            let [marshal, engine, rebuild] = self.phases;
            let fetch = trees.fetching;
            let totals = TOTALS.with(|t| {
                let mut sum = t.get();
                for (total, d) in sum.iter_mut().zip([marshal, engine, fetch, rebuild]) {
                    *total += d;
                }
                t.set(sum);
                sum
            });
            let calls = CALLS.with(|c| {
                c.set(c.get() + 1);
                c.get()
            });
            let us = |d: Duration| d.as_micros();
            eprintln!(
                "phase-timing #[{}]: marshal {} us, engine {} us (fetch {} us: {} groups, {} texts; \
                 {} trees handed over), rebuild {} us; {} calls so far: marshal {} us, engine {} us (fetch {} us), rebuild {} us",
                entry,
                us(marshal),
                us(engine),
                us(fetch),
                trees.groups_fetched,
                trees.texts_fetched(),
                trees.originals.len(),
                us(rebuild),
                calls,
                us(totals[0]),
                us(totals[1]),
                us(totals[2]),
                us(totals[3]),
            );
        }
    }
}

#[cfg(not(feature = "phase-timing"))]
mod imp {
    use super::{Phase, Trees};

    pub struct Clock;

    impl Clock {
        #[inline(always)]
        pub fn start() -> Clock {
            Clock
        }
        #[inline(always)]
        pub fn lap(&mut self, _phase: Phase) {}
        #[inline(always)]
        pub fn report(&self, _entry: &str, _trees: &Trees) {}
    }
}

pub use imp::Clock;
