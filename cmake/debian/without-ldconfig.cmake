# Run by CPack after it built the package: CPack gives any package with a shared object under
# /usr/lib maintainer scripts that call ldconfig, but the plug-ins, filters and OBS module are
# modules that hosts open by path and the dynamic linker never looks up, so the package is
# rebuilt without those scripts.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    file(READ ${tree}/DEBIAN/${script} body LIMIT 4096)
    string(REGEX REPLACE "#[^\n]*\n|set -e\n|[ \t\n]" "" rest "${body}")
    string(REGEX REPLACE "if\\[\"\\$1\"=\"(configure|remove)\"\\];thenldconfigfi" "" rest "${rest}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "${script} does more than call ldconfig:\n${body}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
