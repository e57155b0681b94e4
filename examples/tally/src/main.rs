//! The `tally` command: see the library for what it does.

use std::io;
use std::process::ExitCode;

fn main() -> ExitCode {
    let stdout = io::stdout();
    match tally::run(std::env::args().skip(1), &mut stdout.lock()) {
        Ok(()) => ExitCode::SUCCESS,
        Err(error) => {
            eprintln!("{}", tally::report(&error));
            ExitCode::FAILURE
        }
    }
}
