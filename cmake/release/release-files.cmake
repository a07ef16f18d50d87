# Run by `cmake --install` and cpack once the release files are in their folder: Authenticode-signs
# TARVEK.dll and tarvek-host.exe when TARVEK_SIGNING_CERTIFICATE is set, then writes SHA256SUMS
# over every file of the folder, so that each file a user unpacks can be checked.
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(NOT TARVEK_SIGNING_CERTIFICATE STREQUAL "")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DFILES=${folder}/TARVEK.dll;${folder}/tarvek-host.exe"
                          "-DCERTIFICATE=${TARVEK_SIGNING_CERTIFICATE}"
                          "-DPASSWORD_FILE=${TARVEK_SIGNING_PASSWORD_FILE}"
                          -P ${CMAKE_CURRENT_LIST_DIR}/sign.cmake RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "signing the release binaries failed")
  endif()
endif()
file(GLOB files RELATIVE ${folder} ${folder}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${folder}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")
