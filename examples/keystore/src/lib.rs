//! `keystore`: a small key-value store generic over its storage backend.
//!
//! The library's error type is generic over the key type and the backend's
//! error type. kestrix infers the bounds each generated implementation
//! needs, so none are written by hand:
//!
//! - `impl Display for StoreError<K, E>` gets `K: Debug`, because the
//!   messages print keys with `{key:?}`, and nothing on `E`, which no
//!   message prints;
//! - `impl Error for StoreError<K, E>` gets `E: Error + 'static`, because
//!   `E` is a source, and `Self: Debug + Display`, which the two other
//!   implementations supply under their own bounds.
//!
//! ```
//! use keystore::{MemoryBackend, Store, StoreError};
//!
//! let mut store = Store::new(MemoryBackend::default(), 8);
//! store.put("greeting", b"hello".to_vec()).unwrap();
//! assert_eq!(store.get(&"greeting").unwrap(), b"hello");
//!
//! let err = store.get(&"missing").unwrap_err();
//! assert_eq!(err.to_string(), r#"no value for key "missing""#);
//!
//! let err = store.put("big", vec![0; 9]).unwrap_err();
//! assert_eq!(err.to_string(), r#"value for "big" is 9 bytes, the limit is 8"#);
//! assert!(matches!(err, StoreError::TooLarge { len: 9, .. }));
//! ```

use std::collections::HashMap;
use std::error::Error;
use std::fmt::Debug;
use std::hash::Hash;

/// The errors of a [`Store`] with keys `K` over a backend failing with `E`.
#[derive(Debug, kestrix::Error)]
pub enum StoreError<K, E> {
    /// The key has no value.
    #[error("no value for key {key:?}")]
    NotFound { key: K },
    /// The value is larger than the store allows.
    #[error("value for {key:?} is {len} bytes, the limit is {limit}")]
    TooLarge { key: K, len: usize, limit: usize },
    /// The backend failed; its error is the source.
    #[error("the backend failed")]
    Backend(#[source] E),
    /// A value that cannot be decoded, with what was wrong as the source.
    #[error("value for {key:?} is corrupt")]
    Corrupt {
        key: K,
        source: Box<dyn Error + Send + Sync>,
    },
}

/// Where a store keeps its values.
pub trait Backend<K> {
    /// What the backend fails with.
    type Error;

    /// The value stored for `key`, if any.
    ///
    /// # Errors
    ///
    /// The backend could not be read.
    fn load(&self, key: &K) -> Result<Option<Vec<u8>>, Self::Error>;

    /// Stores `value` for `key`.
    ///
    /// # Errors
    ///
    /// The backend could not be written.
    fn save(&mut self, key: K, value: Vec<u8>) -> Result<(), Self::Error>;
}

/// A backend in memory, which never fails.
#[derive(Debug)]
pub struct MemoryBackend<K> {
    values: HashMap<K, Vec<u8>>,
}

impl<K> Default for MemoryBackend<K> {
    fn default() -> Self {
        MemoryBackend {
            values: HashMap::new(),
        }
    }
}

impl<K: Eq + Hash + Clone> Backend<K> for MemoryBackend<K> {
    type Error = std::convert::Infallible;

    fn load(&self, key: &K) -> Result<Option<Vec<u8>>, Self::Error> {
        Ok(self.values.get(key).cloned())
    }

    fn save(&mut self, key: K, value: Vec<u8>) -> Result<(), Self::Error> {
        self.values.insert(key, value);
        Ok(())
    }
}

/// A store that refuses values above a size limit.
pub struct Store<B> {
    backend: B,
    limit: usize,
}

impl<B> Store<B> {
    /// A store over `backend` for values of at most `limit` bytes.
    pub fn new(backend: B, limit: usize) -> Self {
        Store { backend, limit }
    }

    /// The value for `key`.
    ///
    /// # Errors
    ///
    /// [`StoreError::NotFound`] or [`StoreError::Backend`].
    pub fn get<K: Clone>(&self, key: &K) -> Result<Vec<u8>, StoreError<K, B::Error>>
    where
        B: Backend<K>,
    {
        match self.backend.load(key).map_err(StoreError::Backend)? {
            Some(value) => Ok(value),
            None => Err(StoreError::NotFound { key: key.clone() }),
        }
    }

