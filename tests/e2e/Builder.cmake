# The installer builder end to end: installers made by the builder (round trip)
# and a signed one, run under Wine through the bench. Included from this folder's
# CMakeLists.txt.
if(NOT TARGET installer-stub OR NOT TARGET installer_builder_lib)
  return()
endif()

# The package: lists the tree it finds after extraction.
add_executable(e2e_builder_package WIN32 BuilderPackage.cpp)
target_link_options(e2e_builder_package PRIVATE -municode)

add_unit_test(e2e_builder_tests SOURCES BuilderRoundTripTest.cpp LIBS e2e_bench installer_builder_lib)
target_compile_definitions(e2e_builder_tests PRIVATE
  "BUILDER_PACKAGE_PATH=\"$<TARGET_FILE:e2e_builder_package>\"")
add_dependencies(e2e_builder_tests e2e_builder_package installer-stub)

# Signing happens on the Linux side (osslsigncode), so a fixture builds and signs
# the installers before the Windows test runs them; the branded one is signed by
# the Linux builder of the sibling native tree (scripts/build.sh builds both).
set(SIGNED_DIR ${CMAKE_CURRENT_BINARY_DIR}/signed)
add_test(NAME SignedInstallerPrepare
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/SignedInstallerPrepare.sh ${PROJECT_TOP}/scripts/wine-run.sh
                 $<TARGET_FILE:installer-builder> $<TARGET_FILE:installer-stub>
                 $<TARGET_FILE:e2e_builder_package> ${SIGNED_DIR}
                 ${CMAKE_BINARY_DIR}/../native/tools/installer-builder)
set_tests_properties(SignedInstallerPrepare PROPERTIES FIXTURES_SETUP builder_signed TIMEOUT 300)

add_executable(e2e_signed_tests SignedInstallerTest.cpp)
target_link_libraries(e2e_signed_tests PRIVATE e2e_bench version GTest::gtest_main)
target_compile_definitions(e2e_signed_tests PRIVATE "SIGNED_DIR=\"${SIGNED_DIR}\""
  "BUILDER_PACKAGE_PATH=\"$<TARGET_FILE:e2e_builder_package>\"")
add_dependencies(e2e_signed_tests e2e_builder_package installer-stub installer-builder)
gtest_discover_tests(e2e_signed_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED builder_signed)
