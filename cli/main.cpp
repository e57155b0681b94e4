// The entry of the CMake-built kestrix-expand. The program is kx_cli_main
// (kestrix_expand.cpp), which the cargo-built one (main.rs) runs too.
extern "C" int kx_cli_main(int argc, char** argv);

int main(int argc, char** argv) { return kx_cli_main(argc, argv); }
