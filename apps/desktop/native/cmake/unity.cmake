# Unity builds: a target's .cpp files are compiled a few at a time as one translation unit, so the
# templates they all use (JSON, Asio, GoogleTest, the standard library) are instantiated and
# compiled once per unit instead of once per file. Under the sanitizers at -O0 that shared code is
# most of each file's compile time.
#
# Files of one layer share a namespace and often file-local names (kLogTarget, small helpers in
# anonymous namespaces, test fixtures), which would clash inside one unit. clang-format never
# indents namespace contents, so every namespace-scope declaration of a file starts in column 0:
# a file joins a unit only if none of the names it declares there is declared by a file already
# in it. Type and namespace aliases and using-declarations may repeat when they say the same thing.
# A file without a `namespace NAME {` line (the libraries' separate-compilation units, generated
# files, program entry points), a file with a namespace-scope `using namespace` (other than for
# literals), and a file marked SKIP_UNITY_BUILD_INCLUSION are compiled on their own.

# At most this many files per unit: bigger units save more but need more memory per compiler
# process and leave fewer units to spread over the cores.
set(KESTROVALE_UNITY_FILES 8)

# Sets, in the caller, `<prefix>_names` (declared names), `<prefix>_aliases` (alias names) and
# `<prefix>_alias_lines` (one token per alias, name plus what it stands for); `<prefix>_alone` is
# TRUE when the file must stay out of every unit.
function(kestrovale_unity_scan path prefix)
  set(names "")
  set(aliases "")
  set(alias_lines "")
  set(alone TRUE)
  file(STRINGS ${path} lines REGEX "^[A-Za-z_#[]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\\[\\[[a-z_:]+\\]\\] *" "" line "${line}")
    if(line MATCHES "^namespace [A-Za-z_:]+ {")
      set(alone FALSE)
    elseif(line MATCHES "^using namespace ([A-Za-z_:]+)")
      if(NOT CMAKE_MATCH_1 MATCHES "_literals$")
        set(${prefix}_alone TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(line MATCHES "^(using|namespace) ([A-Za-z_][A-Za-z0-9_]*) = ")
      string(MAKE_C_IDENTIFIER "${line}" token)
      list(APPEND aliases ${CMAKE_MATCH_2})
      list(APPEND alias_lines "${CMAKE_MATCH_2}:${token}")
    elseif(line MATCHES "^using [A-Za-z_:]*::([A-Za-z_][A-Za-z0-9_]*);?$")
      string(MAKE_C_IDENTIFIER "${line}" token)
      list(APPEND aliases ${CMAKE_MATCH_1})
      list(APPEND alias_lines "${CMAKE_MATCH_1}:${token}")
    elseif(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)")
      list(APPEND names "${CMAKE_MATCH_2}_${CMAKE_MATCH_3}")
    elseif(line MATCHES "^INSTANTIATE_TEST_SUITE_P\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)")
      list(APPEND names "${CMAKE_MATCH_1}_${CMAKE_MATCH_2}")
    elseif(line MATCHES "^MATCHER[A-Z0-9_]*\\(([A-Za-z0-9_]+)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^#define ([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(template <.*> )?(struct|class|union|enum class|enum) ([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_3})
    elseif(line MATCHES "^[A-Za-z_][^(=]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
      # A function (its overloads count as one name).
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[A-Za-z_][^(=]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *(=|{|\\[|;|$)")
      # A constant or variable.
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${prefix}_names ${names} PARENT_SCOPE)
  set(${prefix}_aliases ${aliases} PARENT_SCOPE)
  set(${prefix}_alias_lines ${alias_lines} PARENT_SCOPE)
  set(${prefix}_alone ${alone} PARENT_SCOPE)
endfunction()

# Puts the .cpp files of `target` into unity groups; does nothing unless KESTROVALE_UNITY is on.
function(kestrovale_unity target)
  if(NOT KESTROVALE_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(group_count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    set(path ${source})
    if(NOT IS_ABSOLUTE ${path})
      set(path ${source_dir}/${source})
    endif()
    if(NOT EXISTS ${path})
      continue()
    endif()
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    kestrovale_unity_scan(${path} file)
    if(skip OR file_alone)
      set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()

    # The first group with room where none of this file's names is taken, else a new one.
    set(chosen "")
    if(group_count GREATER 0)
      math(EXPR last "${group_count} - 1")
      foreach(i RANGE ${last})
        list(LENGTH group_${i}_files size)
        if(NOT size LESS KESTROVALE_UNITY_FILES)
          continue()
        endif()
        set(clash FALSE)
        foreach(name IN LISTS file_names)
          if(name IN_LIST group_${i}_names OR name IN_LIST group_${i}_aliases)
            set(clash TRUE)
            break()
          endif()
        endforeach()
        foreach(alias_line IN LISTS file_alias_lines)
          string(REGEX REPLACE ":.*" "" name "${alias_line}")
          if(name IN_LIST group_${i}_names)
            set(clash TRUE)
          elseif(name IN_LIST group_${i}_aliases AND NOT alias_line IN_LIST group_${i}_alias_lines)
            set(clash TRUE)
          endif()
        endforeach()
        if(NOT clash)
          set(chosen ${i})
          break()
        endif()
      endforeach()
    endif()
    if(chosen STREQUAL "")
      set(chosen ${group_count})
      math(EXPR group_count "${group_count} + 1")
    endif()
    list(APPEND group_${chosen}_files ${path})
    list(APPEND group_${chosen}_names ${file_names})
    list(APPEND group_${chosen}_aliases ${file_aliases})
    list(APPEND group_${chosen}_alias_lines ${file_alias_lines})
    set_source_files_properties(${path} PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes every file but the first of a unit for a header and then warns about the anonymous
  # namespace types that coroutine frames and lambdas in those files carry.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
