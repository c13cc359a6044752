# Writes the typed text tree (a C++ header) from the English text table.
#   cmake -DINPUT=strings_en.json -DOUTPUT=text_tree.h -P generate_text_tree.cmake
# Every group of the table becomes a small class with one accessor per text (an operation with
# named parameters for a parameterised text) and one per sub-group. The header only changes when
# the keys or their parameters change, not when a text is reworded.

cmake_minimum_required(VERSION 3.25)

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "generate_text_tree.cmake needs INPUT and OUTPUT")
endif()

file(READ "${INPUT}" table)

# C++ keywords and alternative tokens that a key name may be; the accessor gets a trailing "_".
set(cxx_keywords
  alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
  char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
  co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
  extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
  nullptr operator or or_eq private protected public register reinterpret_cast requires return
  short signed sizeof static static_assert static_cast struct switch template this thread_local
  throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
  xor xor_eq)

function(tt_accessor name out)
  if(name IN_LIST cxx_keywords)
    set(${out} "${name}_" PARENT_SCOPE)
  else()
    set(${out} "${name}" PARENT_SCOPE)
  endif()
endfunction()

function(tt_type_name path out)
  string(REPLACE "." ";" parts "${path}")
  set(type "Translations")
  foreach(p IN LISTS parts)
    string(SUBSTRING "${p}" 0 1 first)
    string(SUBSTRING "${p}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND type "${first}${rest}")
  endforeach()
  set(${out} "${type}En" PARENT_SCOPE)
endfunction()

function(tt_parameters text out)
  string(REGEX MATCHALL "{[A-Za-z][A-Za-z0-9]*}" found "${text}")
  set(names)
  foreach(f IN LISTS found)
    string(REGEX REPLACE "^{(.*)}$" "\\1" f "${f}")
    list(APPEND names "${f}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# One text accessor. `params` is the list of parameter names; `plural` marks the count "n".
function(tt_text_accessor path name params plural out)
  tt_accessor("${name}" accessor)
  list(LENGTH params param_count)
  if(param_count EQUAL 0)
    set(${out} "    QString ${accessor}() const { return m_root->text(u\"${path}\"); }\n" PARENT_SCOPE)
    return()
  endif()
  set(args)
  set(values)
  foreach(p IN LISTS params)
    if(plural AND p STREQUAL "n")
      list(APPEND args "qint64 n")
    else()
      list(APPEND args "const QVariant &${p}")
    endif()
    list(APPEND values "{QStringLiteral(\"${p}\"), ${p}}")
  endforeach()
  list(JOIN args ", " args)
  list(JOIN values ", " values)
  set(${out} "    QString ${accessor}(${args}) const\n    {\n        return m_root->text(u\"${path}\", {${values}});\n    }\n" PARENT_SCOPE)
endfunction()

# Emits the class of one group (after those of its sub-groups) into the global property.
function(tt_group json path)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  set(members)
  foreach(i RANGE ${last})
    string(JSON raw MEMBER "${json}" ${i})
    string(JSON type TYPE "${json}" "${raw}")
    set(name "${raw}")
    set(plural FALSE)
    if(name MATCHES "^(.*)\\(plural\\)$")
      set(name "${CMAKE_MATCH_1}")
      set(plural TRUE)
    endif()
    if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9]*$")
      message(FATAL_ERROR "${INPUT}: \"${raw}\" in \"${path}\" is not a key name")
    endif()
    if(path)
      set(key "${path}.${name}")
    else()
      set(key "${name}")
    endif()

    if(plural)
      if(NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${INPUT}: plural text \"${key}\" must be an object of forms")
      endif()
      set(params n)
      string(JSON forms LENGTH "${json}" "${raw}")
      math(EXPR flast "${forms} - 1")
      foreach(f RANGE ${flast})
        string(JSON form MEMBER "${json}" "${raw}" ${f})
        string(JSON text GET "${json}" "${raw}" "${form}")
        tt_parameters("${text}" found)
        list(APPEND params ${found})
      endforeach()
      list(REMOVE_DUPLICATES params)
      tt_text_accessor("${key}" "${name}" "${params}" TRUE code)
      string(APPEND members "${code}")
      set_property(GLOBAL APPEND PROPERTY TT_KEYS "${key}")
    elseif(type STREQUAL "OBJECT")
      string(JSON sub GET "${json}" "${raw}")
      tt_group("${sub}" "${key}")
      tt_type_name("${key}" subtype)
      tt_accessor("${name}" accessor)
      string(APPEND members "    ${subtype} ${accessor}() const { return ${subtype}(*m_root); }\n")
    elseif(type STREQUAL "STRING")
      string(JSON text GET "${json}" "${raw}")
      tt_parameters("${text}" params)
      list(REMOVE_DUPLICATES params)
      tt_text_accessor("${key}" "${name}" "${params}" FALSE code)
      string(APPEND members "${code}")
      set_property(GLOBAL APPEND PROPERTY TT_KEYS "${key}")
    else()
      message(FATAL_ERROR "${INPUT}: \"${key}\" must be a text or a group")
    endif()
  endforeach()

  if(path)
    tt_type_name("${path}" class)
  else()
    set(class "TextTree")
  endif()
  set(code "class ${class}\n{\npublic:\n    explicit ${class}(const Translations &root)\n        : m_root(&root)\n    {}\n\n")
  string(APPEND code "${members}\nprivate:\n    const Translations *m_root;\n};\n\n")
  set_property(GLOBAL APPEND_STRING PROPERTY TT_CLASSES "${code}")
endfunction()

set_property(GLOBAL PROPERTY TT_CLASSES "")
set_property(GLOBAL PROPERTY TT_KEYS "")
tt_group("${table}" "")
get_property(classes GLOBAL PROPERTY TT_CLASSES)
get_property(keys GLOBAL PROPERTY TT_KEYS)
list(LENGTH keys key_count)
set(key_lines)
foreach(k IN LISTS keys)
  string(APPEND key_lines "    u\"${k}\",\n")
endforeach()

set(header "// Generated from the English text table by i18n/generate_text_tree.cmake. Do not edit.
#pragma once

#include \"i18n/strings.h\"

#include <QString>
#include <QVariant>

#include <array>
#include <string_view>

// The texts of one language as a tree of groups that mirrors the key paths:
// i18n::texts().screens().measurementSeriesScreen().selectAll(). Names that are C++ keywords end
// in \"_\" (common().export_(), widgets().imagePickField().or_()).
${classes}namespace i18n {
// The typed texts of the current interface language.
inline TextTree texts()
{
    return TextTree(LocaleSettings::instance().translations());
}
// The typed texts of a given language (English while that language is not loaded).
inline TextTree texts(AppLocale locale)
{
    return TextTree(LocaleSettings::instance().translationsOf(locale));
}
// Every key path that the tree reaches.
inline constexpr std::array<std::u16string_view, ${key_count}> textTreeKeyPaths = {
${key_lines}};
} // namespace i18n
")

file(WRITE "${OUTPUT}.tmp" "${header}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
