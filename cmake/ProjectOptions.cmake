# The switches a build can turn on or off. A plain configure, as a packager runs it, builds the
# programs only, with the compiler's and the distribution's own flags; the presets turn on what
# developers and CI need, and the policy of the project's own builds.
option(VAROMEL_BUILD_GUI "Build the window program" ON)
option(VAROMEL_BUILD_TESTS "Build the tests" OFF)
option(VAROMEL_BUILD_BENCHMARKS "Build the benchmarks (needs Google Benchmark)" OFF)
option(VAROMEL_BUILD_FUZZERS "Build the libFuzzer targets (needs clang)" OFF)
option(VAROMEL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(VAROMEL_HARDENING "Build with fortified library calls, stack protection and read-only relocations" OFF)
set(VAROMEL_SANITIZERS "" CACHE STRING "Sanitizers to build with, e.g. address;undefined")
