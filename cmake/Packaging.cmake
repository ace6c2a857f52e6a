# The native tree's package: a .deb of what cmake --install puts under the
# prefix (tools/CMakeLists.txt): the builder, the stub beside it, the man page,
# the bash completion and the CMake helper. `cpack` in the native tree writes it
# to package/. The version is the stub's product version (resources/Stub.rc),
# so the package, the builder and the stub it carries never disagree.
file(STRINGS ${PROJECT_TOP}/resources/Stub.rc version_line REGEX "VALUE \"ProductVersion\"")
string(REGEX REPLACE ".*\"ProductVersion\", *\"([0-9.]+)\".*" "\\1" INSTALLER_BUILDER_VERSION "${version_line}")
if(NOT INSTALLER_BUILDER_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "no ProductVersion found in resources/Stub.rc")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME installer-builder)
set(CPACK_PACKAGE_VERSION ${INSTALLER_BUILDER_VERSION})
set(CPACK_PACKAGE_CONTACT "Veltrane Korvane build team <builds@korvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes self-extracting installers for 64-bit Windows on Linux")
set(CPACK_PACKAGE_DESCRIPTION
    "installer-builder packs a payload folder into a compressed archive and appends it, with an optional config text, to the installer stub it carries, a small Windows program that extracts the payload to a temporary folder and starts the package in it. It can brand and sign the installer, and lists and checks what an installer holds. With openssl installed, a wrong signing password fails before anything is compressed (without it, only when the signing tool runs). The bash completion works with bash-completion installed.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)  # the builder only: install(FILES) such as the stub go in as they are
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion file is loaded by bash-completion; openssl tries the signing
# password on the key before compressing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, openssl")
# osslsigncode signs with --sign and --sign-pfx; Wine runs the installers made.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, wine")
include(CPack)
