# The fault table's tests (docs/reliability.md): the stub end to end under bad
# conditions. Included from this folder's CMakeLists.txt.
if(NOT TARGET installer-stub OR NOT TARGET archive_writer)
  return()
endif()

# Helper packages: a tiny one that only marks its start, and one that leaves a
# grandchild holding a file in the temporary folder.
add_executable(e2e_fault_mark WIN32 ${CMAKE_CURRENT_LIST_DIR}/FaultMark.cpp)
target_compile_options(e2e_fault_mark PRIVATE -Os -fno-exceptions -fno-asynchronous-unwind-tables
                       -fno-stack-protector)
target_link_options(e2e_fault_mark PRIVATE -nostdlib -Wl,-e,FaultMarkEntry -s)
target_link_libraries(e2e_fault_mark PRIVATE kernel32)

add_executable(e2e_fault_holder WIN32 ${CMAKE_CURRENT_LIST_DIR}/FaultHolder.cpp)
target_link_options(e2e_fault_holder PRIVATE -municode -s)
target_link_libraries(e2e_fault_holder PRIVATE shell32)

add_library(e2e_fault_kit STATIC ${CMAKE_CURRENT_LIST_DIR}/FaultKit.cpp)
target_link_libraries(e2e_fault_kit PUBLIC e2e_bench archive_writer)
target_compile_definitions(e2e_fault_kit PRIVATE
  "FAULT_MARK_PATH=\"$<TARGET_FILE:e2e_fault_mark>\""
  "FAULT_HOLDER_PATH=\"$<TARGET_FILE:e2e_fault_holder>\"")
add_dependencies(e2e_fault_kit e2e_fault_mark e2e_fault_holder installer-stub)

# Runs of many installers: the time limit is per test, and these take minutes.
add_executable(e2e_fault_tests
  ${CMAKE_CURRENT_LIST_DIR}/FaultDamageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FaultScaleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FaultConcurrencyTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FaultHeldFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FaultTinyChunksTest.cpp)
target_link_libraries(e2e_fault_tests PRIVATE e2e_fault_kit GTest::gtest_main)
# The header bombs of the fuzz corpus, read through Wine's Z: drive.
target_compile_definitions(e2e_fault_tests PRIVATE "HEADER_BOMB_FOLDER=L\"Z:${PROJECT_TOP}/fuzz/corpus/archive\"")
# They run one at a time: each starts many installers and measures what it sees
# in TMP and on screen, which other runs in parallel only disturb.
gtest_discover_tests(e2e_fault_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 1200 RUN_SERIAL TRUE)

# The disk-full row needs a small tmpfs and therefore root: a script mounts it
# and runs this executable; ctest counts the script's exit code 77 as skipped.
add_executable(e2e_fault_disk_tests ${CMAKE_CURRENT_LIST_DIR}/FaultDiskFullTest.cpp)
target_link_libraries(e2e_fault_disk_tests PRIVATE e2e_fault_kit GTest::gtest_main)
add_test(NAME FaultDiskFull
         COMMAND bash ${PROJECT_TOP}/scripts/fault-disk-full.sh $<TARGET_FILE:e2e_fault_disk_tests>)
set_tests_properties(FaultDiskFull PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
