# The hardening that Debian builds with: fortified library calls in optimised builds, stack
# protection and read-only relocations. Sanitizer builds do without fortification, which they
# replace. A distribution's package build brings its own flags, so this is for our builds.
if(VAROMEL_HARDENING)
    add_compile_options(-fstack-protector-strong)
    if(NOT VAROMEL_SANITIZERS)
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    add_link_options(-Wl,-z,relro)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
