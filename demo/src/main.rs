//! Loads a small configuration text and reports what went wrong, walking
//! each error's chain of sources.

use std::error::Error as _;
use std::io;
use std::num::ParseIntError;
use std::path::PathBuf;

/// A problem with one line of the configuration.
#[derive(Debug, kestrix::Error)]
#[error("line {line} of the configuration")]
pub struct LineError {
    line: usize,
    #[source]
    kind: LineErrorKind,
}

/// What was wrong with a line.
#[derive(Debug, kestrix::Error)]
pub enum LineErrorKind {
    #[error("expected `key = value`, found {0:?}")]
    MissingEquals(String),
    #[error("unknown key `{key}`")]
    UnknownKey { key: String },
    #[error("bad number for `{key}`")]
    BadNumber {
        key: String,
        #[source]
        cause: ParseIntError,
    },
}

/// Everything that can go wrong while loading a configuration.
#[derive(Debug, kestrix::Error)]
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    #[error(transparent)]
    Line(#[from] LineError),
    #[error("the configuration sets no `{0}`")]
    Missing(&'static str),
}

#[derive(Debug, Default)]
struct Config {
    workers: u32,
    name: Option<String>,
}

fn parse_line(line: usize, text: &str, config: &mut Config) -> Result<(), LineError> {
    let fail = |kind| LineError { line, kind };
    let Some((key, value)) = text.split_once('=') else {
        return Err(fail(LineErrorKind::MissingEquals(text.to_owned())));
    };
    let (key, value) = (key.trim(), value.trim());
    match key {
        "workers" => {
            config.workers = value.parse().map_err(|cause| {
                fail(LineErrorKind::BadNumber {
                    key: key.to_owned(),
                    cause,
                })
            })?;
        }
        "name" => config.name = Some(value.to_owned()),
        _ => {
            return Err(fail(LineErrorKind::UnknownKey {
                key: key.to_owned(),
            }))
        }
    }
    Ok(())
}

fn parse(text: &str) -> Result<Config, ConfigError> {
    let mut config = Config::default();
    for (i, line) in text.lines().enumerate() {
        let line_text = line.trim();
        if line_text.is_empty() || line_text.starts_with('#') {
            continue;
        }
        parse_line(i + 1, line_text, &mut config)?;
    }
    if config.name.is_none() {
        return Err(ConfigError::Missing("name"));
    }
    Ok(config)
}

fn load(path: &str) -> Result<Config, ConfigError> {
    let text = std::fs::read_to_string(path).map_err(|cause| ConfigError::Read {
        path: PathBuf::from(path),
        cause,
    })?;
    parse(&text)
}

/// Prints an error and every source below it.
fn report(err: &ConfigError) {
    println!("error: {err}");
    let mut source = err.source();
    while let Some(cause) = source {
        println!("  caused by: {cause}");
        source = cause.source();
    }
}

fn main() {
    let inputs = [
        "name = demo\nworkers = 4\n",
        "name = demo\nworkers = four\n",
        "name = demo\ncolour = blue\n",
        "workers = 2\n",
        "just some words\n",
    ];
    for text in inputs {
        match parse(text) {
            Ok(config) => println!("ok: {config:?}"),
            Err(err) => report(&err),
        }
    }
    if let Err(err) = load("/nonexistent/kestrix-demo.conf") {
        report(&err);
    }
}
