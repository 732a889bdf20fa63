# Installation as a desktop program on Linux and the Debian package built from it.
# Every destination is relative to the install prefix, so a custom prefix and a staged
# DESTDIR install put all files under them; nothing runs at install time, and the icon
# and menu caches are refreshed by the system's own triggers.

if(UNIX AND NOT APPLE)
    set(tarnwick_linux ${PROJECT_SOURCE_DIR}/resources/linux)
    install(FILES ${tarnwick_linux}/${TARNWICK_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${tarnwick_linux}/${TARNWICK_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${tarnwick_linux}/hicolor
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/tarnwick.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for serial lines (UART)")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick opens a serial port at a chosen baud rate and shows what the device
sends, as text or as hexadecimal bytes. Typed lines, with escapes for raw
bytes, and macros with shortcuts and repeat timers are sent to the device.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A Debian package on Linux; elsewhere an archive of the installed files.
if(TARNWICK_LINUX)
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR ZIP)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The Qt 5 libraries the program links against become the package's dependencies; with Qt's
# public API only, any Qt 5 release from the one it was built with on will do.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
