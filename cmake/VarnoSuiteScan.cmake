# Run after a test program is linked (cmake -P): lists its GoogleTest cases
# and writes one ctest test per test suite into CTEST_FILE.
#   -D TEST_EXECUTABLE=...  -D CTEST_FILE=...  -D WORKING_DIR=...  -D TEST_ENV=...
# (TEST_ENV: the tests' environment, NAME=VALUE entries separated by "|")
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} cannot list its tests (${status}):\n${listing}\n${errors}")
endif()

# A suite's line is "Suite." (a typed or parameterised one adds a comment), its
# cases follow indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
    set(names_${suite} "")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
    list(APPEND names_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "|" ";" environment "${TEST_ENV}")
# Suites whose cases each run long (SPLIT_SUITES, "|"-separated) get a test
# per case: they then spread over the cores and no suite nears the time-out.
string(REPLACE "|" ";" split "${SPLIT_SUITES}")
set(script "")
foreach(suite IN LISTS split)
  list(FIND suites "${suite}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} has no test suite ${suite} to run case by case")
  endif()
  list(REMOVE_ITEM suites "${suite}")
  foreach(case IN LISTS names_${suite})
    string(APPEND script
      "add_test([==[${suite}.${case}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
      "set_tests_properties([==[${suite}.${case}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " ENVIRONMENT [==[${environment}]==] COST 100)\n")
  endforeach()
endforeach()
foreach(suite IN LISTS suites)
  # ctest starts the suites with the most cases first when it has no times
  # of an earlier run yet (a fresh tree), so a long suite rarely starts last.
  string(APPEND script
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    " ENVIRONMENT [==[${environment}]==] COST ${cases_${suite}})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
