# UNSPOOLX.EXE started under DOS in a headless DOSBox; skipped (exit code 77)
# when the EXE is not built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME dos.message COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/dos_test.py -v)
set_tests_properties(dos.message PROPERTIES
  ENVIRONMENT "UNSPOOL_WIN32_DIR=${UNSPOOL_WIN32_DIR}" SKIP_RETURN_CODE 77 TIMEOUT 120)
