# The Debian package, made by CPack's DEB generator from an installation under /usr
# (scripts/package does it from a Release build of its own). Its runtime dependencies come
# from dpkg-shlibdeps, adduser for the maintainer scripts.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taviron)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Taviron team")
set(CPACK_PACKAGE_CONTACT "${TAVIRON_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_STRIP_PROGRAM "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/strip_comments.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send an APRS position beacon and objects")
set(CPACK_PACKAGE_DESCRIPTION
    "Taviron is a desktop program for amateur-radio APRS operators. In one\n"
    "window you describe your station's position beacon (callsign with SSID,\n"
    "digipeater path, position, symbol and comment, interval) and up to five\n"
    "APRS objects, and how frames leave the computer: over KISS to a\n"
    "soundcard modem's TCP port (such as direwolf's) or to a KISS TNC on a\n"
    "serial port, to a text-mode modem or TNC on a serial port, or to an\n"
    "APRS-IS server over TCP. It sends the beacon or the active objects on\n"
    "demand, sends them by itself on their intervals, and programs a\n"
    "stand-alone beacon device over a serial port. The program's texts are\n"
    "Polish.\n"
    "\n"
    "tavirond sends the same configuration without a window, as the systemd\n"
    "service tavirond.service under a system user of its own, for a computer\n"
    "without a display beside the radio.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVIRON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVIRON_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The postinst creates the service's system user with adduser; the map reads its base map
# through Qt SQL's SQLite driver, a plugin that dpkg-shlibdeps cannot see. Qt's Polish
# translations give the dialogs their Polish buttons; without them the program runs with
# English ones. qgis-common holds the map's offline borders (Natural Earth); without it the
# map draws a grid.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qgis-common")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "direwolf")
# The maintainer scripts: the system user, the folder of the configuration file, the state
# of the service unit.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/dist/debian/postinst"
    "${PROJECT_SOURCE_DIR}/dist/debian/prerm"
    "${PROJECT_SOURCE_DIR}/dist/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# taviron_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
