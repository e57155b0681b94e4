// Asks the compiler that builds the user's crate whether it offers
// `std::error::Request` and `Error::provide`. Run by `kestrix-impl`'s build
// script, which hands the answer on to `kestrix`'s; the run-pass test crate
// includes it too, as a user's own build script would.

/// Compiles a tiny library that implements `Error::provide` with `$RUSTC`
/// into `out_dir`; success means emitted `provide` methods will compile.
#[allow(dead_code)] // each build script uses one of the two forms
fn probe_provide(out_dir: &std::path::Path) -> bool {
    provide_probe_passed(spawn_provide_probe(out_dir))
}

/// Starts the probe compile without waiting for it, so a build script can
/// do other work meanwhile; `provide_probe_passed` then waits for it.
fn spawn_provide_probe(out_dir: &std::path::Path) -> Option<std::process::Child> {
    const PROBE: &str = r#"
#![feature(error_generic_member_access)]
use std::error::{Error, Request};
use std::fmt;

#[derive(Debug)]
pub struct Probe;

impl fmt::Display for Probe {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("probe")
    }
}

impl Error for Probe {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Probe>(self);
    }
}
"#;
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let src = out_dir.join("kestrix_probe.rs");
    std::fs::write(&src, PROBE).ok()?;
    std::process::Command::new(rustc)
        .arg("--edition=2021")
        .arg("--crate-type=lib")
        .arg("--crate-name=kestrix_probe")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("--out-dir")
        .arg(out_dir)
        .arg(&src)
        .stdout(std::process::Stdio::null())
        .stderr(std::process::Stdio::null())
        .spawn()
        .ok()
}

fn provide_probe_passed(probe: Option<std::process::Child>) -> bool {
    match probe {
        Some(mut child) => matches!(child.wait(), Ok(s) if s.success()),
        None => false,
    }
}
