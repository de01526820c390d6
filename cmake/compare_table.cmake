# Makes the Shift_JIS table again and fails when it differs from the one kept
# with the sources: cmake -DGENERATOR=... -DTABLE=... -DSCRATCH=... -P ...
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH} ${TABLE}
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${TABLE} is not what ${GENERATOR} makes now")
endif()
