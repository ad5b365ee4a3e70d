# The Win32 build's decoder under Wine with each build of its symbol loop,
# over the peer corpus's raw Deflate streams (run-decode), as wine_decode.
if(UNSPOOL_WIN32_DIR)
  add_test(NAME wine_decode
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-decode ${UNSPOOL_WIN32_DIR}
            ${UNSPOOL_CORPUS_DIR} ${CMAKE_CURRENT_BINARY_DIR}/wine_decode)
  set_tests_properties(wine_decode PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS e2e)
endif()
