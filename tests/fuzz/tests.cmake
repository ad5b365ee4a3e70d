# Bounded fuzz runs for ctest: each libFuzzer target of tests/fuzz/ runs for
# a minute from its seeds, out of the fuzz build folder; skipped (with the
# reason) when that folder holds no such target.
file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(source ${FUZZ_TARGET_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  add_test(NAME fuzz.${target}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run-all "${UNSPOOL_FUZZ_DIR}" 60 ${target})
  # The cost puts these first: each takes its minute whatever the machine,
  # and the quick tests fill the other slots meanwhile.
  set_tests_properties(fuzz.${target} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 COST 60)
endforeach()
