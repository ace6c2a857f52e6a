# cmake -DSTUB=FILE -DLIMIT=BYTES -P CheckFileSize.cmake: fails when FILE is larger.
file(SIZE "${STUB}" size)
message("${STUB}: ${size} bytes (at most ${LIMIT})")
if(size GREATER LIMIT)
  message(FATAL_ERROR "the stub is ${size} bytes, over ${LIMIT}")
endif()
