# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh does it all).
# Its library dependencies are computed by dpkg-shlibdeps from the programs and modules; the
# rest are what Tavra uses without linking it.
set(CPACK_PACKAGE_NAME "tavra")
set(CPACK_PACKAGE_VENDOR "Velmorecraft")
set(CPACK_PACKAGE_CONTACT "Velmorecraft <support@velmorecraft.com>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clipboard history for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavra keeps everything you copy (text, links, colours, code, images,
screenshots and files) in a local history, finds any of it again in a few
keystrokes and pastes it back into the window you were working in. It offers
pins, collections, snippets, a Paste Stack, previews, text recognition in
images, secret detection, locked items and AI text actions.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavra.velmorecraft.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The English text recognition data (Qt's X11 platform comes with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-image-formats-plugins, xdg-utils, qt6-gtk-platformtheme, qt6-xdgdesktopportal-platformtheme, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
# gzip packs the large program several times faster than xz on a small machine.
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_DEB_COMPONENT_INSTALL OFF)
# Packing needs only what is installed (target `installable`), not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
