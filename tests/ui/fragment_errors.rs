// Errors inside macro fragments point at the fragment in the macro call.
macro_rules! message {
    ($msg:expr) => {
        #[derive(Debug, kestrix::Error)]
        #[error($msg)]
        pub struct Message;
    };
}
message!(40 + 2);

macro_rules! indexed {
    ($i:literal) => {
        #[derive(Debug, kestrix::Error)]
        #[error("code {}", .$i)]
        pub struct Code(u8);
    };
}
indexed!(0u8);

macro_rules! source {
    ($l:lifetime, $t:ty) => {
        #[derive(Debug, kestrix::Error)]
        #[error("borrowed")]
        pub struct Borrowed<$l> {
            #[source]
            cause: $t,
        }
    };
}
source!('a, &'a std::io::Error);
