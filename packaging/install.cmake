# The installed tree under the prefix (/usr in the package):
#   lib/varnalo-kesh/            the app folder as built: the program with parts/ (its
#                                window, loaded when one is asked for; a folder of its own
#                                keeps it out of the system's library cache), tools/,
#                                codecs/ and images/ beside it
#   bin/varnalo-kesh             a link to the program there; the program finds its
#                                folder through /proc/self/exe, which ends the link
#   share/applications/varnalo-kesh.desktop   the menu entry ("Open With" too)
#   share/icons/hicolor/NxN/apps/varnalo-kesh.png
#   share/man/man1/varnalo-kesh.1.gz          the manual page, made from --help
#   share/doc/varnalo-kesh/changelog.gz, copyright, examples/mirror.conf
#   lib/systemd/user/varnalo-kesh-mirror@.service   the mirror as a user service
# The programs as targets, so that a stripped install (the package) strips them; the rest
# of the app folder as it lies.
install(TARGETS varnalo-kesh RUNTIME DESTINATION lib/varnalo-kesh)
install(TARGETS varnalo-kesh-window cover-scaler LIBRARY DESTINATION lib/varnalo-kesh/parts)
install(TARGETS ${VK_TOOL_TARGETS} RUNTIME DESTINATION lib/varnalo-kesh/tools)
install(DIRECTORY ${VK_APP_DIR}/ DESTINATION lib/varnalo-kesh USE_SOURCE_PERMISSIONS
  PATTERN varnalo-kesh EXCLUDE
  PATTERN varnalo-kesh-window.so EXCLUDE
  PATTERN cover-scaler.so EXCLUDE
  PATTERN *.exe EXCLUDE)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/varnalo-kesh/varnalo-kesh ${CMAKE_BINARY_DIR}/packaging/varnalo-kesh
  SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/varnalo-kesh DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/varnalo-kesh.desktop DESTINATION share/applications)
# The user service that keeps a converted copy of a library in step (--watch), and the
# example of its environment file.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/varnalo-kesh-mirror@.service
  DESTINATION lib/systemd/user)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/mirror.conf DESTINATION share/doc/varnalo-kesh/examples)
install(DIRECTORY ${VK_ICONS_DIR}/hicolor DESTINATION share/icons)

# Who answers for the package: a name and a mail address that reaches the project.
set(VK_PACKAGE_MAINTAINER "Varnalo Kesh developers <developers@varnalo-kesh.org>"
  CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")

# The manual page, from the program's own --help (so it cannot drift from it) with the
# sections of packaging/varnalo-kesh.h2m; the page and the changelog are compressed as
# Debian keeps them (gzip -9, no name or time stamp inside). help2man is needed only
# when the page is made: a build that only runs the program configures without it.
find_program(VK_HELP2MAN help2man)
find_program(VK_GZIP gzip REQUIRED)
set(vk_pkg_dir ${CMAKE_BINARY_DIR}/packaging)
if(VK_HELP2MAN)
  add_custom_command(OUTPUT ${vk_pkg_dir}/varnalo-kesh.1.gz
    COMMAND ${VK_HELP2MAN} --no-info --section=1
      "--name=convert music files and folders to other audio formats"
      "--version-string=varnalo-kesh ${PROJECT_VERSION}"
      "--source=Varnalo Kesh ${PROJECT_VERSION}"
      --include=${CMAKE_SOURCE_DIR}/packaging/varnalo-kesh.h2m
      --output=${vk_pkg_dir}/varnalo-kesh.1 $<TARGET_FILE:varnalo-kesh>
    COMMAND ${VK_GZIP} -9nf ${vk_pkg_dir}/varnalo-kesh.1
    DEPENDS varnalo-kesh ${CMAKE_SOURCE_DIR}/packaging/varnalo-kesh.h2m
    COMMENT "Writing the manual page"
    VERBATIM)
else()
  add_custom_command(OUTPUT ${vk_pkg_dir}/varnalo-kesh.1.gz
    COMMAND ${CMAKE_COMMAND} -E echo
      "The manual page needs help2man: scripts/install-deps.sh package installs it."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${vk_pkg_dir}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${vk_pkg_dir}/doc/changelog.gz
  COMMAND ${VK_GZIP} -9nkf ${vk_pkg_dir}/doc/changelog
  DEPENDS ${vk_pkg_dir}/doc/changelog
  VERBATIM)
add_custom_target(vk_package_docs ALL
  DEPENDS ${vk_pkg_dir}/varnalo-kesh.1.gz ${vk_pkg_dir}/doc/changelog.gz)
install(FILES ${vk_pkg_dir}/varnalo-kesh.1.gz DESTINATION share/man/man1)
install(FILES ${vk_pkg_dir}/doc/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION share/doc/varnalo-kesh)

# `make package` (the `package` target): a Debian package named varnalo-kesh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnalo-kesh)
set(CPACK_PACKAGE_VENDOR "Varnalo Kesh developers")
set(CPACK_PACKAGE_CONTACT "${VK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop audio converter for music files and folders")
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
  "Varnalo Kesh leads you through three steps: choose music (files, or every
music file in a folder tree), review the list and choose the output format,
quality and channels, then convert the whole list in one batch. It also
converts from the command line without a window. It drives ffmpeg, mencoder
and mplayer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the programs link (Qt 6 with its platform plugins, the C++ runtime) come
# from dpkg-shlibdeps; the engines and a font are used at run time only, and so are the
# codec libraries that the tools load when a job needs them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, mplayer, mencoder, libtag1v5, libsndfile1, libmp3lame0, \
libvorbisenc2, libopusenc0, libsoxr0, fonts-dejavu-core | fonts-liberation")
# xdg-mime names the desktop's folder handler and xdg-open starts it at the end of a batch.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
