# Read by ctest after the encoder tests are listed. Every row of a
# parameterized encoder test ("Prefix/Suite.Test/Row") after its first gets
# the label extra_row, which the sanitizer pass of ./test leaves out.
set(first_rows "")
foreach(name IN LISTS encoder_tests_TESTS)
  if(name MATCHES "^([^.]*\\.[^/]*)/")
    if(CMAKE_MATCH_1 IN_LIST first_rows)
      set_tests_properties("${name}" PROPERTIES LABELS extra_row)
    else()
      list(APPEND first_rows "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
