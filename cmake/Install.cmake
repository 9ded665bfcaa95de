# Where an installation puts the programs, the desktop entry, the icons, the AppStream metainfo
# and the man pages, so that a desktop finds them.
include(GNUInstallDirs)

install(TARGETS varomel-convert RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(_varomel_generated "${PROJECT_BINARY_DIR}/generated/share")
foreach(page varomel varomel-convert)
    configure_file("${PROJECT_SOURCE_DIR}/man/${page}.1.in" "${_varomel_generated}/${page}.1" @ONLY)
    install(FILES "${_varomel_generated}/${page}.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
# Debian keeps documentation under the package's name, which is in lower case.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/varomel")

if(VAROMEL_BUILD_GUI)
    install(TARGETS varomel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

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
    install(FILES "${PROJECT_SOURCE_DIR}/assets/varomel.svg"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            RENAME "${VAROMEL_APP_ID}.svg")
endif()
