# The Debian packages taviron and tavirond, made by CPack's DEB generator from an
# installation under /usr (scripts/package does it from a Release build of its own). Their
# runtime dependencies come from dpkg-shlibdeps, adduser for the maintainer scripts.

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
# Two packages from the one source: "taviron" is the window; "tavirond" is the runner with
# its service, for a computer without a display, and links no graphical library. They share
# nothing but the source; each tells of the other. The first line of each description is the
# package's summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY stays unset, else CPack puts it before).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL taviron tavirond)
set(CPACK_DEBIAN_TAVIRON_PACKAGE_NAME taviron)
set(CPACK_DEBIAN_TAVIROND_PACKAGE_NAME tavirond)
set(CPACK_DEBIAN_TAVIROND_PACKAGE_SOURCE taviron)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TAVIRON_DEBIAN_REVISION}")

set(CPACK_COMPONENT_TAVIRON_DESCRIPTION
    "send an APRS position beacon and objects from a window\n"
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
    "The package tavirond sends the same configuration without a window.")
set(CPACK_COMPONENT_TAVIROND_DESCRIPTION
    "send an APRS position beacon and objects as a service\n"
    "tavirond sends the beacon and the objects of one configuration file of\n"
    "the Taviron program on their intervals without a window, for a computer\n"
    "without a display beside the radio: over KISS to a soundcard modem's TCP\n"
    "port (such as direwolf's) or to a KISS TNC on a serial port, to a\n"
    "text-mode modem or TNC on a serial port, or to an APRS-IS server. It\n"
    "runs as the systemd service tavirond.service under a system user of its\n"
    "own and needs no graphical library. Its texts are Polish.\n"
    "\n"
    "The package taviron is the window in which the configuration is made.")
foreach(component TAVIRON TAVIROND)
    string(JOIN "" CPACK_COMPONENT_${component}_DESCRIPTION ${CPACK_COMPONENT_${component}_DESCRIPTION})
endforeach()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVIRON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVIRON_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Polish translations give the dialogs their Polish buttons and both programs Qt's
# reasons for a failure in Polish; without them these are English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The window's map reads its base map through Qt SQL's SQLite driver, a plugin that
# dpkg-shlibdeps cannot see; qgis-common holds the map's offline borders (Natural Earth),
# without which the map draws a grid.
set(CPACK_DEBIAN_TAVIRON_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_TAVIRON_PACKAGE_RECOMMENDS "qt6-translations-l10n, qgis-common")
set(CPACK_DEBIAN_TAVIRON_PACKAGE_SUGGESTS "tavirond, direwolf")
set(CPACK_DEBIAN_TAVIROND_PACKAGE_SUGGESTS "direwolf")
# The postinst of tavirond creates the service's system user with adduser. Until revision 1
# the one package taviron held the runner and its service: tavirond takes them over.
set(CPACK_DEBIAN_TAVIROND_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_TAVIROND_PACKAGE_BREAKS "taviron (<< 1.4.2-1)")
set(CPACK_DEBIAN_TAVIROND_PACKAGE_REPLACES "taviron (<< 1.4.2-1)")
# The maintainer scripts of tavirond: the system user, the folder of the configuration file,
# the state of the service unit. The window has none.
set(CPACK_DEBIAN_TAVIROND_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/dist/debian/postinst"
    "${PROJECT_SOURCE_DIR}/dist/debian/prerm"
    "${PROJECT_SOURCE_DIR}/dist/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# taviron_<version>-<revision>_<arch>.deb and tavirond_<version>-<revision>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
