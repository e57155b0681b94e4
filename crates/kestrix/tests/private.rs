//! The helper traits that generated code calls, used the way it calls them,
//! with the trait imported: `as_display` on a field through its binding
//! (`(*binding).as_display()`), `as_dyn_error` on a field or on a binding.
#![cfg_attr(kestrix_provide, feature(error_generic_member_access))]

use std::error::Error;
use std::fmt;
use std::io;
use std::panic::UnwindSafe;
use std::path::{Path, PathBuf};

use kestrix::__private::{AsDisplay as _, AsDynError};

#[derive(Debug)]
struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl Error for Leaf {}

/// The address of the object behind an error reference, without metadata.
fn addr(e: &dyn Error) -> *const () {
    std::ptr::from_ref(e).cast()
}

#[test]
fn as_dyn_error_reaches_the_error_itself() {
    let leaf = Leaf;
    let binding = &leaf;
    assert_eq!(addr(leaf.as_dyn_error()), addr(&leaf));
    assert_eq!(addr(binding.as_dyn_error()), addr(&leaf));

    // Trait objects behind a box: the box derefs to the object, whose own
    // impl answers, so the reference points at the boxed error, not the box.
    let plain: Box<dyn Error> = Box::new(Leaf);
    let send: Box<dyn Error + Send> = Box::new(Leaf);
    let sync: Box<dyn Error + Send + Sync> = Box::new(Leaf);
    let unwind: Box<dyn Error + Send + Sync + UnwindSafe> = Box::new(Leaf);
    assert_eq!(addr(plain.as_dyn_error()), addr(&*plain));
    assert_eq!(addr(send.as_dyn_error()), addr(&*send));
    assert_eq!(addr(sync.as_dyn_error()), addr(&*sync));
    assert_eq!(addr(unwind.as_dyn_error()), addr(&*unwind));
    let binding = &sync;
    assert_eq!(addr(binding.as_dyn_error()), addr(&**binding));

    // A box of a concrete error is itself an error and answers as the box.
    let boxed = Box::new(io::Error::other("inner"));
    assert_eq!(boxed.as_dyn_error().to_string(), "inner");
}

#[test]
fn as_dyn_error_result_serves_as_a_static_source() {
    #[derive(Debug)]
    struct Holder {
        inner: io::Error,
    }
    impl fmt::Display for Holder {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("holder")
        }
    }
    impl Error for Holder {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            Some(self.inner.as_dyn_error())
        }
    }
    let h = Holder { inner: io::Error::other("disk") };
    assert_eq!(h.source().map(ToString::to_string).as_deref(), Some("disk"));
}

#[test]
fn as_display_prints_fields_through_their_bindings() {
    let path_buf = PathBuf::from("dir/file.txt");
    let path: &Path = Path::new("other/place");
    let text = String::from("text");
    let slice: &str = "slice";
    let number = 42_u8;
    let leaf = Leaf;

    let b_path_buf = &path_buf;
    let b_path = &path;
    let b_text = &text;
    let b_slice = &slice;
    let b_number = &number;
    let b_leaf = &leaf;
    assert_eq!(
        format!(
            "{} {} {} {} {} {}",
            (*b_path_buf).as_display(),
            (*b_path).as_display(),
            (*b_text).as_display(),
            (*b_slice).as_display(),
            (*b_number).as_display(),
            (*b_leaf).as_display(),
        ),
        "dir/file.txt other/place text slice 42 leaf"
    );
    // Format specifications reach the field's own Display.
    assert_eq!(format!("[{:>5}]", (*b_number).as_display()), "[   42]");
    // Behind more references, and in a box, a path still prints as a path.
    let boxed: Box<Path> = Box::from(Path::new("boxed"));
    let b_boxed = &boxed;
    let b_deeper = &b_path;
    assert_eq!(
        format!("{} {}", (*b_boxed).as_display(), (*b_deeper).as_display()),
        "boxed other/place"
    );
}

#[test]
fn as_display_on_a_generic_field() {
    fn show<T: fmt::Display>(field: &T) -> String {
        format!("<{}>", (*field).as_display())
    }
    assert_eq!(show(&7_i32), "<7>");
    assert_eq!(show(&"s"), "<s>");
}

/// Offers a request to a source, on nightly compilers only: to a concrete
/// error and to a trait object (a boxed source field reaches one through
/// auto-deref).
#[cfg(kestrix_provide)]
#[test]
fn kestrix_provide_forwards_to_the_source() {
    use kestrix::__private::KestrixProvide;
    use std::error::{request_ref, Request};

    #[derive(Debug)]
    struct Tagged(u32);
    impl fmt::Display for Tagged {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("tagged")
        }
    }
    impl Error for Tagged {
        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            request.provide_ref::<u32>(&self.0);
        }
    }

    #[derive(Debug)]
    struct Outer {
        concrete: Option<Tagged>,
        boxed: Box<dyn Error + Send + Sync>,
    }
    impl fmt::Display for Outer {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("outer")
        }
    }
    impl Error for Outer {
        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            match &self.concrete {
                Some(source) => source.kestrix_provide(request),
                None => self.boxed.kestrix_provide(request),
            }
        }
    }

    let concrete = Outer {
        concrete: Some(Tagged(7)),
        boxed: Box::new(Tagged(9)),
    };
    assert_eq!(request_ref::<u32>(&concrete), Some(&7));
    let boxed = Outer {
        concrete: None,
        boxed: Box::new(Tagged(9)),
    };
    assert_eq!(request_ref::<u32>(&boxed), Some(&9));
    assert_eq!(request_ref::<String>(&boxed), None);
}
