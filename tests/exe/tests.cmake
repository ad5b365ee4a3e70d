# The EXE's bytes and resources, read from the Windows flavour's UNSPOOLX.EXE
# by Python tests of our own; skipped (exit code 77) when it is not built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(test image resources)
  add_test(NAME exe.${test}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/${test}_test.py -v)
  set_tests_properties(exe.${test} PROPERTIES
    ENVIRONMENT "UNSPOOL_WIN32_DIR=${UNSPOOL_WIN32_DIR}" SKIP_RETURN_CODE 77 TIMEOUT 60)
endforeach()
