# The version every build says (--version, the window, the packages): the
# repository's last release tag (vX.Y.Z) and the commits since it, as git
# describe gives them ("0.2.0-12-g1a2b3c4", "-dirty" with local changes);
# without a tag the project's version and the commit ("0.2.0+g1a2b3c4");
# outside a repository the project's version alone.
set(TARVEX_VERSION_TEXT "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" describe --tags --match "v[0-9]*" --always --dirty --abbrev=7
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE tarvex_described
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET
        RESULT_VARIABLE tarvex_describe_failed)
    # CMake runs again after every commit (the log of HEAD changes), so the
    # version a build says follows the repository.
    execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE tarvex_git_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
    if(tarvex_git_dir AND EXISTS "${tarvex_git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     "${tarvex_git_dir}/logs/HEAD")
    endif()
    if(NOT tarvex_describe_failed AND tarvex_described MATCHES "^v([0-9].*)$")
        set(TARVEX_VERSION_TEXT "${CMAKE_MATCH_1}")
    elseif(NOT tarvex_describe_failed AND tarvex_described)
        set(TARVEX_VERSION_TEXT "${PROJECT_VERSION}+g${tarvex_described}")
    endif()
endif()
# A Debian version: what follows the release sorts after it ("+"), and no
# "-" (which would start a Debian revision).
string(REGEX REPLACE "^([0-9.]+)-([0-9]+)-g" "\\1+\\2.g" TARVEX_PACKAGE_VERSION
                     "${TARVEX_VERSION_TEXT}")
string(REPLACE "-dirty" ".dirty" TARVEX_PACKAGE_VERSION "${TARVEX_PACKAGE_VERSION}")
string(REPLACE "+g" "+git.g" TARVEX_PACKAGE_VERSION "${TARVEX_PACKAGE_VERSION}")
message(STATUS "Tarvex version: ${TARVEX_VERSION_TEXT} (package ${TARVEX_PACKAGE_VERSION})")
