# What `cmake --install` puts under the prefix: every program in bin/ with a
# manual page made from its own --help, the Python tools as commands in bin/
# with their modules in share/tarn/python, and the README in share/doc/tarn.
include(GNUInstallDirs)

# The manual pages and the commands' banners are made by running what was
# built; the interpreter is the one the tools' first line names.
find_program(TARN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TARN_PYTHON3 python3)
if(NOT TARN_PYTHON3)
  message(FATAL_ERROR "python3 not found: it writes the manual pages (scripts/setup.sh installs it)")
endif()

set(_tarn_man_dir ${CMAKE_BINARY_DIR}/man)
set(_tarn_tool_dir ${CMAKE_BINARY_DIR}/tools)
file(MAKE_DIRECTORY ${_tarn_man_dir} ${_tarn_tool_dir})
set(_tarn_man_pages)
# A sanitizer build's programs report Open MPI's leftovers at exit; the page
# only needs what they print.
set(_tarn_run ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)

function(_tarn_man_page name summary)
  set(page ${_tarn_man_dir}/${name}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${_tarn_run} ${TARN_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/make_manpage.py
      --name ${name} --summary "${summary}" --out ${page} -- ${ARGN}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_manpage.py ${_tarn_man_depends}
    VERBATIM)
  set(_tarn_man_pages ${_tarn_man_pages} ${page} PARENT_SCOPE)
endfunction()

# A program that was built (the MPI ones need MPI, tarn-simulate the
# benchmarks) is installed; the others are skipped.
function(_tarn_install_program target summary)
  if(NOT TARGET ${target})
    return()
  endif()
  # The OpenBLAS build the programs link (cmake/TarnBlas.cmake) sits outside
  # the linker's default folders, and the default libopenblas.so.0 may be the
  # serial one, which is not safe to enter from several threads: the
  # installed program keeps the path it was linked with.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH_USE_LINK_PATH TRUE)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_tarn_man_depends ${target})
  _tarn_man_page(${target} "${summary}" $<TARGET_FILE:${target}>)
  set(_tarn_man_pages ${_tarn_man_pages} PARENT_SCOPE)
endfunction()

_tarn_install_program(lemfit "estimate admixture proportions Q and allele frequencies F (Lemke steps)")
_tarn_install_program(actfit "estimate admixture proportions Q and allele frequencies F (active-set steps)")
_tarn_install_program(mvgfit "fit the covariance of the components, a tree or an admixture graph")
_tarn_install_program(genoconv "convert PLINK, VCF/BCF and beagle genotypes into genotype matrices")
_tarn_install_program(lemfit-mpi "lemfit with the markers split across MPI processes")
_tarn_install_program(actfit-mpi "actfit with the markers split across MPI processes")
_tarn_install_program(tarn-mpi "tarn admix and tarn project with the markers split across MPI processes")
_tarn_install_program(tarn-simulate "write simulated genotype files from a known Q and F")
_tarn_install_program(tarn "one command for admixture fits, projection and K sweeps")

# tarn's own subcommands get pages of their own (man tarn-admix), made from
# `tarn SUB --help` as git's are from its subcommands.
function(_tarn_subcommand_page sub summary)
  if(NOT TARGET tarn)
    return()
  endif()
  set(_tarn_man_depends tarn)
  _tarn_man_page(tarn-${sub} "${summary}" $<TARGET_FILE:tarn> ${sub})
  set(_tarn_man_pages ${_tarn_man_pages} PARENT_SCOPE)
endfunction()
_tarn_subcommand_page(admix "estimate ancestry proportions Q and allele frequencies P for each K")
_tarn_subcommand_page(project "estimate Q of new samples against the allele frequencies of a fit")

# The Python tools: each script of scripts/ is a module in share/tarn/python;
# the tools among them get a command in bin/ (made by make_launcher.py).
file(GLOB _tarn_python_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/*.py)
set(_tarn_python_dir ${CMAKE_INSTALL_DATADIR}/tarn/python)
install(FILES ${_tarn_python_modules} DESTINATION ${_tarn_python_dir})
file(RELATIVE_PATH _tarn_python_from_bin /${CMAKE_INSTALL_BINDIR} /${_tarn_python_dir})
# The build's commands (build/tools/) see the checkout's modules at the same
# relative place, so they run from the build tree as installed ones do from
# the prefix, and find the build's programs.
get_filename_component(_tarn_python_in_build ${_tarn_tool_dir}/${_tarn_python_from_bin} ABSOLUTE)
get_filename_component(_tarn_python_parent ${_tarn_python_in_build} DIRECTORY)
file(MAKE_DIRECTORY ${_tarn_python_parent})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/scripts ${_tarn_python_in_build} SYMBOLIC)
set(_tarn_tools)

function(_tarn_python_tool name script summary)
  set(command ${_tarn_tool_dir}/${name})
  add_custom_command(OUTPUT ${command}
    COMMAND ${TARN_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/make_launcher.py --name ${name} --script ${script}
      --modules ${_tarn_python_from_bin} --banner-from $<TARGET_FILE:genoconv> --out ${command}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_launcher.py ${PROJECT_SOURCE_DIR}/scripts/tarn_programs.py genoconv
    VERBATIM)
  install(PROGRAMS ${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_tarn_man_depends ${command} ${_tarn_python_modules})
  _tarn_man_page(${name} "${summary}" ${TARN_PYTHON3} ${command})
  set(_tarn_man_pages ${_tarn_man_pages} PARENT_SCOPE)
  set(_tarn_tools ${_tarn_tools} ${command} PARENT_SCOPE)
endfunction()

_tarn_python_tool(tarn-sweep ksweep.py "fit a range of K from several seeds, cross-validate and align the runs")
_tarn_python_tool(tarn-qplot qplot.py "draw an admixture proportion matrix Q as a stacked bar chart")
_tarn_python_tool(tarn-treeplot treeplot.py "draw a tree or table that mvgfit fitted, or tarn tree's graph and residuals")

add_custom_target(tarn_install_files ALL DEPENDS ${_tarn_man_pages} ${_tarn_tools})
install(FILES ${_tarn_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The reference and the pictures beside the README, at the relative paths its
# links name, so that they work in the installed copy too.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
file(GLOB _tarn_doc_pictures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/hapmap3/*.png)
install(FILES ${_tarn_doc_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/hapmap3)
