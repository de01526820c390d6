# Renders a manual page as plain UTF-8 text: cmake -DGROFF=... -DPAGE=...
# -DTEXT=... -P render_manual.cmake
execute_process(
  COMMAND ${GROFF} -k -man -Tutf8 -P-c -P-b -P-o -P-u ${PAGE}
  OUTPUT_FILE ${TEXT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
set(FROM ${TEXT})
set(TO ${TEXT})
include(${CMAKE_CURRENT_LIST_DIR}/crlf.cmake)
