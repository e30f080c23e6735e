# Installation (`cmake --install`) and the Debian package (`cpack -G DEB`).
include(GNUInstallDirs)

# Whoever builds the package is its maintainer and signs its changelog, named as Debian's tools
# take a packager's identity: DEBFULLNAME and DEBEMAIL from the environment (DEBEMAIL alone where
# it reads "NAME <ADDRESS>"), read at each configure; where they give none, VOKITRA_MAINTAINER.
# There is no default: a package names the person who built it, or is not built.
set(VOKITRA_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer and the changelog's signer, NAME <ADDRESS>, where the environment's DEBFULLNAME and DEBEMAIL name none")
set(vokitra_maintainer "")
if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
    if("$ENV{DEBEMAIL}" MATCHES "^(.*[^ ]) *<(.+)>$")
        set(vokitra_maintainer "$ENV{DEBEMAIL}")
        if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
            set(vokitra_maintainer "$ENV{DEBFULLNAME} <${CMAKE_MATCH_2}>")
        endif()
    elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
        set(vokitra_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    endif()
endif()
if(vokitra_maintainer STREQUAL "")
    set(vokitra_maintainer "${VOKITRA_MAINTAINER}")
endif()
if(vokitra_maintainer STREQUAL "")
    message(STATUS "No package maintainer: the programs build and install, but the package "
                   "needs DEBFULLNAME and DEBEMAIL set (or -DVOKITRA_MAINTAINER='NAME <ADDRESS>')")
endif()

# Every program of the project that is built here is installed, with its manual page; one added
# later only has to exist as a target of that name and have its page in man/.
set(manual_pages)
foreach(program vokitra vokitra-collector)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        list(APPEND manual_pages ${CMAKE_SOURCE_DIR}/man/${program}.1)
    endif()
endforeach()

# Manual pages and the changelog are installed compressed at the highest level, without a name
# or time in the gzip header, so that the same sources give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)

# The changelog in Debian's format, signed by the maintainer, made at configure time so that it
# names whoever configured last, built or not.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
if(vokitra_maintainer STREQUAL "")
    file(REMOVE ${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
else()
    set(VOKITRA_CHANGELOG_SIGNER "${vokitra_maintainer}")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
    execute_process(COMMAND ${GZIP_PROGRAM} -n9 -c ${CMAKE_BINARY_DIR}/changelog
                    OUTPUT_FILE ${CMAKE_BINARY_DIR}/doc/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
set(compressed_outputs)
foreach(document ${manual_pages})
    get_filename_component(name ${document} NAME)
    set(output ${CMAKE_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -E copy ${document} ${CMAKE_BINARY_DIR}/doc/${name}
                       COMMAND ${GZIP_PROGRAM} -n9 -f ${CMAKE_BINARY_DIR}/doc/${name}
                       DEPENDS ${document} VERBATIM)
    list(APPEND compressed_outputs ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(documents ALL DEPENDS ${compressed_outputs})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Bash completion for both programs, where bash-completion loads it by the command's name.
install(FILES ${CMAKE_SOURCE_DIR}/completion/vokitra ${CMAKE_SOURCE_DIR}/completion/vokitra-collector
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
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
set(CPACK_PACKAGE_CONTACT "${vokitra_maintainer}")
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
# The package holds the build the benchmarks measure, the release preset's, and names a
# maintainer; cpack checks both before it packs anything.
set(CPACK_VOKITRA_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package-checks.cmake)
include(CPack)

# The package is made from the normal build: a sanitizer build's programs are for testing, and
# lack the hardening a package's must have.
# A cross build's test packages the release build of its own target.
set(VOKITRA_RELEASE_PRESET release CACHE STRING
    "The preset of the release build for this build's target, which its package test packages")
if(BUILD_TESTING AND NOT VOKITRA_SANITIZE)
    add_test(NAME install.package_contents
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check_package ${CMAKE_BINARY_DIR}
                     ${CMAKE_SOURCE_DIR} ${VOKITRA_RELEASE_PRESET})
    set_tests_properties(install.package_contents PROPERTIES LABELS install TIMEOUT 600)
endif()
