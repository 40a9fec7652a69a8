# Where a Linux system looks for a program's parts, and the Debian package made
# of them (cpack -G DEB in the build folder).
include(GNUInstallDirs)

# The programs go out stripped (the release build keeps its debugging
# information in build/ only): 0.8 MB each rather than 8. An install for
# debugging keeps it with -DSHADINK_INSTALL_STRIP=OFF.
option(SHADINK_INSTALL_STRIP "Strip the programs as they are installed" ON)
if(SHADINK_INSTALL_STRIP)
    install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS shadink shadink-vram RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go out compressed, as man finds them and as Debian keeps them;
# -n keeps the date out, so the same page makes the same file.
set(manual_pages)
foreach(page shadink.1 shadink-vram.1)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/data/${page} > ${out}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/${page}
        VERBATIM)
    list(APPEND manual_pages ${out})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES data/shadink.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/shadink.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME shadink)
set(CPACK_PACKAGE_VERSION "2~alpha1")
set(CPACK_PACKAGE_VENDOR "Shadink developers")
# Who answers for the package: name and mail address, as Debian reads them.
set(SHADINK_MAINTAINER "Shadink developers <shadink-developers@example.org>"
    CACHE STRING "The package's maintainer, as: Name <address>")
set(CPACK_PACKAGE_CONTACT "${SHADINK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SHADINK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pressure-sensitive grayscale painting with a pen tablet")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION
    "A 640 x 400 picture in 256 grays, painted with the pen of a serial tablet
(UD-0608R, SD-510C or ArtPad), a USB pen tablet, or the desktop pointer.
Seven tools, sixteen tip shapes, a dark and a light pen, a floating tool
panel and a hidden second page used as stencil and source.
shadink-vram moves the picture in and out as PNG and films a recorded
session as a time-lapse.")
# The documents every Debian package carries: its changelog (compressed, as
# Debian keeps it, with no date in the gzip header) and its copyright file.
configure_file(data/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
    VERBATIM)
add_custom_target(package_documents ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/shadink)
include(CPack)

add_test(NAME install.tree
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/install_tree.sh ${CMAKE_BINARY_DIR})
add_test(NAME install.debian_package
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/package/debian_package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install.tree install.debian_package PROPERTIES TIMEOUT 120)
