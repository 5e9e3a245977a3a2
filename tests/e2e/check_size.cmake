# Fails when PROGRAM is larger than LIMIT bytes: the launcher stub and the
# installer are what every download of a setup carries. Run with
# -DPROGRAM=<program> -DLIMIT=<bytes>.
file(SIZE ${PROGRAM} size)
message(STATUS "${PROGRAM}: ${size} bytes (limit ${LIMIT})")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${PROGRAM} has ${size} bytes, more than ${LIMIT}")
endif()
