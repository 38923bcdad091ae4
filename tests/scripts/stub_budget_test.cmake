# cmake/check_stub_budget.cmake fails a stub one byte over its budget, or far over it, and
# passes one of exactly its budget, for each architecture: a check that cannot fail would let a
# stub grow unseen.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P stub_budget_test.cmake
include(${SOURCE_DIR}/cmake/stub_budget.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
foreach(arch x86 x64)
  set(budget ${SETUP_STUB_BUDGET_${arch}})
  math(EXPR over "${budget} + 1")
  foreach(size ${budget} ${over} 200000)
    set(program ${WORK_DIR}/loader-${arch}-${size}.exe)
    string(REPEAT "x" ${size} bytes)
    file(WRITE ${program} "${bytes}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DARCH=${arch}
                            -P ${SOURCE_DIR}/cmake/check_stub_budget.cmake
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(size GREATER budget)
      if(result EQUAL 0 OR NOT out MATCHES "is ${size} bytes, [0-9]+ over its budget of ${budget}")
        string(APPEND failures "${arch}: a ${size}-byte stub (budget ${budget}) was not refused:\n${out}\n")
      endif()
    elseif(NOT result EQUAL 0 OR NOT out MATCHES "within its budget of ${budget} \\(0 left\\)")
      string(APPEND failures "${arch}: a stub of exactly its budget (${size}) was refused:\n${out}\n")
    endif()
    file(REMOVE ${program})
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "check_stub_budget.cmake refuses each stub over its budget and passes one within")
