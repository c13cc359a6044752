# The typed text tree: generated from the English text table (the tables themselves are compiled
# in through i18n/strings.qrc).
set(TROVIX_TEXT_TREE ${CMAKE_CURRENT_BINARY_DIR}/generated/i18n/text_tree.h)
add_custom_command(
  OUTPUT ${TROVIX_TEXT_TREE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/i18n/strings_en.json
          -DOUTPUT=${TROVIX_TEXT_TREE} -P ${CMAKE_CURRENT_SOURCE_DIR}/i18n/generate_text_tree.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/i18n/strings_en.json ${CMAKE_CURRENT_SOURCE_DIR}/i18n/generate_text_tree.cmake
  COMMENT "Generating the typed text tree"
  VERBATIM)
target_sources(trovix_core PRIVATE ${TROVIX_TEXT_TREE})
