// Error types compiled unchanged by the crates of every edition: the
// generated code must compile, lint-clean, whatever edition the deriving
// crate uses. Included by each crate's lib.rs.

/// Raw identifiers, tuple fields, `.field` arguments, format specs.
#[derive(Debug, kestrix::Error)]
pub enum Parse {
    #[error("bad {kind} at {0:#x}", kind = "token")]
    At(usize),
    #[error("expected {expected:?}, found {}", .found.len())]
    Expected { expected: char, found: String },
    #[error("{r#match}")]
    Raw { r#match: String },
}

/// A source by name, `Option` sources, `From`, transparent forwarding.
#[derive(Debug, kestrix::Error)]
pub enum Load {
    #[error("cannot open {path}")]
    Open {
        path: std::path::PathBuf,
        source: std::io::Error,
    },
    #[error("maybe failed")]
    Maybe(#[source] Option<Parse>),
    #[error(transparent)]
    Parse(#[from] Parse),
}

/// A generic struct: `T: Display` and `E: Error + 'static` are inferred.
#[derive(Debug, kestrix::Error)]
#[error("item {item}")]
pub struct Wrapped<T, E> {
    pub item: T,
    #[source]
    pub cause: E,
}

#[cfg(test)]
mod common_tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn displays_and_sources() {
        assert_eq!(Parse::At(255).to_string(), "bad token at 0xff");
        let e = Parse::Expected {
            expected: 'x',
            found: "abc".into(),
        };
        assert_eq!(e.to_string(), "expected 'x', found 3");
        let raw = Parse::Raw {
            r#match: "m".into(),
        };
        assert_eq!(raw.to_string(), "m");

        let load: Load = Parse::At(1).into();
        assert_eq!(load.to_string(), "bad token at 0x1");
        assert!(
            load.source().is_none(),
            "transparent forwards the source too"
        );
        let open = Load::Open {
            path: "a/b".into(),
            source: std::io::Error::other("gone"),
        };
        assert_eq!(open.to_string(), "cannot open a/b");
        assert_eq!(open.source().unwrap().to_string(), "gone");
        assert!(Load::Maybe(None).source().is_none());
        assert_eq!(
            Load::Maybe(Some(Parse::At(2)))
                .source()
                .unwrap()
                .to_string(),
            "bad token at 0x2"
        );

        let w = Wrapped {
            item: 7,
            cause: std::fmt::Error,
        };
        assert_eq!(w.to_string(), "item 7");
        assert!(w.source().is_some());
    }
}
