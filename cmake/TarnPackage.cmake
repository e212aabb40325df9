# `cpack -G DEB` in the build folder: a Debian package of what
# `cmake --install` installs, under /usr. The programs' libraries are found
# by dpkg-shlibdeps; the Python tools' needs are named here.
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VENDOR "the tarn developers")
set(CPACK_PACKAGE_CONTACT "tarn-dev@lists.tarn-project.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "population-genetic inference: admixture proportions, allele frequencies and covariance fits")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps would take any libopenblas0 for the programs' OpenBLAS; they
# keep the folder of the build they were linked with as their run path and
# need that build. The
# MPI programs start Open MPI's daemon (orted, in openmpi-bin) even as one
# process.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, python3-scipy, python3-matplotlib, libopenblas0-${TARN_OPENBLAS_BUILD}")
if(TARGET lemfit-mpi OR TARGET actfit-mpi)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", openmpi-bin")
endif()
include(CPack)
