//! With the `phase-timing` feature, each macro call prints to stderr how
//! long it spent turning the compiler's trees into a request (marshal), in
//! the engine (of which answering the engine's requests for more input,
//! fetch), and turning the response into trees (rebuild), with running
//! totals over the compiler run, and how many calls into the compiler's
//! proc-macro server the bridge made, by kind. Without the feature this is
//! all nothing.

use super::marshal::Trees;

/// A call into the compiler's proc-macro server.
#[derive(Clone, Copy)]
#[cfg_attr(not(feature = "phase-timing"), allow(dead_code))]
pub enum Call {
    /// A literal lexed from its text.
    Literal,
    /// A stream copied (its handle, not its trees).
    Clone,
    /// A stream taken apart into its top-level trees.
    IntoTrees,
    /// Trees joined into a stream.
    ConcatTrees,
    /// Streams joined into one.
    ConcatStreams,
    /// A span's source text.
    SourceText,
}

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

    const CALL_KINDS: usize = 6;
    const CALL_NAMES: [&str; CALL_KINDS] =
        ["literal", "clone", "into_trees", "concat_trees", "concat_streams", "source_text"];

    thread_local! {
        // marshal, engine, fetch, rebuild, calls
        static TOTALS: Cell<[Duration; 4]> = Cell::new([Duration::ZERO; 4]);
        static CALLS: Cell<u64> = Cell::new(0);
        static SERVER_CALLS: Cell<[u64; CALL_KINDS]> = Cell::new([0; CALL_KINDS]);
    }

    pub fn count(call: super::Call) {
        SERVER_CALLS.with(|c| {
            let mut counts = c.get();
            counts[call as usize] += 1;
            c.set(counts);
        });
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
            let counts = SERVER_CALLS.with(|c| c.replace([0; CALL_KINDS]));
            let mut line = String::new();
            for (name, n) in CALL_NAMES.iter().zip(counts) {
                line.push_str(&format!(" {} {},", name, n));
            }
            eprintln!("phase-timing #[{}]: server calls:{}", entry, line.trim_end_matches(','));
        }
    }
}

#[cfg(not(feature = "phase-timing"))]
mod imp {
    use super::{Phase, Trees};

    #[inline(always)]
    pub fn count(_call: super::Call) {}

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

pub use imp::{count, Clock};
