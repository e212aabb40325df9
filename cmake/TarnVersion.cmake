# The version lives in include/tarn/version.hpp, where the programs' banner
# takes it from; the project (and so the package) reads it from there, so a
# release changes one file.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../include/tarn/version.hpp" _tarn_version_lines
  REGEX "static constexpr unsigned (major|minor|build|revision) = [0-9]+;")
foreach(_tarn_part major minor build revision)
  string(REGEX MATCH "unsigned ${_tarn_part} = ([0-9]+)" _tarn_match "${_tarn_version_lines}")
  if(NOT _tarn_match)
    message(FATAL_ERROR "include/tarn/version.hpp: no '${_tarn_part}' number")
  endif()
  set(TARN_VERSION_${_tarn_part} ${CMAKE_MATCH_1})
endforeach()
set(TARN_VERSION "${TARN_VERSION_major}.${TARN_VERSION_minor}.${TARN_VERSION_build}.${TARN_VERSION_revision}")
