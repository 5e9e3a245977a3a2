# Fails unless every library PROGRAM imports statically is one of the
# KnownDLLs it needs, which the loader takes from System32 whatever lies
# beside the program. Anything else (shell32 included, whose own imports are
# not all known) is loaded at run time after the search is restricted.
# Run with -DOBJDUMP=<objdump> -DPROGRAM=<Setup.exe>; -DMORE_KNOWN=a.dll,b.dll
# lets a program that needs them import further KnownDLLs.
cmake_policy(SET CMP0057 NEW)  # IN_LIST
string(REPLACE "," ";" more_known "${MORE_KNOWN}")
set(known kernel32.dll user32.dll msvcrt.dll ${more_known})
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
if(NOT lines)
  message(FATAL_ERROR "no import found in ${PROGRAM}")
endif()
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST known)
    message(FATAL_ERROR "${PROGRAM} imports ${name}, which is no KnownDLL")
  endif()
  message(STATUS "imports ${name}")
endforeach()
