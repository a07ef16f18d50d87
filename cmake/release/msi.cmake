# Builds the Windows Installer package TARVEK-<version>-win32.msi from cmake/release/TARVEK.wxs with
# wixl, out of a folder of release files (signed ones when the release is signed), signs it when a
# certificate is given, and writes its SHA-256 beside it (<package>.msi.sha256), since it ships
# beside the ZIP rather than inside it.
#
# Run by cpack after the ZIP (CPACK_POST_BUILD_SCRIPTS: the files are the ZIP's, the package lands
# beside the ZIP), or on its own, which the installer test does to make an older package:
#   cmake -DFILES=DIR -DVERSION=X.Y.Z -DOUTPUT=FILE.msi -DSOURCE=TARVEK.wxs -DWIXL=... \
#         -DMSIBUILD=... [-DCERTIFICATE=... -DPASSWORD_FILE=...] -P cmake/release/msi.cmake
if(DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY)
  set(FILES ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
  set(VERSION ${CPACK_PACKAGE_VERSION})
  set(OUTPUT ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
  set(SOURCE ${CPACK_TARVEK_WXS})
  set(WIXL ${CPACK_TARVEK_WIXL})
  set(MSIBUILD ${CPACK_TARVEK_MSIBUILD})
  set(CERTIFICATE ${CPACK_TARVEK_SIGNING_CERTIFICATE})
  set(PASSWORD_FILE ${CPACK_TARVEK_SIGNING_PASSWORD_FILE})
endif()
foreach(var FILES VERSION OUTPUT SOURCE WIXL MSIBUILD)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "msi.cmake needs ${var}")
  endif()
endforeach()
if(NOT EXISTS "${WIXL}" OR NOT EXISTS "${MSIBUILD}")
  message(FATAL_ERROR "the MSI needs wixl and msibuild (Debian's wixl and msitools; ./tarvek setup)")
endif()

# The product code names one version of the product: made from the version, so that a build of
# the same version gives the same code.
string(UUID product NAMESPACE 6F1C2B1E-3C47-4B8E-9A1D-7A5E2C0D4B11 NAME "TARVEK ${VERSION}"
       TYPE SHA1 UPPER)
get_filename_component(name ${OUTPUT} NAME)
file(REMOVE ${OUTPUT} ${OUTPUT}.sha256)
# wixl takes the files' paths as relative ones, from the folder it runs in.
execute_process(COMMAND ${WIXL} -a x86 -D Version=${VERSION} -D ProductCode=${product}
                        -o ${OUTPUT} ${SOURCE}
                WORKING_DIRECTORY ${FILES} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "wixl could not build ${name}:\n${out}")
endif()
# wixl leaves the File table's version empty; Windows Installer compares it with the version of an
# installed TARVEK.dll (repair, upgrade), and a versioned file takes no hash.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" three "${VERSION}")
execute_process(COMMAND ${MSIBUILD} ${OUTPUT}
                  -q "UPDATE `File` SET `Version` = '${three}.0', `Language` = '1033' WHERE `File` = 'TARVEK.dll'"
                  -q "DELETE FROM `MsiFileHash` WHERE `File_` = 'TARVEK.dll'"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msibuild could not set TARVEK.dll's version in ${name}:\n${out}")
endif()
if(NOT "${CERTIFICATE}" STREQUAL "")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DFILES=${OUTPUT}" "-DCERTIFICATE=${CERTIFICATE}"
                          "-DPASSWORD_FILE=${PASSWORD_FILE}" -P ${CMAKE_CURRENT_LIST_DIR}/sign.cmake
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "signing ${name} failed")
  endif()
endif()
file(SHA256 ${OUTPUT} sum)
file(WRITE ${OUTPUT}.sha256 "${sum}  ${name}\n")
message(STATUS "${name} built: SHA-256 ${sum}")
