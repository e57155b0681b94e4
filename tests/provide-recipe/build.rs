// build.rs: sets the cfg `kestrix_provide` when the compiler offers
// `std::error::Request`, which is when kestrix's derive writes `provide`.
use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

const PROBE: &str = "#![feature(error_generic_member_access)]
#[derive(Debug)]
pub struct P;
impl std::fmt::Display for P {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result { f.write_str(\"p\") }
}
impl std::error::Error for P {
    fn provide<'a>(&'a self, r: &mut std::error::Request<'a>) { r.provide_ref::<P>(self); }
}
";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rustc-check-cfg=cfg(kestrix_provide)");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("set by cargo"));
    let probe = out_dir.join("kestrix_provide_probe.rs");
    fs::write(&probe, PROBE).expect("OUT_DIR is writable");
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let offers_provide = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--cap-lints=allow"])
        .arg("--out-dir")
        .arg(&out_dir)
        .arg(&probe)
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|status| status.success());
    if offers_provide {
        println!("cargo:rustc-cfg=kestrix_provide");
    }
}
