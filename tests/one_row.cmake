# Read by ctest after the encoder tests are listed. Every row of a
# parameterized encoder test ("Prefix/Suite.Test/Row") after its first gets
# the label extra_row, which the sanitizer pass of ./test leaves out.
# (ctest reads this without the project's policies: no if(IN_LIST).)
set(first_rows "")
foreach(name IN LISTS encoder_tests_TESTS)
  if(name MATCHES "^([^.]*\\.[^/]*)/")
    list(FIND first_rows "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      list(APPEND first_rows "${CMAKE_MATCH_1}")
    else()
      set_tests_properties("${name}" PROPERTIES LABELS extra_row)
    endif()
  endif()
endforeach()
