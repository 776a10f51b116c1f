# make check-threads: the link service built by clang with its thread-safety analysis
# (guarded fields, required locks, and with -beta the declared lock order) as errors.
include_guard(GLOBAL)
option(TESSALY_CHECK_THREADS "Build the link service with clang's thread-safety analysis as errors" OFF)
if(TESSALY_CHECK_THREADS AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSALY_CHECK_THREADS needs clang (CMAKE_CXX_COMPILER=clang++)")
endif()

# tessaly_check_threads(TARGET...): the targets' own sources are checked.
function(tessaly_check_threads)
  if(TESSALY_CHECK_THREADS)
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE -Wthread-safety -Wthread-safety-beta -Werror)
    endforeach()
  endif()
endfunction()
