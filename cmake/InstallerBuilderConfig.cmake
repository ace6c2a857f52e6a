# find_package(InstallerBuilder): the installed installer-builder and its CMake
# helper. After it, include(InstallerBuilder) gives add_installer(). The paths
# are found from this file's place (<prefix>/share/cmake/InstallerBuilder), so
# an installed tree works wherever it is unpacked.
get_filename_component(_installer_builder_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT INSTALLER_BUILDER_EXECUTABLE)
  set(INSTALLER_BUILDER_EXECUTABLE "${_installer_builder_prefix}/bin/installer-builder")
endif()
unset(_installer_builder_prefix)
if(NOT EXISTS "${INSTALLER_BUILDER_EXECUTABLE}")
  set(InstallerBuilder_FOUND FALSE)
  set(InstallerBuilder_NOT_FOUND_MESSAGE "no installer-builder at ${INSTALLER_BUILDER_EXECUTABLE}")
  return()
endif()
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
