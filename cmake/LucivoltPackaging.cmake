# Installation and the Debian package.
#
# Installs the four programs, the desktop entry, the icon in the hicolor theme, the AppStream
# metainfo and one manual page per program under the usual prefixes, and sets up CPack to
# make a .deb from them (scripts/package). The package's dependencies come from the programs'
# shared libraries (dpkg-shlibdeps), so apt pulls in exactly the Qt 6 and QCustomPlot
# packages that the programs link.

include(GNUInstallDirs)

# Directories in the package are 0755 whatever the umask of the machine that builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# The programs. Each answers --version with the project's version and names its desktop entry
# with the application id.
set(LUCIVOLT_PROGRAMS lucivolt lucivolt-run q410 q410-sim)
add_library(lucivolt_program_info INTERFACE)
target_compile_definitions(lucivolt_program_info INTERFACE
    LUCIVOLT_VERSION="${PROJECT_VERSION}" LUCIVOLT_APP_ID="${LUCIVOLT_APP_ID}")
foreach(program IN LISTS LUCIVOLT_PROGRAMS)
    target_link_libraries(${program} PRIVATE lucivolt_program_info)
endforeach()

install(TARGETS ${LUCIVOLT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT UNIX OR APPLE)
    return()
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

# Desktop entry and metainfo carry the application id and the version.
configure_file(${packaging}/lucivolt.desktop.in
               ${generated}/${LUCIVOLT_APP_ID}.desktop @ONLY)
configure_file(${packaging}/lucivolt.metainfo.xml.in
               ${generated}/${LUCIVOLT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${LUCIVOLT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${LUCIVOLT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon at every size that the resources hold, and the drawing it is rendered from.
foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/images/icon/varnel-icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${LUCIVOLT_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/src/varnel-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LUCIVOLT_APP_ID}.svg)

# Manual pages, compressed as Debian installs them. -n keeps the name and time stamp out of
# the gzip header so that the same page always gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(program IN LISTS LUCIVOLT_PROGRAMS)
    configure_file(${packaging}/man/${program}.1.in ${generated}/man/${program}.1 @ONLY)
    add_custom_command(
        OUTPUT ${generated}/man/${program}.1.gz
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${generated}/man/${program}.1
                > ${generated}/man/${program}.1.gz
        DEPENDS ${generated}/man/${program}.1
        COMMENT "Compressing manual page ${program}.1"
        VERBATIM)
    list(APPEND man_pages ${generated}/man/${program}.1.gz)
endforeach()
add_custom_target(lucivolt_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lucivolt)
set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnel <lucivolt@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "characterisation of LED and OLED test pixels with a Q410 source-measure unit")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lucivolt drives a Q410 source-measure unit and its test board over USB serial
or the local network. It runs I-V-L sweeps and hours-long lifetime runs on up
to 12 pixels of a substrate, plots the data live and saves CSV files.
.
The package also holds lucivolt-run, which runs a measurement from a settings
profile without the window; q410, a command-line client for the instrument;
and q410-sim, a simulated Q410 with its test board for trying Lucivolt without
hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
