//! One timed compiler run: a generated crate compiled against one macro
//! library.

use crate::child;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::Duration;

#[derive(Clone, Copy, Debug, PartialEq)]
pub enum Mode {
    /// `-Zno-analysis -Ztime-passes`: the compiler stops after expansion
    /// and name resolution; the figure is its `expand_crate` time, which
    /// holds the macro calls and the parsing of their output.
    Expand,
    /// `--emit=metadata` as `cargo check` runs it: expansion plus the
    /// analysis of what the macro produced; the figure is the process's
    /// wall time. Needs no unstable flag.
    Check,
}

impl Mode {
    pub fn describe(self) -> &'static str {
        match self {
            Mode::Expand => "expand_crate time of `rustc -Zno-analysis -Ztime-passes` (RUSTC_BOOTSTRAP=1)",
            Mode::Check => "wall time of `rustc --emit=metadata` (expansion and analysis, as `cargo check`)",
        }
    }
}

pub struct Sample {
    /// The figure the mode measures.
    pub time: Duration,
    pub wall: Duration,
    pub cpu: Option<Duration>,
    pub peak_rss: Option<u64>,
}

pub struct Compiler {
    pub rustc: PathBuf,
    pub work_dir: PathBuf,
}

impl Compiler {
    pub fn run(&self, mode: Mode, source: &Path, library: &Path, tag: &str) -> Result<Sample, String> {
        let out_dir = self.work_dir.join("out").join(tag);
        fs::create_dir_all(&out_dir).map_err(|e| format!("{}: {}", out_dir.display(), e))?;
        let mut command = Command::new(&self.rustc);
        command
            .args(["--edition", "2021", "--crate-type", "lib", "--crate-name", "bench_case", "--emit=metadata"])
            .arg("--out-dir")
            .arg(&out_dir)
            .arg("--extern")
            .arg(format!("unsafe_target_feature={}", library.display()))
            .arg(source)
            .env_remove("RUSTFLAGS");
        if mode == Mode::Expand {
            command.env("RUSTC_BOOTSTRAP", "1").args(["-Zno-analysis", "-Ztime-passes"]);
        }
        let report = out_dir.join("rustc-output.txt");
        let finished = child::run(&mut command, &report).map_err(|e| format!("could not run {}: {}", self.rustc.display(), e))?;
        let text = fs::read_to_string(&report).unwrap_or_default();
        if !finished.success {
            let shown: String = text.lines().take(40).collect::<Vec<_>>().join("\n");
            return Err(format!("{:?} failed ({}) on {}:\n{}", command, finished.exit, source.display(), shown));
        }
        let time = match mode {
            Mode::Expand => pass_time(&text, "expand_crate")
                .ok_or_else(|| format!("no `expand_crate` line in the -Ztime-passes report ({})", report.display()))?,
            Mode::Check => finished.wall,
        };
        Ok(Sample { time, wall: finished.wall, cpu: finished.cpu, peak_rss: finished.peak_rss })
    }
}

/// The time of `pass` in a `-Ztime-passes` report, whose lines read
/// "time:   0.250; rss:   50MB ->  100MB (  +50MB)\texpand_crate".
pub fn pass_time(report: &str, pass: &str) -> Option<Duration> {
    report.lines().find_map(|line| {
        let (figures, name) = line.rsplit_once(char::is_whitespace)?;
        if name != pass {
            return None;
        }
        let seconds = figures.trim_start().strip_prefix("time:")?.split(';').next()?.trim();
        seconds.parse::<f64>().ok().map(Duration::from_secs_f64)
    })
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn reads_the_named_pass_and_not_its_longer_namesakes() {
        let report = "time:   0.010; rss:   35MB ->   37MB (   +2MB)\tparse_crate\n\
                      time:   1.500; rss:   42MB ->  900MB ( +858MB)\tmacro_expand_crate\n\
                      time:   1.472; rss:   42MB ->  900MB ( +858MB)\texpand_crate\n";
        assert_eq!(pass_time(report, "expand_crate"), Some(Duration::from_millis(1472)));
        assert_eq!(pass_time(report, "parse_crate"), Some(Duration::from_millis(10)));
        assert_eq!(pass_time(report, "resolve_crate"), None);
    }
}
