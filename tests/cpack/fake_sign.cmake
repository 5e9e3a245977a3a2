# A signing tool for the cpack tests: copies IN to OUT, marks an installer
# program as signed (a trailer the test looks for in the packed copy) and
# logs each call with the file's name and size.
#   cmake -DLOG=<log> -DIN=<file> -DOUT=<signed> -P fake_sign.cmake
file(SIZE "${IN}" size)
get_filename_component(name "${IN}" NAME)
file(APPEND "${LOG}" "${name} ${size}\n")
file(COPY_FILE "${IN}" "${OUT}")
if(name STREQUAL "Varnskell.exe")
  file(APPEND "${OUT}" "SIGNED-BY-TEST")
endif()
