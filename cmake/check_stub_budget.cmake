# Fails when a loader stub is larger than its budget (cmake/stub_budget.cmake).
#   cmake -DPROGRAM=loader.exe -DARCH=x86|x64 -P check_stub_budget.cmake
include(${CMAKE_CURRENT_LIST_DIR}/stub_budget.cmake)
set(budget ${SETUP_STUB_BUDGET_${ARCH}})
if(NOT budget MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "No budget for the ${ARCH} stub in stub_budget.cmake: '${budget}' is no "
          "number of bytes")
endif()
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM} was not built")
endif()
file(SIZE "${PROGRAM}" size)
math(EXPR left "${budget} - ${size}")
if(size GREATER budget)
  math(EXPR over "${size} - ${budget}")
  message(FATAL_ERROR "The ${ARCH} stub is ${size} bytes, ${over} over its budget of ${budget}"
          " (${PROGRAM}). Make it smaller, or raise the budget in cmake/stub_budget.cmake in the"
          " same commit, with the reason.")
endif()
message(STATUS "The ${ARCH} stub is ${size} bytes, within its budget of ${budget} (${left} left)")
