# The third-party libraries, found with pkg-config, as the link targets the
# subsystems name: SQLite::SQLite3, LibXml2::LibXml2 and PkgConfig::APR.
#
# A target links their shared libraries, unless its own RAVLIN_STATIC_DEPS
# property is on (see ravlin_link_static_deps): it then links their static
# archives and those of everything they need in turn (ICU, zlib, lzma, uuid,
# crypt), and only the C library stays shared. The property is read on the
# target being linked, so the subsystem libraries and the tests, which name the
# same targets, keep the shared libraries.

find_package(PkgConfig REQUIRED)

# Parts of the C library: a static copy of them beside the shared libc would
# split its state (locale, malloc, name service) in two, so they stay shared.
set(RAVLIN_C_LIBRARY_PARTS c m pthread dl rt resolv util anl)

set(ravlin_static_dep_items "")

# ravlin_dependency(<target> <pkg-config module>)
function(ravlin_dependency target module)
  string(MAKE_C_IDENTIFIER "RAVLIN_PC_${module}" prefix)
  pkg_check_modules(${prefix} REQUIRED QUIET ${module})

  set(static_items "")
  if(RAVLIN_STATIC_DEPS_ENABLED)
    foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
      # ICU's data (icudata, 30 MB) is linked in too: the static ICU code
      # addresses it directly, so from a shared libicudata the loader would copy
      # the whole blob into the process at every start (a copy relocation).
      if(name IN_LIST RAVLIN_C_LIBRARY_PARTS)
        list(APPEND static_items "-l${name}")
      else()
        find_library(RAVLIN_LIB_${name}_static NAMES lib${name}.a
                     HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
        if(NOT RAVLIN_LIB_${name}_static)
          message(FATAL_ERROR "lib${name}.a (needed by ${module}) is missing: run scripts/install-deps.sh, "
                              "or configure with -DRAVLIN_STATIC_DEPS=OFF to link the shared libraries")
        endif()
        list(APPEND static_items "${RAVLIN_LIB_${name}_static}")
      endif()
    endforeach()
  endif()

  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(${target} INTERFACE ${${prefix}_CFLAGS_OTHER})
  # The static archives of all three go to ravlin_static_deps as one list, so
  # that each appears once and after every library that needs it.
  target_link_libraries(${target} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:RAVLIN_STATIC_DEPS>>,ravlin_static_deps,${${prefix}_LINK_LIBRARIES}>")
  set(ravlin_static_dep_items ${ravlin_static_dep_items} ${static_items} PARENT_SCOPE)
endfunction()

# The sanitizers need the shared libraries: their interceptors do not reach
# into code linked into the executable from uninstrumented archives.
if(RAVLIN_STATIC_DEPS AND NOT RAVLIN_SANITIZE)
  set(RAVLIN_STATIC_DEPS_ENABLED ON)
else()
  set(RAVLIN_STATIC_DEPS_ENABLED OFF)
endif()

ravlin_dependency(PkgConfig::APR apr-1)
ravlin_dependency(LibXml2::LibXml2 libxml-2.0)
ravlin_dependency(SQLite::SQLite3 sqlite3)

# Each archive once, at its last place: the modules list what they need after
# themselves, so the last place of an item is after everything that needs it.
list(REVERSE ravlin_static_dep_items)
list(REMOVE_DUPLICATES ravlin_static_dep_items)
list(REVERSE ravlin_static_dep_items)
add_library(ravlin_static_deps INTERFACE)
target_link_libraries(ravlin_static_deps INTERFACE ${ravlin_static_dep_items})

if(RAVLIN_STATIC_DEPS_ENABLED)
  # Lets the linker drop what the executable never reaches (see below).
  add_compile_options(-ffunction-sections -fdata-sections)
  # Packed relative relocations (DT_RELR, binutils 2.38 and glibc 2.36 on):
  # the executable's relocation table shrinks from some 230 KB to 2 KB.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" RAVLIN_HAVE_PACK_RELATIVE_RELOCS)
endif()

# ravlin_link_static_deps(<target>)
# Links the third-party libraries of an executable statically, with libstdc++
# and libgcc; glibc stays shared, and so does the executable's position
# independence. Unused sections are dropped, so fewer pages are relocated and
# touched at start-up. Does nothing when RAVLIN_STATIC_DEPS is off or in the
# sanitizer build.
function(ravlin_link_static_deps target)
  if(RAVLIN_STATIC_DEPS_ENABLED)
    set_target_properties(${target} PROPERTIES RAVLIN_STATIC_DEPS ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
    if(RAVLIN_HAVE_PACK_RELATIVE_RELOCS)
      target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
  endif()
endfunction()
