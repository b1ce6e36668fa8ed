# Run by cpack before it installs anything into the package (CPACK_INSTALL_COMMANDS): it brings
# the build tree up to date, so that a package is made only from a complete build and never from
# binaries that a failed or older build left behind, and it makes sure the tools that record the
# package's library dependencies are there.
foreach(tool dpkg-shlibdeps file)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "Packaging needs ${tool} (Debian packages dpkg-dev and file) to record "
                        "the libraries the programs need: run tools/setup first.")
  endif()
endforeach()
execute_process(COMMAND "@CMAKE_COMMAND@" --build "@CMAKE_BINARY_DIR@" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The build of @CMAKE_BINARY_DIR@ failed: no package is made from it.")
endif()
