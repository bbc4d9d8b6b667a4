# The Debian package of the pack (`make package`, or the `package` target of a build): the
# plug-ins in /usr/lib/freeframe, the frei0r filters in /usr/lib/frei0r-1, the OBS module and its
# data where Debian's OBS looks for them (when the build has it), the files that list the effects
# in Shotcut, Kdenlive and GNOME's video effects under /usr/share, ffrun with its man page, and in
# the documentation folder the README, the copyright file and the changelog. Its version is the
# project's.
include(${CMAKE_CURRENT_LIST_DIR}/InstallGzipped.cmake)
set(GLITCH_PACKAGE_NAME glitch-pack)
set(GLITCH_DOC_DIR share/doc/${GLITCH_PACKAGE_NAME})
set(GLITCH_MAINTAINER
    "Seed 0f022f4f maintainers <maintainers@users.noreply.c-seed-0f022f4f.example>")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${GLITCH_DOC_DIR})

# The copyright file in Debian's machine-readable form, with the project's notice and licence
# text taken from LICENSE.
set(licence_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
file(READ ${licence_file} licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(GLITCH_COPYRIGHT "${CMAKE_MATCH_1}")
# A licence text in the copyright file is indented by one space, its empty lines written " .".
string(REPLACE "\n\n" "\n.\n" GLITCH_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " GLITCH_LICENSE_TEXT " ${GLITCH_LICENSE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in debian/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${GLITCH_DOC_DIR})

# The Debian changelog, made from CHANGELOG.md; a native package keeps it as changelog.gz.
set(debian_changelog ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${debian_changelog}
                   COMMAND ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.sh
                           ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${GLITCH_PACKAGE_NAME}
                           ${GLITCH_MAINTAINER} ${debian_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.sh
                   VERBATIM)
install_gzipped(${debian_changelog} ${GLITCH_DOC_DIR})

# A build with the OBS module says so in the description and suggests OBS, which the module needs
# to be of use but the rest of the package does not.
set(obs_description "")
set(obs_suggestion "")
if(TARGET obs_module)
  set(obs_description "
In OBS Studio they are video filters for any source.")
  set(obs_suggestion ", obs-studio")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${GLITCH_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "thirteen glitch video effects for FreeFrame and frei0r hosts, and the ffrun host")
set(CPACK_PACKAGE_DESCRIPTION
    "Thirteen real-time glitch effects for live video, each a FreeFrame 1.0
effect plug-in that works in place on 24-bit frames: masks, recoloured and
displaced boxes and strips, torn and crumbling pictures. Any FreeFrame 1.0
host can load them from /usr/lib/freeframe. The same effects are frei0r
filters in /usr/lib/frei0r-1, where ffmpeg, MLT (Kdenlive, Shotcut) and
GStreamer find them; Shotcut and Kdenlive list them among their own effects
and GNOME's webcam programs among their video effects.${obs_description}

ffrun is a command-line host that lists the plug-ins and applies chains of
them to stills, a built-in test card or, through ffmpeg's libraries, to video.")
set(CPACK_PACKAGE_CONTACT "${GLITCH_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries ffrun and the plug-ins link come from dpkg-shlibdeps (Debian package dpkg-dev):
# for ffrun these include ffmpeg's libraries (libavformat59, libavcodec59, libavfilter8,
# libswscale6, libavutil57), through which it reads and writes video in its own process, so the
# ffmpeg program is no longer recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editors that list the effects, and OBS where the build has its module.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "kdenlive, shotcut${obs_suggestion}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/without-ldconfig.cmake)
include(CPack)
