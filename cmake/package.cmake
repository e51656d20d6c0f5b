# The Debian package, made by CPack's DEB generator from an installation under /usr
# (scripts/package does it from a Release build of its own). Its runtime dependencies come
# from dpkg-shlibdeps; Qt's Polish translations are data, which dpkg-shlibdeps cannot see.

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
    "APRS objects, and how frames leave the computer: a modem or TNC on a\n"
    "serial port, or an APRS-IS server over TCP. It sends the beacon or the\n"
    "active objects on demand, sends them by itself on their intervals, and\n"
    "programs a stand-alone beacon device over a serial port. The program's\n"
    "texts are Polish.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVIRON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://taviron.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# taviron_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
