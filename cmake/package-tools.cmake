# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
# The Debian package's dependencies are worked out with file and
# dpkg-shlibdeps; without them cpack fails with nothing but "Problem
# compressing the directory", so a missing one is named here first.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool_and_package "file:file" "dpkg-shlibdeps:dpkg-dev")
    string(REPLACE ":" ";" parts ${tool_and_package})
    list(GET parts 0 tool)
    list(GET parts 1 package)
    # Where the operator's PATH finds it, as the shell would.
    find_program(BRINDLE_PACKAGE_TOOL_${tool} ${tool} NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
    if(NOT BRINDLE_PACKAGE_TOOL_${tool})
      message(FATAL_ERROR "${tool} not found: cpack needs it for the Debian package's dependencies "
                          "(Debian package ${package}); "
                          "run bash scripts/install-deps.sh first")
    endif()
  endforeach()
endif()