    /// The value for `key`, decoded as UTF-8 text.
    ///
    /// # Errors
    ///
    /// Those of [`Store::get`], and [`StoreError::Corrupt`] for a value
    /// that is not UTF-8.
    pub fn get_text<K: Clone>(&self, key: &K) -> Result<String, StoreError<K, B::Error>>
    where
        B: Backend<K>,
    {
        String::from_utf8(self.get(key)?).map_err(|e| StoreError::Corrupt {
            key: key.clone(),
            source: Box::new(e),
        })
    }

    /// Stores `value` for `key`.
    ///
    /// # Errors
    ///
    /// [`StoreError::TooLarge`] or [`StoreError::Backend`].
    pub fn put<K>(&mut self, key: K, value: Vec<u8>) -> Result<(), StoreError<K, B::Error>>
    where
        B: Backend<K>,
    {
        if value.len() > self.limit {
            return Err(StoreError::TooLarge {
                key,
                len: value.len(),
                limit: self.limit,
            });
        }
        self.backend.save(key, value).map_err(StoreError::Backend)
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::fmt;
    use std::io;

    /// A backend whose disk is gone.
    struct Unplugged;

    impl Backend<u32> for Unplugged {
        type Error = io::Error;
        fn load(&self, _: &u32) -> Result<Option<Vec<u8>>, io::Error> {
            Err(io::Error::new(io::ErrorKind::NotFound, "disk unplugged"))
        }
        fn save(&mut self, _: u32, _: Vec<u8>) -> Result<(), io::Error> {
            Err(io::Error::new(io::ErrorKind::NotFound, "disk unplugged"))
        }
    }

    /// A key type with Debug only: enough for the error's Display.
    #[derive(Debug, Clone, PartialEq, Eq, Hash)]
    struct Id(u8);

    /// Requires the full error trait, as `?` into `Box<dyn Error>` does.
    fn as_error<T: Error + Send + Sync + 'static>(e: T) -> Box<dyn Error + Send + Sync> {
        Box::new(e)
    }

    #[test]
    fn backend_errors_are_the_source() {
        let mut store = Store::new(Unplugged, 4);
        let err = store.get(&7).unwrap_err();
        assert_eq!(err.to_string(), "the backend failed");
        assert_eq!(err.source().unwrap().to_string(), "disk unplugged");
        let err = store.put(7, vec![1]).unwrap_err();
        let boxed = as_error(err);
        assert_eq!(boxed.source().unwrap().to_string(), "disk unplugged");
    }

    #[test]
    fn keys_need_only_debug() {
        let mut store = Store::new(MemoryBackend::default(), 2);
        store.put(Id(1), vec![0xff, 0xfe]).unwrap();
        let err = store.get_text(&Id(1)).unwrap_err();
        assert_eq!(err.to_string(), "value for Id(1) is corrupt");
        assert_eq!(
            err.source().unwrap().to_string(),
            "invalid utf-8 sequence of 1 bytes from index 0"
        );
        let err = store.get(&Id(2)).unwrap_err();
        assert_eq!(err.to_string(), "no value for key Id(2)");
        assert!(err.source().is_none());
        // An infallible backend still gives a complete error type.
        let _ = as_error(err);
    }

    /// The Display implementation needs no bound on `E` at all: a backend
    /// error that is not even Display still gives printable messages.
    #[test]
    fn display_needs_no_bound_on_the_backend_error() {
        struct Opaque;
        impl fmt::Debug for Opaque {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.write_str("Opaque")
            }
        }
        let err: StoreError<&str, Opaque> = StoreError::Backend(Opaque);
        assert_eq!(err.to_string(), "the backend failed");
        let err: StoreError<&str, Opaque> = StoreError::TooLarge {
            key: "k",
            len: 3,
            limit: 2,
        };
        assert_eq!(
            err.to_string(),
            r#"value for "k" is 3 bytes, the limit is 2"#
        );
    }
}
