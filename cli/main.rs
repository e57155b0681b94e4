//! `kestrix-expand` built by cargo (`cargo install --path cli`): the C++
//! program that build.rs compiles, run with this process's arguments.

#[cfg(not(unix))]
compile_error!(
    "kestrix-expand uses POSIX interfaces (posix_spawn, isatty) and builds on Unix-like systems"
);

use std::ffi::CString;
use std::os::raw::{c_char, c_int};
use std::os::unix::ffi::OsStringExt;

extern "C" {
    fn kx_cli_run(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    let mut argv: Vec<*mut c_char> = Vec::new();
    for word in std::env::args_os() {
        // Arguments of a process are C strings: none holds a NUL.
        let word = CString::new(word.into_vec()).expect("an argument without NUL");
        argv.push(word.into_raw());
    }
    let count = c_int::try_from(argv.len()).expect("fewer arguments than c_int holds");
    argv.push(std::ptr::null_mut());
    // SAFETY: `argv` holds `count` NUL-terminated strings, owned by the C++
    // side from here on (never freed: the process ends after the call), and
    // then a null pointer, as C's `main` gets them.
    let status = unsafe { kx_cli_run(count, argv.as_mut_ptr()) };
    std::process::exit(status);
}
