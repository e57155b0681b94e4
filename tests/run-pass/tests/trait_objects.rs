//! Sources that are trait objects: every combination of the auto traits a
//! `dyn Error` may carry, with and without `'static`, behind `Box`, `Arc`,
//! `Rc` and a reference, as a struct field, an optional field and an enum
//! variant field.

#![deny(warnings)]
#![deny(unused_qualifications)]

use std::error::Error as _;
use std::panic::{RefUnwindSafe, UnwindSafe};
use std::rc::Rc;
use std::sync::Arc;

use kestrix::Error;
use kestrix_run_pass::chain;

#[derive(Debug, Error)]
#[error("root cause")]
struct Root;

// One module per trait object type: a struct, an optional source, an enum
// and a `From`, each checked to reach the root through `source()`.
macro_rules! trait_object_sources {
    ($($name:ident: $obj:ty, $make:expr;)*) => {$(
        mod $name {
            #[allow(unused_imports)]
            use super::*;

            type Obj = $obj;

            #[derive(Debug, Error)]
            #[error("struct")]
            pub struct Plain {
                #[source]
                cause: Obj,
            }

            #[derive(Debug, Error)]
            #[error("optional")]
            pub struct Optional {
                source: Option<Obj>,
            }

            #[derive(Debug, Error)]
            pub enum Either {
                #[error("variant")]
                Wrapped(#[from] Obj),
                #[error(transparent)]
                Transparent(Obj),
            }

            pub fn check() {
                let make = || -> Obj { $make };
                assert_eq!(chain(&Plain { cause: make() }), ["struct", "root cause"]);
                assert_eq!(chain(&Optional { source: Some(make()) }), ["optional", "root cause"]);
                assert!(Optional { source: None }.source().is_none());
                assert_eq!(chain(&Either::from(make())), ["variant", "root cause"]);
                assert_eq!(chain(&Either::Transparent(make())), ["root cause"]);
            }
        }
    )*

        #[test]
        fn every_trait_object_source_reaches_its_cause() {
            $($name::check();)*
        }
    };
}

static ROOT: Root = Root;

trait_object_sources! {
    boxed: Box<dyn std::error::Error>, Box::new(Root);
    boxed_static: Box<dyn std::error::Error + 'static>, Box::new(Root);
    boxed_send: Box<dyn std::error::Error + Send>, Box::new(Root);
    boxed_sync: Box<dyn std::error::Error + Sync>, Box::new(Root);
    boxed_sync_static: Box<dyn std::error::Error + Sync + 'static>, Box::new(Root);
    boxed_unwind: Box<dyn std::error::Error + UnwindSafe>, Box::new(Root);
    boxed_ref_unwind: Box<dyn std::error::Error + RefUnwindSafe>, Box::new(Root);
    boxed_send_sync: Box<dyn std::error::Error + Send + Sync>, Box::new(Root);
    boxed_sync_send: Box<dyn std::error::Error + Sync + Send + 'static>, Box::new(Root);
    boxed_send_unwind: Box<dyn std::error::Error + Send + UnwindSafe>, Box::new(Root);
    boxed_send_ref_unwind: Box<dyn std::error::Error + Send + RefUnwindSafe>, Box::new(Root);
    boxed_sync_unwind: Box<dyn std::error::Error + Sync + UnwindSafe>, Box::new(Root);
    boxed_sync_ref_unwind: Box<dyn std::error::Error + Sync + RefUnwindSafe>, Box::new(Root);
    boxed_both_unwind: Box<dyn std::error::Error + UnwindSafe + RefUnwindSafe>, Box::new(Root);
    boxed_send_sync_unwind: Box<dyn std::error::Error + Send + Sync + UnwindSafe>, Box::new(Root);
    boxed_send_sync_ref_unwind: Box<dyn std::error::Error + Send + Sync + RefUnwindSafe + 'static>, Box::new(Root);
    boxed_send_both_unwind: Box<dyn std::error::Error + Send + UnwindSafe + RefUnwindSafe>, Box::new(Root);
    boxed_sync_both_unwind: Box<dyn std::error::Error + Sync + UnwindSafe + RefUnwindSafe>, Box::new(Root);
    boxed_all: Box<dyn std::error::Error + Send + Sync + UnwindSafe + RefUnwindSafe>, Box::new(Root);
    boxed_all_reordered: Box<dyn RefUnwindSafe + std::error::Error + UnwindSafe + Sync + Send>, Box::new(Root);
    arc: Arc<dyn std::error::Error>, Arc::new(Root);
    arc_sync: Arc<dyn std::error::Error + Sync>, Arc::new(Root);
    arc_send_sync: Arc<dyn std::error::Error + Send + Sync + 'static>, Arc::new(Root);
    arc_all: Arc<dyn std::error::Error + Send + Sync + UnwindSafe + RefUnwindSafe>, Arc::new(Root);
    rc: Rc<dyn std::error::Error>, Rc::new(Root);
    rc_unwind: Rc<dyn std::error::Error + UnwindSafe>, Rc::new(Root);
    reference: &'static dyn std::error::Error, &ROOT;
    reference_sync: &'static (dyn std::error::Error + Sync), &ROOT;
    reference_all: &'static (dyn std::error::Error + Send + Sync + UnwindSafe + RefUnwindSafe), &ROOT;
}
