// The declaration is underlined from its first outer attribute on.
/// Raw bits of a word.
#[derive(kestrix::Error)]
#[repr(C)]
union Bits {
    word: u32,
}
