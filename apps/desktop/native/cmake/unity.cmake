# Unity builds: a target's .cpp files are compiled a few at a time as one translation unit, so the
# templates they all use (JSON, Asio, GoogleTest, the standard library) are instantiated and
# compiled once per unit instead of once per file. Under the sanitizers at -O0 that shared code is
# most of each file's compile time.
#
# Files of one command family share a namespace and often the same file-local names (kLogTarget,
# small helpers in anonymous namespaces), which would clash inside one unit. So a unit holds at
# most one file per namespace, taken from the file's first `namespace NAME {` line; a file without
# one (the libraries' separate-compilation units, generated files) is compiled on its own.

# At most this many files per unit: bigger units save a little more but need more memory per
# compiler process.
set(KESTROVALE_UNITY_FILES 6)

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
    file(STRINGS ${path} namespace_lines REGEX "^namespace [A-Za-z_:]+ {")
    if(namespace_lines STREQUAL "")
      set_source_files_properties(${path} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    set(namespaces "")
    foreach(line IN LISTS namespace_lines)
      string(REGEX REPLACE "^namespace ([A-Za-z_:]+) {.*" "\\1" namespace "${line}")
      list(APPEND namespaces ${namespace})
    endforeach()
    list(REMOVE_DUPLICATES namespaces)

    # The first group with room that has none of these namespaces yet, else a new one.
    set(chosen "")
    if(group_count GREATER 0)
      math(EXPR last "${group_count} - 1")
      foreach(i RANGE ${last})
        list(LENGTH group_${i}_files size)
        set(clash FALSE)
        foreach(namespace IN LISTS namespaces)
          if(namespace IN_LIST group_${i}_namespaces)
            set(clash TRUE)
          endif()
        endforeach()
        if(size LESS KESTROVALE_UNITY_FILES AND NOT clash)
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
    list(APPEND group_${chosen}_namespaces ${namespaces})
    set_source_files_properties(${path} PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes every file but the first of a unit for a header and then warns about the anonymous
  # namespace types that coroutine frames and lambdas in those files carry.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
