# Installation and the Debian package. `cmake --install` puts zubpak in bin/,
# the installer modules in lib/zubpak/ (where zubpak finds them by name), the
# man pages, the bash completion, and the guide with the examples in
# share/doc/zubpak; `./dev package` makes a .deb of that with CPack. The
# Windows modules come from their own cross builds, copied into build/bin by
# `./dev build`; they are installed when they are there.

file(STRINGS ${CMAKE_SOURCE_DIR}/tools/zubpak/version.h ZUB_VERSION_LINE REGEX "^#define ZUBPAK_VERSION ")
string(REGEX REPLACE "^.*\"([0-9.]+)\".*$" "\\1" ZUB_VERSION "${ZUB_VERSION_LINE}")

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
install(FILES README.md docs/guide.md DESTINATION share/doc/zubpak)
install(DIRECTORY examples/ DESTINATION share/doc/zubpak/examples USE_SOURCE_PERMISSIONS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zubpak)
set(CPACK_PACKAGE_VERSION ${ZUB_VERSION})
set(CPACK_PACKAGE_CONTACT "Zubpak SFX developers <zubpak@localhost>")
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
                                ${CMAKE_BINARY_DIR})
  set_tests_properties(man_pages bash_completion guide package PROPERTIES SKIP_RETURN_CODE 77)
endif()
