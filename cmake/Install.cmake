# Where an installation puts the programs, the desktop entry, the icons, the AppStream metainfo
# and the man pages, so that a desktop finds them.
include(GNUInstallDirs)

install(TARGETS varomel-convert RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Where bash-completion looks for a command's completion, by the command's name.
set(VAROMEL_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE STRING "Where the bash completions go, below the prefix")
install(FILES "${PROJECT_SOURCE_DIR}/data/bash-completion/varomel-convert"
        DESTINATION "${VAROMEL_BASH_COMPLETION_DIR}")
# The converter's completions for zsh and fish, in the folders where Debian's shells take the
# completions of packages.
set(VAROMEL_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions"
    CACHE STRING "Where the zsh completions go, below the prefix")
install(FILES "${PROJECT_SOURCE_DIR}/data/zsh-completion/_varomel-convert"
        DESTINATION "${VAROMEL_ZSH_COMPLETION_DIR}")
set(VAROMEL_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d"
    CACHE STRING "Where the fish completions go, below the prefix")
install(FILES "${PROJECT_SOURCE_DIR}/data/fish-completion/varomel-convert.fish"
        DESTINATION "${VAROMEL_FISH_COMPLETION_DIR}")

set(_varomel_generated "${PROJECT_BINARY_DIR}/generated/share")

# The man pages are installed compressed, as Debian keeps them.
find_program(VAROMEL_GZIP gzip REQUIRED)
set(_varomel_compressed)
function(varomel_compressed source target)
    add_custom_command(OUTPUT "${target}"
        COMMAND "${VAROMEL_GZIP}" -9nfk "${source}"
        DEPENDS "${source}" VERBATIM)
    set(_varomel_compressed ${_varomel_compressed} "${target}" PARENT_SCOPE)
endfunction()

foreach(page varomel varomel-convert)
    configure_file("${PROJECT_SOURCE_DIR}/man/${page}.1.in" "${_varomel_generated}/${page}.1" @ONLY)
    varomel_compressed("${_varomel_generated}/${page}.1" "${_varomel_generated}/${page}.1.gz")
    install(FILES "${_varomel_generated}/${page}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()

add_custom_target(varomel_documents ALL DEPENDS ${_varomel_compressed})

if(VAROMEL_BUILD_GUI)
    install(TARGETS varomel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${PROJECT_SOURCE_DIR}/data/bash-completion/varomel"
            DESTINATION "${VAROMEL_BASH_COMPLETION_DIR}")

    configure_file("${PROJECT_SOURCE_DIR}/data/varomel.desktop.in"
                   "${_varomel_generated}/${VAROMEL_APP_ID}.desktop" @ONLY)
    install(FILES "${_varomel_generated}/${VAROMEL_APP_ID}.desktop"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

    configure_file("${PROJECT_SOURCE_DIR}/data/varomel.metainfo.xml.in"
                   "${_varomel_generated}/${VAROMEL_APP_ID}.metainfo.xml" @ONLY)
    install(FILES "${_varomel_generated}/${VAROMEL_APP_ID}.metainfo.xml"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

    # The icon centred on square canvases at the usual sizes, and its source as the scalable one.
    foreach(size 16 24 32 48 64 128 256)
        install(FILES "${PROJECT_SOURCE_DIR}/assets/hicolor/${size}x${size}/varomel.png"
                DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
                RENAME "${VAROMEL_APP_ID}.png")
    endforeach()
    install(FILES "${PROJECT_SOURCE_DIR}/assets/app-icon.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            RENAME "${VAROMEL_APP_ID}.svg")
endif()
