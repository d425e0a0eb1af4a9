# Installing, uninstalling and packaging, and the data folder of a build tree.
#
# Layout under the prefix (the programs find their files relative to their
# own location, bin/../share/dravik, so the prefix is never compiled in):
#   bin/dravik, bin/dravik-cli
#   share/dravik/         the pictures, manual/, keypunch/, runtime/, examples/
#   share/applications/dravik.desktop
#   share/mime/packages/dravik.xml        .pl0, .deck and the saved machine (.dravik)
#   share/metainfo/org.dravik.Dravik.metainfo.xml   for software centres
#   share/icons/hicolor/scalable/apps/dravik.svg
#   share/man/man1/dravik.1, dravik-cli.1
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME dravik)

file(GLOB DRAVIK_PICTURES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/assets/*.png ${CMAKE_SOURCE_DIR}/assets/*.jpg)
set(DRAVIK_DATA share/dravik)

# The build tree's data folder: build/share/dravik, beside the executables,
# links back to the source tree, so an edited example or library file is
# seen at once.
set(stage ${CMAKE_BINARY_DIR}/share/dravik)
file(MAKE_DIRECTORY ${stage})
foreach(item IN LISTS DRAVIK_PICTURES ITEMS
        ${CMAKE_SOURCE_DIR}/assets/manual ${CMAKE_SOURCE_DIR}/assets/keypunch
        ${CMAKE_SOURCE_DIR}/runtime ${CMAKE_SOURCE_DIR}/examples)
  get_filename_component(name ${item} NAME)
  file(REMOVE ${stage}/${name})
  file(CREATE_LINK ${item} ${stage}/${name} SYMBOLIC)
endforeach()

if(TARGET dravik-cli)
  install(TARGETS dravik-cli RUNTIME DESTINATION bin)
endif()
if(TARGET dravik)
  install(TARGETS dravik RUNTIME DESTINATION bin)
endif()
install(FILES ${DRAVIK_PICTURES} DESTINATION ${DRAVIK_DATA})
install(DIRECTORY assets/manual assets/keypunch DESTINATION ${DRAVIK_DATA})
install(DIRECTORY runtime/ DESTINATION ${DRAVIK_DATA}/runtime FILES_MATCHING PATTERN "*.a")
install(DIRECTORY examples/ DESTINATION ${DRAVIK_DATA}/examples)
install(FILES LICENSE DESTINATION share/doc/dravik RENAME copyright)
# The VS Code extension, for `code --install-extension`, when `make vsix`
# has packed it into the build folder (`make package` does).
install(FILES ${CMAKE_BINARY_DIR}/dravik-${PROJECT_VERSION}.vsix DESTINATION ${DRAVIK_DATA} OPTIONAL)

# The console in the desktop's menu with the files it opens and its entry
# for software centres, and the manual pages.
if(TARGET dravik)
  install(FILES packaging/dravik.desktop DESTINATION share/applications)
  install(FILES packaging/dravik.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES packaging/dravik-mime.xml DESTINATION share/mime/packages RENAME dravik.xml)
  install(FILES packaging/org.dravik.Dravik.metainfo.xml DESTINATION share/metainfo)
endif()
foreach(page dravik.1 dravik-cli.1)
  configure_file(packaging/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION share/man/man1)
endforeach()

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Removing what the last install put in place")

# `make package`: a Debian package, dravik_<version>_<arch>.deb, installed
# in /usr. Its library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Dravik developers <dravik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IBM 701 emulator with its operator's console, assembler and PL/0 compiler")
set(CPACK_PACKAGE_DESCRIPTION
  "Dravik emulates the IBM 701 Electronic Data Processing Machine (1952): the\n"
  "operator's panel, card reader and punch, tapes, drums and printer, at the\n"
  "machine's own pace. It comes with a two-pass assembler, a PL/0 compiler\n"
  "and dravik-cli, which assembles, loads and runs programs from a shell.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)
