//! `tally`: sums one numeric column of delimited text files.
//!
//! A small command-line tool whose errors are derived with kestrix: I/O,
//! parse and configuration errors that carry the path (and line) they are
//! about, `?` converting lower-level errors through the generated `From`
//! implementations, and a top-level report that walks the source chain.
//!
//! ```text
//! tally [--config FILE] DATA...
//! ```
//!
//! The configuration holds `key = value` lines: `column` (counted from 1,
//! default 2), `delimiter` (one character, default `,`) and `header`
//! (`true` to skip the first line of every data file).

use std::error::Error as StdError;
use std::fmt::Write as _;
use std::fs;
use std::io::{self, Write};
use std::num::ParseFloatError;
use std::path::{Path, PathBuf};

/// Everything the tool can fail with; `main` prints it with [`report`].
#[derive(Debug, kestrix::Error)]
pub enum TallyError {
    /// A file could not be read.
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        source: io::Error,
    },
    /// A data line is malformed.
    #[error("{path}:{line}: bad row")]
    Row {
        path: PathBuf,
        line: usize,
        #[source]
        source: RowError,
    },
    /// The configuration file is malformed.
    #[error("invalid configuration {path}")]
    Config {
        path: PathBuf,
        #[source]
        source: ConfigError,
    },
    /// The command line is malformed.
    #[error("{0}\nusage: tally [--config FILE] DATA...")]
    Usage(String),
    /// Writing the result failed (a closed pipe, a full disk).
    #[error("cannot write the result")]
    Output(#[from] io::Error),
}

/// What is wrong with one data row.
#[derive(Debug, kestrix::Error)]
pub enum RowError {
    #[error("the row has {found} column(s), column {column} was asked for")]
    MissingColumn { column: usize, found: usize },
    #[error("not a number")]
    Number(#[from] ParseFloatError),
}

/// What is wrong with the configuration, with the line it is on.
#[derive(Debug, kestrix::Error)]
pub enum ConfigError {
    #[error("line {0}: expected `key = value`")]
    Syntax(usize),
    #[error("line {line}: unknown key `{key}`")]
    UnknownKey { line: usize, key: String },
    #[error("line {line}: `{key}` cannot be {value:?}")]
    BadValue {
        line: usize,
        key: &'static str,
        value: String,
    },
}

/// How the data files are read.
#[derive(Debug, Clone, PartialEq, Eq)]
pub struct Settings {
    /// The column to sum, counted from 1.
    pub column: usize,
    pub delimiter: char,
    pub header: bool,
}

impl Default for Settings {
    fn default() -> Self {
        Settings {
            column: 2,
            delimiter: ',',
            header: false,
        }
    }
}

/// Reads a whole file; the error names the file.
fn read(path: &Path) -> Result<String, TallyError> {
    fs::read_to_string(path).map_err(|source| TallyError::Read {
        path: path.to_owned(),
        source,
    })
}

/// Parses the text of a configuration file.
///
/// # Errors
///
/// The first line that is not a known `key = value` setting.
pub fn parse_settings(text: &str) -> Result<Settings, ConfigError> {
    let mut settings = Settings::default();
    for (index, raw) in text.lines().enumerate() {
        let line = index + 1;
        let raw = raw.trim();
        if raw.is_empty() || raw.starts_with('#') {
            continue;
        }
        let (key, value) = raw.split_once('=').ok_or(ConfigError::Syntax(line))?;
        let (key, value) = (key.trim(), value.trim());
        let bad = |key: &'static str| ConfigError::BadValue {
            line,
            key,
            value: value.to_owned(),
        };
        match key {
            "column" => {
                settings.column = value
                    .parse()
                    .ok()
                    .filter(|&c| c > 0)
                    .ok_or_else(|| bad("column"))?;
            }
            "delimiter" => {
                let mut chars = value.chars();
                settings.delimiter = match (chars.next(), chars.next()) {
                    (Some(c), None) => c,
                    _ => return Err(bad("delimiter")),
                };
            }
            "header" => settings.header = value.parse().map_err(|_| bad("header"))?,
            _ => {
                return Err(ConfigError::UnknownKey {
                    line,
                    key: key.to_owned(),
                })
            }
        }
    }
    Ok(settings)
}

/// The number in the configured column of one row.
///
/// # Errors
///
/// A row too short for the column, or a field that is not a number.
pub fn parse_row(row: &str, settings: &Settings) -> Result<f64, RowError> {
    let found = row.split(settings.delimiter).count();
    let field = row
        .split(settings.delimiter)
        .nth(settings.column - 1)
        .ok_or(RowError::MissingColumn {
            column: settings.column,
            found,
        })?;
    // `?` turns a ParseFloatError into RowError::Number.
    Ok(field.trim().parse::<f64>()?)
}

/// Sums the configured column of one data file.
///
/// # Errors
///
/// The file cannot be read, or one of its rows is malformed.
pub fn sum_file(path: &Path, settings: &Settings) -> Result<f64, TallyError> {
    let text = read(path)?;
    let mut sum = 0.0;
    for (index, row) in text.lines().enumerate() {
        if (index == 0 && settings.header) || row.trim().is_empty() {
            continue;
        }
        sum += parse_row(row, settings).map_err(|source| TallyError::Row {
            path: path.to_owned(),
            line: index + 1,
            source,
        })?;
    }
    Ok(sum)
}

