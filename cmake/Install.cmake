# Installation and the Debian package. `cmake --install` puts zubpak in bin/,
# the installer modules in lib/zubpak/ (where zubpak finds them by name), the
# man pages, the bash completion, and the guide with the examples in
# share/doc/zubpak; `./dev package` makes a .deb of that with CPack. The
# Windows modules come from their own cross builds, copied into build/bin by
# `./dev build`; they are installed when they are there.

set(ZUB_VERSION ${PROJECT_VERSION})
set(ZUB_MAINTAINER "Zubpak SFX developers <dev@zubpak.org>")

# The package's changelog (Debian's format) starts with this release's entry:
# a new version in project() needs its entry there first.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog ZUB_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZUB_CHANGELOG_TOP MATCHES "^zubpak \\(${ZUB_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with \"${ZUB_CHANGELOG_TOP}\", "
                      "not with an entry for version ${ZUB_VERSION}")
endif()
# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE (its paragraphs after the copyright line, indented, blank
# lines written as " .").
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ZUB_LICENSE)
string(REGEX REPLACE "^[^\n]*\n\n" "" ZUB_LICENSE_BODY "${ZUB_LICENSE}")
string(STRIP "${ZUB_LICENSE_BODY}" ZUB_LICENSE_BODY)
string(REGEX REPLACE "\n\n" "\n.\n" ZUB_LICENSE_BODY "${ZUB_LICENSE_BODY}")
string(REGEX REPLACE "\n" "\n " ZUB_LICENSE_BODY " ${ZUB_LICENSE_BODY}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
                                                            ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)

# Folders made on the way get the usual permissions, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS zubpak RUNTIME DESTINATION bin)
install(TARGETS zubsfx RUNTIME DESTINATION lib/zubpak)
install(FILES ${CMAKE_BINARY_DIR}/bin/zubsfx.exe ${CMAKE_BINARY_DIR}/bin/zubsfx32.exe
        DESTINATION lib/zubpak OPTIONAL)
# Man pages are installed compressed, as Debian ships them (man reads both).
foreach(page zubpak.1 zubsfx.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
                     DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND ZUB_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(man_pages_gz ALL DEPENDS ${ZUB_MAN_PAGES})
install(FILES ${ZUB_MAN_PAGES} DESTINATION share/man/man1)
install(FILES tools/zubpak/zubpak-completion.bash DESTINATION share/bash-completion/completions
        RENAME zubpak)
install(FILES README.md docs/guide.md ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION share/doc/zubpak)
# The changelog, compressed as Debian ships it (a native package: changelog.gz).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(changelog_gz ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION share/doc/zubpak)
# The examples with the permissions Debian expects, whatever the checkout's
# umask gave them: only the sample program is executable.
install(DIRECTORY examples/ DESTINATION share/doc/zubpak/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zubpak)
set(CPACK_PACKAGE_VERSION ${ZUB_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZUB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zub archiver and self-extracting installer maker")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zubpak makes Zub archives (format 2.9) and installers from them: an\ninstaller module for Linux (a terminal installer) or Windows followed by an\narchive whose comment is the installer script. It also lists, tests and\nextracts archives.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "man-db, bash-completion, xdg-utils")
find_program(ZUB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZUB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)

# The documentation and the package, tested as their users meet them. A test
# whose tools are missing skips with exit code 77 and says why.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND AND NOT ZUB_SANITIZE)
  set(ZUB_PACKAGING_TESTS ${CMAKE_SOURCE_DIR}/tests/packaging)
  add_test(NAME man_pages COMMAND ${Python3_EXECUTABLE} ${ZUB_PACKAGING_TESTS}/test_man_pages.py
                                  ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME bash_completion COMMAND ${Python3_EXECUTABLE} ${ZUB_PACKAGING_TESTS}/test_completion.py
                                        ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME guide COMMAND ${Python3_EXECUTABLE} ${ZUB_PACKAGING_TESTS}/test_guide.py
                              ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME package COMMAND ${Python3_EXECUTABLE} ${ZUB_PACKAGING_TESTS}/test_package.py
                                ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(man_pages bash_completion guide package PROPERTIES SKIP_RETURN_CODE 77)
  set_tests_properties(package PROPERTIES TIMEOUT 1500)  # lintian takes a while on a busy machine
  # The built programs' hardening and version, read from their headers (the
  # coverage build is not hardened).
  if(NOT ZUB_COVERAGE)
    add_test(NAME binaries COMMAND ${Python3_EXECUTABLE} ${ZUB_PACKAGING_TESTS}/test_binaries.py
                                   ${CMAKE_BINARY_DIR}/bin ${PROJECT_VERSION})
  endif()
endif()
