# Builds TARVEK.dll and tarvek-host.exe a second time from a copy of the sources in another folder,
# into another build folder, with the other generator (Ninja and Unix Makefiles order a link's
# objects each their own way), and requires the same bytes: nothing of the time, the paths or the
# generator of a build is in the images.
foreach(var SOURCE_DIR BINARY_DIR GENERATOR TOOLCHAIN BUILD_TYPE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check-reproducible.cmake needs -D${var}=...")
  endif()
endforeach()
set(work ${BINARY_DIR}/reproducible)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/elsewhere)
# The whole source tree but its history and the folder the builds live in (which holds this copy;
# the sources have no other folder of that name).
file(RELATIVE_PATH inside ${SOURCE_DIR} ${BINARY_DIR})
string(REGEX REPLACE "/.*" "" builds "${inside}")
file(COPY ${SOURCE_DIR}/ DESTINATION ${work}/elsewhere PATTERN .git EXCLUDE PATTERN "${builds}" EXCLUDE)
if(GENERATOR MATCHES "Ninja")
  set(other "Unix Makefiles")
else()
  set(other "Ninja")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${work}/elsewhere -B ${work}/build -G ${other}
          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBUILD_TESTING=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the second build failed:\n${out}")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${work}/build --target TARVEK tarvek-host
                        --parallel ${cores}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the second build failed:\n${out}")
endif()
set(sums "")
foreach(file TARVEK.dll tarvek-host.exe)
  file(SHA256 ${BINARY_DIR}/bin/${file} first)
  file(SHA256 ${work}/build/bin/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${file} differs between two builds of the same sources (${GENERATOR}, "
                        "then ${other}):\n"
                        "  ${BINARY_DIR}/bin/${file} ${first}\n  ${work}/build/bin/${file} ${second}")
  endif()
  string(APPEND sums " ${file} ${first}")
endforeach()
file(REMOVE_RECURSE ${work})
message(STATUS "TARVEK.dll and tarvek-host.exe are the same from a second build elsewhere, by "
               "${other}:${sums}")
