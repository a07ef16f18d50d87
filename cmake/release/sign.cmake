# Authenticode signing of release binaries with osslsigncode, run as a script:
#   cmake -DFILES="a.dll;b.exe" -DCERTIFICATE=cert.p12 -DPASSWORD_FILE=pass.txt -P sign.cmake
# The certificate is a PKCS#12 file; its password is read from PASSWORD_FILE by the tools
# themselves, so it appears on no command line and in no log. Each file is signed (SHA-256), the
# signature verified against the certificate's own chain, and the file replaced by its signed form.
foreach(var FILES CERTIFICATE PASSWORD_FILE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "sign.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(file ${CERTIFICATE} ${PASSWORD_FILE})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "signing: ${file} does not exist")
  endif()
endforeach()
find_program(OSSLSIGNCODE osslsigncode)
find_program(OPENSSL openssl)
if(NOT OSSLSIGNCODE OR NOT OPENSSL)
  message(FATAL_ERROR "signing needs osslsigncode and openssl (apt-get install osslsigncode openssl)")
endif()

string(RANDOM LENGTH 12 tag)
set(chain ${CMAKE_CURRENT_BINARY_DIR}/signing-chain-${tag}.pem)
execute_process(COMMAND ${OPENSSL} pkcs12 -in ${CERTIFICATE} -passin file:${PASSWORD_FILE} -nokeys -out ${chain}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  file(REMOVE ${chain})
  message(FATAL_ERROR "signing: cannot read the certificates of ${CERTIFICATE}:\n${out}")
endif()
foreach(file ${FILES})
  set(signed ${file}.signed)
  file(REMOVE ${signed})
  execute_process(COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${CERTIFICATE} -readpass ${PASSWORD_FILE} -h sha256
                          -n TARVEK -in ${file} -out ${signed}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    file(REMOVE ${chain} ${signed})
    message(FATAL_ERROR "signing ${file} failed:\n${out}")
  endif()
  execute_process(COMMAND ${OSSLSIGNCODE} verify -CAfile ${chain} -in ${signed}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    file(REMOVE ${chain} ${signed})
    message(FATAL_ERROR "the signature of ${file} does not verify:\n${out}")
  endif()
  file(RENAME ${signed} ${file})
  message(STATUS "signed and verified ${file}")
endforeach()
file(REMOVE ${chain})
