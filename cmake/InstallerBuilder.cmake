# add_installer(): builds a Windows installer from a payload folder with
# installer-builder, as a build target.
#
#   find_package(InstallerBuilder REQUIRED)   # or set INSTALLER_BUILDER_EXECUTABLE
#   include(InstallerBuilder)
#   add_installer(NAME
#                 PAYLOAD DIR            # the folder the installer extracts (required)
#                 [CONFIG FILE]          # the config text
#                 [OUTPUT FILE]          # default: <current binary dir>/NAME.exe
#                 [STUB FILE]            # default: the stub installed with the builder
#                 [OPTIONS ARGS...]      # more builder options (--level 9, --version-info ...)
#                 [DEPENDS ITEMS...])    # targets or files the payload is made from
#
# Relative paths are taken from the current source folder (in OPTIONS, from the
# current binary folder, where the builder runs). The target NAME is part of
# "all"; its INSTALLER_FILE property is the installer's path. The installer is
# built again when any file the builder read changes: the config, the stub, a
# file of the payload, and every file OPTIONS name (--files LIST, --icon,
# --manifest, signing files, an @FILE and the files its lines name). The
# builder lists them itself (--depfile), so nothing here needs to know which
# options name files; that takes Ninja, or CMake 3.21 with another generator
# (older: list those files in DEPENDS). A DEPENDS item counts as well; a file
# added to a source payload folder is seen at the next configure (a payload
# that the build itself makes needs DEPENDS instead).
include_guard(GLOBAL)

if(NOT INSTALLER_BUILDER_EXECUTABLE)
  find_program(INSTALLER_BUILDER_EXECUTABLE installer-builder HINTS "${CMAKE_CURRENT_LIST_DIR}/../../../bin")
endif()

function(add_installer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PAYLOAD;CONFIG;OUTPUT;STUB" "OPTIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_installer(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PAYLOAD)
    message(FATAL_ERROR "add_installer(${name}): PAYLOAD DIR is required")
  endif()
  if(NOT INSTALLER_BUILDER_EXECUTABLE)
    message(FATAL_ERROR "add_installer(${name}): installer-builder not found; "
                        "use find_package(InstallerBuilder) or set INSTALLER_BUILDER_EXECUTABLE")
  endif()
  get_filename_component(payload "${arg_PAYLOAD}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.exe")
  if(arg_OUTPUT)
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(command "${INSTALLER_BUILDER_EXECUTABLE}" build --payload "${payload}" --out "${output}")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${payload}/*")
  foreach(kind CONFIG STUB)
    if(arg_${kind})
      get_filename_component(file "${arg_${kind}}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      string(TOLOWER "--${kind}" option)
      list(APPEND command ${option} "${file}")
      list(APPEND inputs "${file}")
    endif()
  endforeach()
  set(depfile_args)
  if(CMAKE_GENERATOR MATCHES "Ninja" OR NOT CMAKE_VERSION VERSION_LESS 3.21)
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${name}.installer.d")
    list(APPEND command --depfile "${depfile}")
    set(depfile_args DEPFILE "${depfile}")
  endif()
  # The depfile holds absolute paths, which CMake 3.20's rule (CMP0116) passes
  # on to Ninja as they are.
  cmake_policy(PUSH)
  if(POLICY CMP0116)
    cmake_policy(SET CMP0116 NEW)
  endif()
  add_custom_command(OUTPUT "${output}"
    COMMAND ${command} ${arg_OPTIONS}
    DEPENDS ${inputs} ${arg_DEPENDS} "${INSTALLER_BUILDER_EXECUTABLE}"
    ${depfile_args}
    COMMENT "Building the installer ${name}"
    VERBATIM)
  cmake_policy(POP)
  add_custom_target(${name} ALL DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES INSTALLER_FILE "${output}")
endfunction()
