# Sets LUMENFOLD_VERSION from the newest entry of debian/changelog, the one place the version is
# written: the program's version block and the Debian package both take it from there.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog" _lumenfold_changelog_top LIMIT_COUNT 1)
if(NOT _lumenfold_changelog_top MATCHES "^lumenfold \\(([0-9]+(\\.[0-9]+)*)\\) ")
  message(FATAL_ERROR "debian/changelog does not start with 'lumenfold (VERSION) ...' "
                      "where VERSION is numbers with dots: '${_lumenfold_changelog_top}'")
endif()
set(LUMENFOLD_VERSION "${CMAKE_MATCH_1}")
# Reconfigure when the changelog changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog")
unset(_lumenfold_changelog_top)
