# The OpenBLAS and LAPACKE every program links, as the interface target
# tarn_blas. Each program holds OpenBLAS to one thread of its own
# (tarn/blas_threads.hpp): the threads are the program's, and each call then
# computes what a one-thread call computes.
#
# Which build: the programs' threads call dgemm at the same time, once per
# Lemke subproblem. OpenBLAS's pthread build guards every call's work buffer
# with one process-wide mutex, so lemfit's threads queued on it; its OpenMP
# build takes a buffer by an atomic flag of that buffer's own. The serial
# build hands out buffers with no guard at all and is never used. The race
# detector's build runs LLVM's OpenMP runtime, which must not share a process
# with GCC's (the OpenMP build's), so it keeps the pthread build. Both builds
# run the same kernels: the digits are the same.
if(TARN_TSAN)
  set(TARN_OPENBLAS_BUILD pthread)
else()
  set(TARN_OPENBLAS_BUILD openmp)
endif()
find_path(TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_INCLUDE cblas.h
  PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-${TARN_OPENBLAS_BUILD}
  NO_DEFAULT_PATH)
find_library(TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_LIBRARY openblas
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-${TARN_OPENBLAS_BUILD}
  NO_DEFAULT_PATH)
if(NOT TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_INCLUDE OR NOT TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_LIBRARY)
  message(FATAL_ERROR "OpenBLAS (${TARN_OPENBLAS_BUILD} build) not found: install libopenblas-${TARN_OPENBLAS_BUILD}-dev (scripts/setup.sh does)")
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)

add_library(tarn_blas INTERFACE)
target_include_directories(tarn_blas INTERFACE ${TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_INCLUDE})
# OpenBLAS first: LAPACKE's LAPACK needs a libopenblas.so.0 and takes the one
# already loaded, so one OpenBLAS serves the process.
target_link_libraries(tarn_blas INTERFACE ${TARN_OPENBLAS_${TARN_OPENBLAS_BUILD}_LIBRARY} PkgConfig::LAPACKE)
