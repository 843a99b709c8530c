# The desktop files, the licence and the Debian package.
#
# Here the files made from data/ are written into the build tree; the install
# rules in src/CMakeLists.txt put them with the programs under the prefix, and
# `cpack -G DEB` (or scripts/package.sh) makes a .deb of the same, with its
# dependencies found by dpkg-shlibdeps.

include(GNUInstallDirs)

# The project has no web home of its own yet: the default is a reserved name
# that never resolves. Set it where the project's pages and
# docs/screenshot.png are published.
set(TRINKET_HOMEPAGE "https://trinket.invalid" CACHE STRING
    "Where the project's pages and its screenshot.png are published")
set(TRINKET_MAINTAINER "The Trinket developers <maintainers@trinket.invalid>" CACHE STRING
    "Maintainer of the Debian package: name and e-mail address")

set(TRINKET_DESKTOP_ID org.trinketeditor.trinket)
set(TRINKET_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(TRINKET_GENERATED_DIR ${PROJECT_BINARY_DIR}/data)

configure_file(${TRINKET_DATA_DIR}/${TRINKET_DESKTOP_ID}.metainfo.xml.in
               ${TRINKET_GENERATED_DIR}/${TRINKET_DESKTOP_ID}.metainfo.xml @ONLY)

# Debian's copyright file in its machine-readable form, made from LICENSE:
# Debian calls this licence Expat.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE trinket_license)
string(REGEX REPLACE "^MIT License\n\n" "" trinket_license "${trinket_license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" trinket_copyright_line "${trinket_license}")
set(trinket_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright [^\n]*\n\n" "" trinket_license "${trinket_license}")
string(REGEX REPLACE "\n+$" "" trinket_license "${trinket_license}")
string(REPLACE "\n\n" "\n.\n" trinket_license "${trinket_license}")
string(REPLACE "\n" "\n " trinket_license "${trinket_license}")
file(CONFIGURE OUTPUT ${TRINKET_GENERATED_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Trinket
Upstream-Contact: ${TRINKET_MAINTAINER}

Files: *
Copyright: ${trinket_copyright}
License: Expat
 ${trinket_license}
" @ONLY)

# The manual page of trinket-cli is written from docs/cli.md, so that the
# two never disagree; the editor's page is data/man/trinket.1. The tests
# check both against the programs' own --help.
set(TRINKET_MANUAL_DATE "December 2026")
add_executable(md_to_man ${PROJECT_SOURCE_DIR}/tools/md_to_man.cpp)
set(TRINKET_CLI_MANUAL ${TRINKET_GENERATED_DIR}/man/trinket-cli.1)
add_custom_command(
  OUTPUT ${TRINKET_CLI_MANUAL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TRINKET_GENERATED_DIR}/man
  COMMAND md_to_man ${PROJECT_SOURCE_DIR}/docs/cli.md ${TRINKET_CLI_MANUAL} TRINKET-CLI trinket-cli
          "the Trinket level editor's tools for the shell" ${TRINKET_MANUAL_DATE} trinket
  DEPENDS md_to_man ${PROJECT_SOURCE_DIR}/docs/cli.md
  VERBATIM)

# The changelog, the manual pages and the documents, compressed as Debian
# wants them: the most, and no time stamp.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TRINKET_COMPRESSED_DOCS "")
foreach(pair "changelog=${TRINKET_DATA_DIR}/changelog"
             "man/trinket.1=${TRINKET_DATA_DIR}/man/trinket.1"
             "man/trinket-cli.1=${TRINKET_CLI_MANUAL}"
             "doc/README.md=${PROJECT_SOURCE_DIR}/README.md"
             "doc/cli.md=${PROJECT_SOURCE_DIR}/docs/cli.md")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 doc)
  list(GET pair 1 source)
  set(compressed ${TRINKET_GENERATED_DIR}/${doc}.gz)
  get_filename_component(compressed_dir ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND TRINKET_COMPRESSED_DOCS ${compressed})
endforeach()
add_custom_target(trinket_docs ALL DEPENDS ${TRINKET_COMPRESSED_DOCS} ${TRINKET_CLI_MANUAL})

set(CPACK_PACKAGE_NAME trinket)
set(CPACK_PACKAGE_VENDOR "The Trinket developers")
set(CPACK_PACKAGE_CONTACT "${TRINKET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "level editor for the ROM image of one NES game")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TRINKET_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRINKET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Lua 5.4 (liblua5.4-0, its C++ build) runs the scripts of 'trinket-cli
# script' and of the editor's Scripts menu: dpkg-shlibdeps names it with its
# version, from the programs themselves, and the package test checks that it
# does.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The MIME type "Open with" offers it for comes from shared-mime-info.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS shared-mime-info)
# The extended description; the summary above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Trinket redraws the 64 levels of one NES cartridge game in its ROM image (an
iNES file): it paints tiles from a palette of all 256 map tiles, moves the
level's characters, collectibles and items, sets a level's orientation and
tune, saves a level into any level's slot and changes the starting level.
It works on the file in place, one byte at a time; there is no undo and no
backup, so work on a copy of the image.
.
The package holds the editor, trinket, and its command-line tool,
trinket-cli.")
include(CPack)