/// Runs the tool on its arguments (without the program name), writing one
/// `path: sum` line per data file and a total.
///
/// # Errors
///
/// Usage, configuration, data and output errors.
pub fn run<I: IntoIterator<Item = String>>(args: I, out: &mut dyn Write) -> Result<(), TallyError> {
    let mut settings = Settings::default();
    let mut files = Vec::new();
    let mut args = args.into_iter();
    while let Some(arg) = args.next() {
        if arg == "--config" {
            let path = PathBuf::from(
                args.next()
                    .ok_or_else(|| TallyError::Usage("--config needs a file".into()))?,
            );
            let text = read(&path)?;
            settings =
                parse_settings(&text).map_err(|source| TallyError::Config { path, source })?;
        } else if arg.starts_with('-') {
            return Err(TallyError::Usage(format!("unknown option {arg}")));
        } else {
            files.push(PathBuf::from(arg));
        }
    }
    if files.is_empty() {
        return Err(TallyError::Usage("no data files".into()));
    }
    let mut total = 0.0;
    for path in &files {
        let sum = sum_file(path, &settings)?;
        total += sum;
        // `?` turns an io::Error into TallyError::Output.
        writeln!(out, "{}: {sum}", path.display())?;
    }
    writeln!(out, "total: {total}")?;
    Ok(())
}

/// The message for the user: the error, then each error in its source
/// chain on a `caused by:` line.
#[must_use]
pub fn report(error: &dyn StdError) -> String {
    let mut text = format!("error: {error}");
    let mut next = error.source();
    while let Some(cause) = next {
        let _ = write!(text, "\n  caused by: {cause}");
        next = cause.source();
    }
    text
}

#[cfg(test)]
mod tests {
    use super::*;

    /// A file in a fresh directory of the test's own.
    fn file(test: &str, name: &str, contents: &str) -> PathBuf {
        let dir = std::env::temp_dir().join(format!("tally-{}-{test}", std::process::id()));
        fs::create_dir_all(&dir).unwrap();
        let path = dir.join(name);
        fs::write(&path, contents).unwrap();
        path
    }

    fn run_args(args: &[&str]) -> Result<String, TallyError> {
        let mut out = Vec::new();
        run(args.iter().map(ToString::to_string), &mut out)?;
        Ok(String::from_utf8(out).unwrap())
    }

    #[test]
    fn sums_each_file_and_the_total() {
        let a = file("sums", "a.csv", "apples,2\npears, 3.5\n\n");
        let b = file("sums", "b.csv", "plums,4\n");
        let out = run_args(&[a.to_str().unwrap(), b.to_str().unwrap()]).unwrap();
        assert_eq!(
            out,
            format!("{}: 5.5\n{}: 4\ntotal: 9.5\n", a.display(), b.display())
        );
    }

    #[test]
    fn configuration_changes_column_delimiter_and_header() {
        let config = file(
            "config",
            "tally.conf",
            "# sums\ncolumn = 3\ndelimiter = ;\nheader = true\n",
        );
        let data = file("config", "d.txt", "name;count;weight\nx;1;2.5\ny;2;0.5\n");
        let out =
            run_args(&["--config", config.to_str().unwrap(), data.to_str().unwrap()]).unwrap();
        assert!(out.ends_with("total: 3\n"), "{out}");
    }

    #[test]
    fn reports_walk_the_source_chain() {
        let bad_number = file("chain", "n.csv", "a,1\nb,lots\n");
        let short = file("chain", "s.csv", "a\n");
        let config = file("chain", "c.conf", "column = 2\ncolour = red\n");
        let missing = bad_number.with_file_name("missing.csv");
        let cases = [
            (
                vec![bad_number.to_str().unwrap()],
                format!(
                    "error: {}:2: bad row\n  caused by: not a number\n  caused by: invalid float literal",
                    bad_number.display()
                ),
            ),
            (
                vec![short.to_str().unwrap()],
                format!(
                    "error: {}:1: bad row\n  caused by: the row has 1 column(s), column 2 was asked for",
                    short.display()
                ),
            ),
            (
                vec!["--config", config.to_str().unwrap(), "x"],
                format!(
                    "error: invalid configuration {}\n  caused by: line 2: unknown key `colour`",
                    config.display()
                ),
            ),
            (
                vec![missing.to_str().unwrap()],
                format!(
                    "error: cannot read {}\n  caused by: No such file or directory (os error 2)",
                    missing.display()
                ),
            ),
            (
                vec![],
                "error: no data files\nusage: tally [--config FILE] DATA...".to_owned(),
            ),
        ];
        for (args, want) in cases {
            let err = run_args(&args).unwrap_err();
            assert_eq!(report(&err), want, "{args:?}");
        }
    }

    #[test]
    fn configuration_errors() {
        let cases = [
            ("column", "line 1: expected `key = value`"),
            ("column = 0", "line 1: `column` cannot be \"0\""),
            ("\n\ndelimiter = ab", "line 3: `delimiter` cannot be \"ab\""),
            ("header = yes", "line 1: `header` cannot be \"yes\""),
            ("size = 1", "line 1: unknown key `size`"),
        ];
        for (text, want) in cases {
            let err = parse_settings(text).unwrap_err();
            assert_eq!(err.to_string(), want, "{text:?}");
            assert!(err.source().is_none());
        }
    }

    /// A writer that always fails, like stdout on a closed pipe.
    struct Closed;
    impl Write for Closed {
        fn write(&mut self, _: &[u8]) -> io::Result<usize> {
            Err(io::Error::new(io::ErrorKind::BrokenPipe, "pipe closed"))
        }
        fn flush(&mut self) -> io::Result<()> {
            Ok(())
        }
    }

    #[test]
    fn output_errors_convert_through_from() {
        let data = file("output", "o.csv", "a,1\n");
        let err = run([data.to_str().unwrap().to_owned()], &mut Closed).unwrap_err();
        assert!(matches!(&err, TallyError::Output(e) if e.kind() == io::ErrorKind::BrokenPipe));
        assert_eq!(
            report(&err),
            "error: cannot write the result\n  caused by: pipe closed"
        );
    }
}
