# The installed tree under the prefix (/usr in the package):
#   lib/varnalo-kesh/            the app folder as built: the program with tools/,
#                                codecs/ and images/ beside it
#   bin/varnalo-kesh             a link to the program there; the program finds its
#                                folder through /proc/self/exe, which ends the link
#   share/applications/varnalo-kesh.desktop   the menu entry ("Open With" too)
#   share/icons/hicolor/NxN/apps/varnalo-kesh.png
# The programs as targets, so that a stripped install (the package) strips them; the rest
# of the app folder as it lies.
install(TARGETS varnalo-kesh RUNTIME DESTINATION lib/varnalo-kesh)
install(TARGETS ${VK_TOOL_TARGETS} RUNTIME DESTINATION lib/varnalo-kesh/tools)
install(DIRECTORY ${VK_APP_DIR}/ DESTINATION lib/varnalo-kesh USE_SOURCE_PERMISSIONS
  PATTERN varnalo-kesh EXCLUDE
  PATTERN *.exe EXCLUDE)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/varnalo-kesh/varnalo-kesh ${CMAKE_BINARY_DIR}/packaging/varnalo-kesh
  SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/varnalo-kesh DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/varnalo-kesh.desktop DESTINATION share/applications)
install(DIRECTORY ${VK_ICONS_DIR}/hicolor DESTINATION share/icons)

# `make package` (the `package` target): a Debian package named varnalo-kesh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnalo-kesh)
set(CPACK_PACKAGE_VENDOR "Varnalo Kesh developers")
set(CPACK_PACKAGE_CONTACT "Varnalo Kesh developers <varnalo-kesh@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop audio converter for music files and folders")
set(CPACK_PACKAGE_DESCRIPTION
  "Varnalo Kesh leads you through three steps: choose music (files, or every music file in
a folder tree), review the list and choose the output format, quality and channels, then
convert the whole list in one batch. It drives ffmpeg, mencoder and mplayer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the programs link (Qt 6 with its platform plugins, the C++ runtime) come
# from dpkg-shlibdeps; the engines and a font are used at run time only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, mplayer, mencoder, libtag1v5, fonts-dejavu-core | fonts-liberation")
include(CPack)
