# The release package, TARVEK-<version>-win32.zip: the DLL, the harness that checks it where it is
# installed, the user reference with Windows line ends, and SHA256SUMS over all of them; beside it
# TARVEK-<version>-win32.msi of the same files, with its own .sha256. With a
# PKCS#12 certificate (TARVEK_SIGNING_CERTIFICATE, and the file holding its password in
# TARVEK_SIGNING_PASSWORD_FILE; either as a cache variable or in the environment at configure
# time) the binaries are Authenticode-signed first; without one they are not signed.
set(TARVEK_SIGNING_CERTIFICATE "$ENV{TARVEK_SIGNING_CERTIFICATE}" CACHE FILEPATH
    "PKCS#12 certificate that signs the release binaries (empty: unsigned)")
set(TARVEK_SIGNING_PASSWORD_FILE "$ENV{TARVEK_SIGNING_PASSWORD_FILE}" CACHE FILEPATH
    "File holding the password of TARVEK_SIGNING_CERTIFICATE")
configure_file(docs/TARVEK-reference.txt ${CMAKE_BINARY_DIR}/TARVEK-reference.txt @ONLY NEWLINE_STYLE CRLF)
install(TARGETS TARVEK tarvek-host RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/TARVEK-reference.txt DESTINATION .)
# Signing (when a certificate is set) and SHA256SUMS, once the files are in place.
install(CODE "set(TARVEK_SIGNING_CERTIFICATE [[${TARVEK_SIGNING_CERTIFICATE}]])
              set(TARVEK_SIGNING_PASSWORD_FILE [[${TARVEK_SIGNING_PASSWORD_FILE}]])")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/release-files.cmake)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TARVEK)
set(CPACK_PACKAGE_VENDOR "TARVEK developers")
set(CPACK_PACKAGE_FILE_NAME TARVEK-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Beside the ZIP, the Windows Installer package of the same files, for software distribution.
find_program(TARVEK_WIXL wixl)
find_program(TARVEK_MSIBUILD msibuild)
if(TARVEK_WIXL AND TARVEK_MSIBUILD)
  set(CPACK_TARVEK_WXS ${PROJECT_SOURCE_DIR}/cmake/release/TARVEK.wxs)
  set(CPACK_TARVEK_WIXL ${TARVEK_WIXL})
  set(CPACK_TARVEK_MSIBUILD ${TARVEK_MSIBUILD})
  set(CPACK_TARVEK_SIGNING_CERTIFICATE "${TARVEK_SIGNING_CERTIFICATE}")
  set(CPACK_TARVEK_SIGNING_PASSWORD_FILE "${TARVEK_SIGNING_PASSWORD_FILE}")
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
else()
  message(WARNING "wixl or msibuild not found: cpack makes no MSI (apt-get install wixl msitools)")
endif()
include(CPack)
