//! The crate documentation and the README show the same examples: both are
//! run as doctests, and this keeps them from drifting apart.

use std::fs;
use std::path::Path;

/// The fenced code blocks of a Markdown text, with their info strings.
fn code_blocks(markdown: &str) -> Vec<(String, String)> {
    let mut blocks = Vec::new();
    let mut current: Option<(String, String)> = None;
    for line in markdown.lines() {
        match (&mut current, line.strip_prefix("```")) {
            (None, Some(info)) => current = Some((info.to_owned(), String::new())),
            (Some(_), Some("")) => blocks.extend(current.take()),
            (Some((_, text)), _) => {
                text.push_str(line);
                text.push('\n');
            }
            (None, None) => {}
        }
    }
    assert!(current.is_none(), "unclosed code block");
    blocks
}

/// The text between two headings (the first line starting with `from`, up
/// to the next line starting with `to`).
fn section<'a>(text: &'a str, from: &str, to: &str) -> &'a str {
    let start = text
        .find(from)
        .unwrap_or_else(|| panic!("no {from:?} heading"));
    let rest = &text[start..];
    let end = rest[from.len()..]
        .find(to)
        .map_or(rest.len(), |i| i + from.len());
    &rest[..end]
}

/// The crate's inner documentation (`//!` lines) as Markdown.
fn crate_docs(source: &str) -> String {
    source
        .lines()
        .map_while(|line| line.strip_prefix("//!"))
        .map(|line| line.strip_prefix(' ').unwrap_or(line))
        .collect::<Vec<_>>()
        .join("\n")
}

#[test]
fn crate_docs_show_the_readme_examples() {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let readme = fs::read_to_string(root.join("../../README.md")).unwrap();
    let lib = fs::read_to_string(root.join("src/lib.rs")).unwrap();
    let docs = crate_docs(&lib);

    let from_readme = code_blocks(section(&readme, "\n## Examples\n", "\n## "));
    let from_docs = code_blocks(section(&docs, "\n# Examples\n", "\n# "));
    assert!(from_readme.len() >= 8, "the README lost its examples");
    assert_eq!(from_docs, from_readme);

    // The opening example too.
    assert_eq!(code_blocks(&docs)[0], code_blocks(&readme)[0]);
}

#[test]
fn code_blocks_are_found_with_their_info_strings() {
    let text = "a\n```rust\nlet x = 1;\n\n```\nb\n```text\nout\n```\n";
    assert_eq!(
        code_blocks(text),
        [
            ("rust".to_owned(), "let x = 1;\n\n".to_owned()),
            ("text".to_owned(), "out\n".to_owned()),
        ]
    );
}
