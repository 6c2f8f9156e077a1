# Start-up cost of the programs, which scripts run thousands of times. With
# CVM_STATIC_RUNTIME the programs and the stand-in carry their own copy of
# libstdc++, libgcc and Boost.Program_options, so the loader neither maps nor
# relocates those shared libraries on every run; CorvaneM itself stays a shared
# library bound at load time. bench/startup.sh measures the difference.
include(CheckLinkerFlag)

if(CVM_STATIC_RUNTIME AND NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux"))
  message(STATUS "CVM_STATIC_RUNTIME: only measured with GCC on Linux; off here")
  set(CVM_STATIC_RUNTIME OFF)
endif()
if(CVM_STATIC_RUNTIME AND CVM_SANITIZE)
  # The sanitizers replace operator new and friends from their own shared
  # runtime, which a private copy of libstdc++ would bypass.
  message(STATUS "CVM_STATIC_RUNTIME: off in the sanitizer build")
  set(CVM_STATIC_RUNTIME OFF)
endif()

if(CVM_STATIC_RUNTIME)
  set(Boost_USE_STATIC_LIBS ON)
  # Relative relocations packed into a bitmap: fewer entries for the loader to walk.
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" CVM_HAVE_PACKED_RELOCS)
  # lld keeps a library as needed only if a section it keeps refers to it, so
  # the stand-in loses libm, which only the runtime's dropped parts call.
  check_linker_flag(CXX "-fuse-ld=lld" CVM_HAVE_LLD)
  if(NOT CVM_HAVE_LLD)
    message(STATUS "CVM_STATIC_RUNTIME: no lld; the stand-in will need libm at load time")
  endif()
  # Each function in a section of its own, so the link can lay out the ones a
  # run uses together (cmake/startup-functions.order).
  add_compile_options(-ffunction-sections)
endif()
# Whether the programs are linked with cmake/startup-functions.order; a test
# holds the list to the functions they have (tests/startup).
if(CVM_STATIC_RUNTIME AND CVM_HAVE_LLD)
  set(CVM_FUNCTION_ORDER_APPLIED ON CACHE INTERNAL "")
else()
  set(CVM_FUNCTION_ORDER_APPLIED OFF CACHE INTERNAL "")
endif()

# A program: static runtime, and not position independent, since a PIE would
# have every pointer in the copied runtime relocated at each start. Unused
# runtime sections are dropped: fewer pages to map and fault in.
function(cvm_static_runtime_program target)
  if(CVM_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -no-pie
                        -Wl,--gc-sections)
    if(CVM_FUNCTION_ORDER_APPLIED)
      # The functions a read or a write runs first and together: fewer pages
      # of the program to touch. scripts/make-function-order.sh remakes the
      # list; names it gives that a program lacks (the other program's) are
      # passed over without a word, and tests/startup finds those neither has.
      set(order ${PROJECT_SOURCE_DIR}/cmake/startup-functions.order)
      target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${order}
                          -Wl,--no-warn-symbol-ordering)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
    endif()
  endif()
endfunction()

# A shared library: static runtime kept private, so only the library's own
# API is exported (the library hides the symbols of every archive it links in
# with --exclude-libs; see standin/CMakeLists.txt). Sections nothing reaches
# from that API are dropped: most of the copied runtime, with its relocations
# and pages. Nor is a library it needs nothing from kept (libm, which the
# driver adds).
function(cvm_static_runtime_library target)
  if(CVM_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                        -Wl,--gc-sections -Wl,--as-needed)
    if(CVM_HAVE_LLD)
      # Without packed relocations: Debian's lld 14 packs them without the
      # version need that glibc's loader then demands.
      target_link_options(${target} PRIVATE -fuse-ld=lld)
    elseif(CVM_HAVE_PACKED_RELOCS)
      target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
  endif()
endfunction()
