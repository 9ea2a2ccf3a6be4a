# The Debian package (`make package`, which runs cpack in a build of its own)
# and the documents a Debian package carries in share/doc/tomeloom.

# The changelog's newest entry names the version being packaged; a version
# raised in project() without an entry would ship a changelog that lies.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^tomeloom \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_top}\": its first entry "
                      "must be for version ${PROJECT_VERSION}, the project's version.")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A stripped install (the package, `cmake --install --strip`) also drops the
# compilers' notes of their versions, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program tomeloom tomeloom-view tomeloom-index)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
# Only the package's file system has a place that lintian reads.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tomeloom)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tomeloom)
set(CPACK_PACKAGE_VENDOR "Tomeloom developers")
set(CPACK_PACKAGE_CONTACT "Tomeloom developers <tomeloom@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven browser for a catalogue of SF authors")
set(CPACK_PACKAGE_DESCRIPTION
    "Tomeloom shows a plain-text catalogue of science-fiction authors and their
books, sf.txt, on an 80 x 25 text screen: pick an author from a menu of 260,
read the record in a framed viewer with its tags in colour, and keep the
last record under a name of your own. tomeloom --catalogue FILE browses a
catalogue of one's own, UTF-8 or code page 437, of up to 100000 records.

The package holds tomeloom, the browser; tomeloom-view, its viewer for any
text file; tomeloom-index, which shows the menu's table of a catalogue and
its problems; and a sample catalogue of invented authors to start with.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tomeloom developers <tomeloom@example.invalid>")
# dpkg-shlibdeps reads the libraries from the programs themselves (but utf8proc
# and PCRE2, which are loaded when first needed); without it
# (dpkg-dev missing) the list it gives on Debian 12 stands in. Only
# tomeloom-index takes the C++ run time from the system.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Loaded by name when first needed, so not among the libraries linked; and
  # the C library's packed relocations (2.36), which dpkg-shlibdeps does not
  # count as a symbol.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libutf8proc2 (>= 2.5), libpcre2-8-0 (>= 10.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 5), libtinfo6 (>= 6), libutf8proc2 (>= 2.5), libpcre2-8-0 (>= 10.34)")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
