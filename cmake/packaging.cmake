# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`).
include(GNUInstallDirs)

# Whoever builds the package names themselves here; the default is the project's own address.
set(VOKITRA_MAINTAINER "Vokitra maintainers <maintainers@vokitra.org>"
    CACHE STRING "The Debian package's maintainer and the changelog's signer: NAME <ADDRESS>")

# Every program of the project that is built here is installed, with its manual page; one added
# later only has to exist as a target of that name and have its page in man/.
set(compressed_documents)
foreach(program vokitra vokitra-collector)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        list(APPEND compressed_documents ${CMAKE_SOURCE_DIR}/man/${program}.1)
    endif()
endforeach()
# The changelog in Debian's format, signed by the maintainer.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
list(APPEND compressed_documents ${CMAKE_BINARY_DIR}/changelog)

# Manual pages and the changelog are installed compressed at the highest level, without a name
# or time in the gzip header, so that the same sources give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_outputs)
foreach(document ${compressed_documents})
    get_filename_component(name ${document} NAME)
    set(output ${CMAKE_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E copy ${document} ${CMAKE_BINARY_DIR}/doc/${name}
                       COMMAND ${GZIP_PROGRAM} -n9 -f ${CMAKE_BINARY_DIR}/doc/${name}
                       DEPENDS ${document} VERBATIM)
    list(APPEND compressed_outputs ${output})
    if(name MATCHES "\\.1$")
        install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
endforeach()
add_custom_target(documents ALL DEPENDS ${compressed_outputs})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vokitra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "uploads the records of a hand-held bar-code data collector over a serial line")
# One paragraph, its lines within 80 columns once the package's control file indents them.
set(CPACK_PACKAGE_DESCRIPTION
    "A full-screen, keyboard-driven program that collects the records stored in a
hand-held bar-code data collector over a serial line (a built-in port, a USB
adapter or a network port) and writes them into a file; also without a screen,
for scripts. vokitra-collector serves a simulated collector as a network serial
port, for demonstrations and tests.")
set(CPACK_PACKAGE_CONTACT "${VOKITRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is of the target's Debian architecture, which dpkg names from the
# compiler's multiarch triplet; otherwise CPack asks dpkg for the build machine's.
if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
# The shared libraries the binary needs become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The package is made from the normal build: a sanitizer build's programs are for testing, and
# lack the hardening a package's must have.
if(NOT VOKITRA_SANITIZE)
    add_test(NAME install.package_contents
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check_package ${CMAKE_BINARY_DIR}
                     ${CMAKE_SOURCE_DIR})
    set_tests_properties(install.package_contents PROPERTIES LABELS install TIMEOUT 300)
endif()
