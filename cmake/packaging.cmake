# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`).
include(GNUInstallDirs)

# Every program of the project that is built here is installed; one added later only has to
# exist as a target of that name.
foreach(program vokitra vokitra-collector)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/man/vokitra.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vokitra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "uploads the records of a hand-held bar-code data collector over a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen, keyboard-driven program that collects the records stored in a hand-held\n bar-code data collector over a serial line (a built-in port, a USB adapter or a network\n port) and writes them into a file; also without a screen, for scripts.")
set(CPACK_PACKAGE_CONTACT "Vokitra maintainers <vokitra@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the binary needs become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

add_test(NAME install.package_contents
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check_package ${CMAKE_BINARY_DIR}
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(install.package_contents PROPERTIES LABELS install TIMEOUT 300)
