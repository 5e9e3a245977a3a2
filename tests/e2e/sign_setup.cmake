# Makes the signed setup that the end-to-end tests run, the way a vendor
# makes one: pack the probe installer and some data with vskarc.exe, stamp
# them onto Setup.exe, then sign the result with osslsigncode and a
# self-signed certificate from openssl, and check the signature. The signing
# tools are native programs, which a Windows test program under Wine cannot
# start, so this runs as a step of its own before the tests.
#
#   cmake -DEMULATOR=<wine> -DVSKARC=<vskarc.exe> -DSETUP=<Setup.exe>
#         -DPROBE=<probe_installer.exe> -DOUT_DIR=<dir> -P sign_setup.cmake
# leaves OUT_DIR/Signed Setup.exe.

foreach(variable EMULATOR VSKARC SETUP PROBE OUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "sign_setup.cmake needs -D${variable}=...")
  endif()
endforeach()

foreach(program openssl osslsigncode)
  find_program(${program}_PATH ${program})
  if(NOT ${program}_PATH)
    message(FATAL_ERROR "${program} is missing: run scripts/install-deps.sh")
  endif()
endforeach()

# Runs a command in OUT_DIR and stops with its output when it fails. The
# output goes through a file: the wineserver that a Wine program starts
# inherits a pipe and would hold it open for seconds after the program ends.
function(run_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${OUT_DIR}" RESULT_VARIABLE result
                  OUTPUT_FILE "${OUT_DIR}/step.log" ERROR_FILE "${OUT_DIR}/step.log")
  if(NOT result EQUAL 0)
    file(READ "${OUT_DIR}/step.log" out)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${result}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}/first/Installer" "${OUT_DIR}/second")
# Relative paths only: vskarc.exe runs under Wine, where "/" is no root.
file(COPY_FILE "${SETUP}" "${OUT_DIR}/launcher.exe")
file(COPY_FILE "${PROBE}" "${OUT_DIR}/first/Installer/Varnskell.exe")
string(REPEAT "setup data " 93 data)
file(WRITE "${OUT_DIR}/second/data.txt" "${data}")

run_step(${EMULATOR} "${VSKARC}" create first.vsk Installer/Varnskell.exe -C first)
run_step(${EMULATOR} "${VSKARC}" create second.vsk data.txt -C second)
run_step(${EMULATOR} "${VSKARC}" stamp launcher.exe first.vsk second.vsk -o stamped.exe)
run_step(${openssl_PATH} req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2
         -subj /CN=vsk-test)
run_step(${osslsigncode_PATH} sign -certs cert.pem -key key.pem -in stamped.exe
         -out "Signed Setup.exe")
run_step(${osslsigncode_PATH} verify -CAfile cert.pem -in "Signed Setup.exe")
