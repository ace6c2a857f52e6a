# Config block and config text, included from driver/CMakeLists.txt.
#   driver_text    config block scan, config text parser and UTF-8 decoder
#                  (portable, no Windows headers)
#   driver_config  the config block reader over the stub's file and the run-time
#                  markers (Windows)
add_library(driver_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConfigBlockScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8.cpp)
target_include_directories(driver_text PUBLIC ${PROJECT_TOP})
target_link_libraries(driver_text PUBLIC base)

if(WIN32 AND TARGET fs)
  add_library(driver_config STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ConfigBlock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigMarkers.cpp)
  target_link_libraries(driver_config PUBLIC driver_text archive_win fs base)
endif()
