# The extraction's end-to-end tests (included by this folder's CMakeLists.txt):
# the snapshot package and the tests, which make their archives with the 7z writer.
add_executable(e2e_snapshot WIN32 ${CMAKE_CURRENT_LIST_DIR}/ExtractionSnapshot.cpp)
target_link_options(e2e_snapshot PRIVATE -municode -s)
target_link_libraries(e2e_snapshot PRIVATE base)

if(TARGET installer-stub AND TARGET archive_writer)
  add_unit_test(e2e_extraction_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExtractionTest.cpp
                LIBS e2e_bench archive_writer)
  # Files of 4 KiB in the slow payload: enough for several ticks.
  target_compile_definitions(e2e_extraction_tests PRIVATE
    "E2E_SNAPSHOT_PATH=\"$<TARGET_FILE:e2e_snapshot>\"" E2E_LARGE_FILES=2000)
  add_dependencies(e2e_extraction_tests installer-stub e2e_snapshot)
endif()
