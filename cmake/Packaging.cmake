# Man pages, the package documents and the Debian packages (cpack -G DEB in a
# build folder configured with CMAKE_INSTALL_PREFIX=/usr, or left at its
# default: the packages always install under /usr). Two packages: tarvex-cli,
# the terminal program without Qt, for servers; tarvex, the window, which
# depends on it.

find_program(GZIP_PROGRAM gzip)
# gzip -9n: no name and no time in the header, so the same input gives the
# same bytes.
function(tarvex_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc
        COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${source}")
endfunction()

set(TARVEX_PACKAGES cli)
if(TARVEX_GUI)
    list(APPEND TARVEX_PACKAGES gui)
endif()
set(TARVEX_cli_PROGRAM tarvex-cli)
set(TARVEX_gui_PROGRAM tarvex)
foreach(component IN LISTS TARVEX_PACKAGES)
    set(program ${TARVEX_${component}_PROGRAM})
    set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${program})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc}
            COMPONENT ${component})
    if(GZIP_PROGRAM)
        tarvex_gzip(${page} ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
        tarvex_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                    ${CMAKE_BINARY_DIR}/doc/${program}/changelog.gz)
        list(APPEND TARVEX_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/man/${program}.1.gz
             ${CMAKE_BINARY_DIR}/doc/${program}/changelog.gz)
        install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz
                DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
        install(FILES ${CMAKE_BINARY_DIR}/doc/${program}/changelog.gz DESTINATION ${doc}
                COMPONENT ${component})
    else()
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endif()
endforeach()
# The user's documents, with the terminal program (the window's package
# depends on it): the README and docs/ with their pictures.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvex-cli
        COMPONENT cli)
file(GLOB TARVEX_USER_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${TARVEX_USER_DOCS} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvex-cli/docs
        COMPONENT cli)
# The settings file's own page, with the terminal program that reads it.
set(settings_page ${PROJECT_SOURCE_DIR}/docs/man/tarvex.ini.5)
if(GZIP_PROGRAM)
    tarvex_gzip(${settings_page} ${CMAKE_BINARY_DIR}/man/tarvex.ini.5.gz)
    list(APPEND TARVEX_DOC_OUTPUTS ${CMAKE_BINARY_DIR}/man/tarvex.ini.5.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/tarvex.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5
            COMPONENT cli)
else()
    install(FILES ${settings_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT cli)
endif()
if(TARVEX_DOC_OUTPUTS)
    add_custom_target(package_documents ALL DEPENDS ${TARVEX_DOC_OUTPUTS})
endif()

set(CPACK_PACKAGE_NAME tarvex)
set(CPACK_PACKAGE_VENDOR "Tarvex")
set(CPACK_PACKAGE_VERSION ${TARVEX_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tarvex developers <developers@tarvex.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TARVEX_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # NAME_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvex.org/")
# The shared libraries' packages (zlib, libdeflate, Zopfli, libjpeg, libpng; Qt 6 for the
# window) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarvex-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
# The bundled settings run 7-Zip and zip as packer programs.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "7zip, zip")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "advancecomp, parallel")
# tarvex-cli was part of the single package before 0.2.0.
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "tarvex (<< 0.2.0)")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "tarvex (<< 0.2.0)")
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "make ZIP archives smaller without changing what they hold
Tarvex unpacks each ZIP archive, packs its files again with several Deflate
encoders (zlib, libdeflate, Zopfli) and packer programs (7-Zip, zip), and
rebuilds the archive from the smallest stored form of every file. Every
entry of the new archive is read back and compared with the original before
it replaces the original.

This package holds tarvex-cli, the terminal program for scripts and servers.
It needs no graphical libraries.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME tarvex)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "tarvex-cli (= ${TARVEX_PACKAGE_VERSION})")
# The window's texts are Chinese under a Chinese locale; the end-of-run tones
# play through the sound server's player when there is one.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_GUI_PACKAGE_SUGGESTS "pulseaudio-utils | alsa-utils")
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "make ZIP archives smaller without changing what they hold (window)
Tarvex unpacks each ZIP archive, packs its files again with several Deflate
encoders and packer programs, and rebuilds the archive from the smallest
stored form of every file, verified against the original.

This package holds tarvex, the desktop window: drop archives or folders on
it and watch them shrink.")
set(CPACK_GENERATOR DEB)
include(CPack)
