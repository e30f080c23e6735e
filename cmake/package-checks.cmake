# Read by cpack before it packs: the package is made only from the release build, and only with
# a maintainer to name.
if(NOT CPACK_VOKITRA_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR
        "The package holds the release build, the one the benchmarks measure, and this build is "
        "'${CPACK_VOKITRA_BUILD_TYPE}': cmake --preset release && cmake --build --preset release, "
        "then cpack --config build-release/CPackConfig.cmake -G DEB")
endif()
if(CPACK_PACKAGE_CONTACT STREQUAL "")
    message(FATAL_ERROR
        "No maintainer is named for the package: set DEBFULLNAME and DEBEMAIL (as for Debian's "
        "tools) or -DVOKITRA_MAINTAINER='NAME <ADDRESS>', configure again, then run cpack")
endif()
