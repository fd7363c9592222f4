//! Runs a child process to its end and reports its wall time and, on 64-bit
//! Linux, its own CPU time and peak resident set (std's `wait` does not
//! return them).

use std::fs::File;
use std::io;
use std::path::Path;
use std::process::{Command, Stdio};
use std::time::{Duration, Instant};

pub struct Finished {
    pub success: bool,
    pub exit: String,
    pub wall: Duration,
    /// User plus system time of the child alone: less disturbed than wall
    /// time by other work on the machine.
    pub cpu: Option<Duration>,
    /// Peak resident set of the child alone, in bytes.
    pub peak_rss: Option<u64>,
}

/// Runs `command` with its output going to `output` (a file, so that a long
/// report cannot fill a pipe and stall the child).
pub fn run(command: &mut Command, output: &Path) -> io::Result<Finished> {
    let file = File::create(output)?;
    command.stdin(Stdio::null()).stdout(file.try_clone()?).stderr(file);
    let start = Instant::now();
    let child = command.spawn()?;
    let (success, exit, usage) = wait(child)?;
    let wall = start.elapsed();
    Ok(Finished { success, exit, wall, cpu: usage.map(|u| u.cpu), peak_rss: usage.map(|u| u.peak_rss) })
}

#[derive(Clone, Copy)]
struct Usage {
    cpu: Duration,
    peak_rss: u64,
}

#[cfg(all(target_os = "linux", target_pointer_width = "64"))]
fn wait(child: std::process::Child) -> io::Result<(bool, String, Option<Usage>)> {
    use std::os::raw::{c_int, c_long};

    #[repr(C)]
    struct TimeValue {
        seconds: c_long,
        microseconds: c_long,
    }
    #[repr(C)]
    struct ResourceUsage {
        user: TimeValue,
        system: TimeValue,
        max_rss_kib: c_long,
        others: [c_long; 13],
    }
    extern "C" {
        fn wait4(pid: c_int, status: *mut c_int, options: c_int, usage: *mut ResourceUsage) -> c_int;
    }

    let pid = child.id() as c_int;
    let mut status: c_int = 0;
    // SAFETY: all-zero is a valid ResourceUsage (plain integers).
    let mut usage: ResourceUsage = unsafe { std::mem::zeroed() };
    loop {
        // SAFETY: both pointers are to live locals of the right types, and
        // the pid is our own unreaped child; std never waits for it after
        // this, since the Child is dropped without `wait`.
        let reaped = unsafe { wait4(pid, &mut status, 0, &mut usage) };
        if reaped == pid {
            break;
        }
        let error = io::Error::last_os_error();
        if error.kind() != io::ErrorKind::Interrupted {
            return Err(error);
        }
    }
    drop(child);
    let exited = status & 0x7f == 0;
    let code = (status >> 8) & 0xff;
    let exit = if exited { format!("exit status {}", code) } else { format!("signal {}", status & 0x7f) };
    let time = |t: &TimeValue| Duration::new(t.seconds as u64, t.microseconds as u32 * 1000);
    let cpu = time(&usage.user) + time(&usage.system);
    Ok((exited && code == 0, exit, Some(Usage { cpu, peak_rss: usage.max_rss_kib as u64 * 1024 })))
}

#[cfg(not(all(target_os = "linux", target_pointer_width = "64")))]
fn wait(mut child: std::process::Child) -> io::Result<(bool, String, Option<Usage>)> {
    let status = child.wait()?;
    Ok((status.success(), status.to_string(), None))
}
