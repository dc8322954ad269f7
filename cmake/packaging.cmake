# The Debian package: `cpack` in a build directory writes vurnakel_VERSION-1_ARCH.deb of what
# `cmake --install` installs, under /usr. Its library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vurnakel)
set(CPACK_PACKAGE_VENDOR "Vurnakel developers")
set(CPACK_PACKAGE_CONTACT "Vurnakel developers <vurnakel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ANSI menu screen compiler for QuickBBS boards")
set(CPACK_PACKAGE_DESCRIPTION
    "Vurnakel draws the ANSI menu screens (*.ANS) of a QuickBBS board on an 80x25 colour\n\
text page with its own ANSI interpreter and writes the captured pages into a run-length\n\
packed data file and an index sorted by screen identity, stamping each compiled screen\n\
with an invisible identity stamp. It runs full-screen, or unattended from cron with\n\
three parameters.\n\
vkview, in the same package, looks inside the compiled files, checks them, shows\n\
their pages, previews and lints screens and makes PNG pictures of pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# vkview png draws with console-data's VGA font unless given another one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS console-data)
include(CPack)
