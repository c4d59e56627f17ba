# Embeds text files (page scripts the host injects) as generated C++ headers:
# foo_bar.js becomes <prefix>/foo_bar_js.hpp with kestrine::<prefix>::foo_bar_js.
function(embed_text_files out_var prefix)
  set(headers)
  foreach(file ${ARGN})
    get_filename_component(stem ${file} NAME_WE)
    get_filename_component(ext ${file} EXT)
    string(REPLACE "." "" ext ${ext})
    string(MAKE_C_IDENTIFIER "${stem}_${ext}" symbol)
    set(header ${CMAKE_BINARY_DIR}/generated/include/${prefix}/${symbol}.hpp)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${header} -DNAMESPACE=${prefix} -DSYMBOL=${symbol}
              -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  set(${out_var} ${headers} PARENT_SCOPE)
endfunction()
