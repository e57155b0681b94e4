// The entry of the cargo-built kestrix-expand (main.rs calls it): the same
// program as the CMake-built one. Rust's runtime ignores SIGPIPE before its
// main runs; the tool, and the rustfmt it starts, expect the default, which
// ends them quietly when the reader of their output goes away.
#include <signal.h>

extern "C" int kx_cli_main(int argc, char** argv);

extern "C" int kx_cli_run(int argc, char** argv) {
  signal(SIGPIPE, SIG_DFL);
  return kx_cli_main(argc, argv);
}
