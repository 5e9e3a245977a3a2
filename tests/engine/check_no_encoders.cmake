# Fails when the engine library defines an encoder: encoders belong to
# vsk::writer, so that the launcher, which links only the engine, cannot
# carry them. Run with -DNM=<nm> -DLIBRARY=<libvsk_engine.a>.
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
if(NOT symbols MATCHES "vsk::DecodeLH5")
  message(FATAL_ERROR "no decoder found in ${LIBRARY}: is this the engine?")
endif()
string(REGEX MATCHALL "vsk::Encode(LH5|LZH1|RLE)[^\n]*" encoders "${symbols}")
if(encoders)
  message(FATAL_ERROR "the engine defines encoders: ${encoders}")
endif()
