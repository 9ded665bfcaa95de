# One set of warnings for every target of the project.
add_library(varomel_warnings INTERFACE)
add_library(Varomel::warnings ALIAS varomel_warnings)
target_compile_options(varomel_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
    -Wnull-dereference -Wimplicit-fallthrough
    $<$<BOOL:${VAROMEL_WARNINGS_AS_ERRORS}>:-Werror>)
