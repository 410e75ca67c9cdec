# Man pages and the Debian package (cpack -G DEB in a build folder configured
# with CMAKE_INSTALL_PREFIX=/usr, or left at its default: the package always
# installs under /usr).

find_program(GZIP_PROGRAM gzip)
set(TARVEX_MAN_PAGES tarvex-cli)
if(TARVEX_GUI)
    list(APPEND TARVEX_MAN_PAGES tarvex)
endif()
foreach(page IN LISTS TARVEX_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    if(GZIP_PROGRAM)
        set(output ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${output}
            DEPENDS ${source}
            COMMENT "Compressing the man page ${page}.1")
        list(APPEND TARVEX_MAN_OUTPUTS ${output})
    else()
        set(output ${source})
    endif()
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
if(TARVEX_MAN_OUTPUTS)
    add_custom_target(man_pages ALL DEPENDS ${TARVEX_MAN_OUTPUTS})
endif()

set(CPACK_PACKAGE_NAME tarvex)
set(CPACK_PACKAGE_VENDOR "Tarvex")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make ZIP archives smaller without changing what they hold")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvex unpacks each ZIP archive, packs its files again with several Deflate\n"
    "encoders (zlib, libdeflate, Zopfli) and packer programs (7-Zip, zip), and\n"
    "rebuilds the archive from the smallest stored form of every file. The new\n"
    "archive is tested before it replaces the original. A window (tarvex) and a\n"
    "terminal front end for scripts (tarvex-cli) are included.")
set(CPACK_PACKAGE_CONTACT "Tarvex developers <tarvex@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tarvex_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries' packages (Qt 6, zlib, libdeflate, Zopfli) come from
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bundled settings name 7-Zip and zip; the window's texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "7zip, zip, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "advancecomp, parallel")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
