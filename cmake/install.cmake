# Installation: `cmake --install build --prefix PREFIX` (or `make install PREFIX=...`; DESTDIR is
# honoured) puts
#   bin/                       every program of the suite and the plot command plot-posterior
#   share/vellaKor/            plot_posterior.py and the workflow (workflow/)
#   share/man/man1/            a manual page per program (made from its --help by help2man)
#   share/doc/vellaKor/        README.md, docs/ and the bundled example (examples/demo/)
include(GNUInstallDirs)

# The programs are the executables built into bin/: test and benchmark programs have folders of
# their own. Collected from every folder, so a new program joins without a change here.
function(suite_collect_programs folder result)
  set(found ${${result}})
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(kind STREQUAL "EXECUTABLE" AND output STREQUAL "${PROJECT_BINARY_DIR}/bin")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subfolders})
    suite_collect_programs(${sub} found)
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

set(SUITE_PROGRAMS "")
suite_collect_programs(${PROJECT_SOURCE_DIR} SUITE_PROGRAMS)
install(TARGETS ${SUITE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(SUITE_SHARE ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/plot/plot-posterior DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/plot/plot_posterior.py DESTINATION ${SUITE_SHARE})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workflow/ DESTINATION ${SUITE_SHARE}/workflow USE_SOURCE_PERMISSIONS
        PATTERN "test_*" EXCLUDE PATTERN "__pycache__" EXCLUDE PATTERN ".snakemake" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Manual pages, written from each program's --help and --version by help2man when it is installed
# (Debian: help2man). A program whose --help fails gets none (cmake/man_page.cmake says so).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  option(MAN_PAGES "Make and install the manual pages (help2man)" ON)
else()
  option(MAN_PAGES "Make and install the manual pages (help2man)" OFF)
endif()
if(MAN_PAGES)
  if(NOT HELP2MAN)
    message(FATAL_ERROR "MAN_PAGES=ON needs help2man (Debian: apt-get install help2man)")
  endif()
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(man_vellaKor "Bayesian sampler of omega (dN/dS) and recombination along a protein-coding gene")
  set(man_hpdsummary "posterior summaries with HPD intervals of the sampler's output")
  set(man_ldpermtest "permutation test for intragenic recombination")
  set(man_makeorders "random orderings of the sequences for the sampler")
  set(man_chaindiag "convergence diagnostics of several chains of the sampler")
  set(man_pages "")
  foreach(program ${SUITE_PROGRAMS})
    set(description "${man_${program}}")
    if(NOT description)
      set(description "a program of the vellaKor suite")
    endif()
    add_custom_command(
      OUTPUT ${man_dir}/${program}.1
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DNAME=${program} "-DDESCRIPTION=${description}" -DOUT=${man_dir}/${program}.1
              -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${man_dir}/${program}.1)
  endforeach()
  add_custom_command(
    OUTPUT ${man_dir}/plot-posterior.1
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=${PROJECT_SOURCE_DIR}/tools/plot/plot-posterior
            -DNAME=plot-posterior "-DDESCRIPTION=figure of omega and rho along the gene from a posterior table"
            -DOUT=${man_dir}/plot-posterior.1 -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/plot/plot-posterior ${PROJECT_SOURCE_DIR}/tools/plot/plot_posterior.py
            ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Manual page of plot-posterior"
    VERBATIM)
  list(APPEND man_pages ${man_dir}/plot-posterior.1)
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(DIRECTORY ${man_dir}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1")
endif()
