# The Debian package: `cpack -G DEB` in a build folder turns what `cmake --install` puts in
# place into velmora_<version>_<arch>.deb. Included last, so every install rule is known.
#
# The package carries the update key the build was configured with. A release build names
# its key (cmake/UpdateKey.cmake); a RelWithDebInfo build without one packages its own
# development key, which is fine for trying the package out but not for handing it on.

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No mailbox answers for the project yet; the reserved .invalid domain says so plainly.
set(CPACK_PACKAGE_CONTACT "Velmora <velmora@velmora.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop search of an affiliate item catalogue")
set(CPACK_PACKAGE_DESCRIPTION [=[
Velmora is a small desktop tool for affiliate publishers. It searches the
marketplace's affiliate item catalogue by keyword or by category, narrowed by
price range, seller credit, seller location and the consumer-protection
guarantee. Results come forty to a page, each search in a tab of its own,
shown as a list or as big pictures, and every item links to its affiliate
address.

The package also holds velmora-service, a reference catalogue service on
SQLite; velmora-cli, a command-line client of that service; and velmora-sign,
which makes the key pair for update packages and signs them.]=])

set(CPACK_GENERATOR DEB)
# Debug information stays in the build folder; the packaged programs are stripped.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded at run time, so the linked libraries do not name them: the skin's arrows and tab
# buttons are SVG files, read through Qt's SVG image plugin.
if(VELMORA_GUI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
    # The window's Chinese texts need a CJK font; links open in the desktop's browser through
    # xdg-open; the calculator button starts whichever of these calculators is there.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-calculator | kcalc | mate-calc | galculator")
endif()

include(CPack)

# A package installs into folders the package manager owns; the window must not replace its
# own files there behind its back.
if(VELMORA_GUI AND VELMORA_SELF_UPDATE)
    message(STATUS "Packaging: VELMORA_SELF_UPDATE is ON; configure package builds with "
                   "-DVELMORA_SELF_UPDATE=OFF so an installed velmora leaves updates to the package manager")
endif()
