# norta_embed(OUT_VAR NAMESPACE FUNC FILE): generates a C++ source that holds FILE's bytes and
# defines `std::string_view NAMESPACE::FUNC()`. The generated file is rebuilt when FILE changes.
function(norta_embed out_var ns func file)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/embedded/${func}.cpp")
  add_custom_command(
    OUTPUT "${gen}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${gen} -DNS=${ns} -DFUNC=${func}
            -P ${PROJECT_SOURCE_DIR}/cmake/NortaEmbedRun.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/NortaEmbedRun.cmake
    COMMENT "Embedding ${file}")
  set(${out_var} "${gen}" PARENT_SCOPE)
endfunction()
