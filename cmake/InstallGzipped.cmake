include_guard(GLOBAL)

# install_gzipped(FILE DESTINATION): builds FILE.gz and installs it into DESTINATION, for the
# man pages and changelogs that Debian wants compressed. gzip -n leaves the file name and time
# out of the header, so the same file always compresses to the same bytes.
function(install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
                     COMMAND gzip -9nf ${copy}
                     DEPENDS ${file}
                     VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
