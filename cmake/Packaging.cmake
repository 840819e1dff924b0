# Installation, manual pages, bash completion and the Debian package.
#
#   cmake --install build/release --prefix P     the programs, manual pages,
#                                                documentation and completion
#   (cd build/release && cpack -G DEB)           build/release/noisefit_*.deb
#
# scripts/check-package.sh checks both; the tests registered here check the
# manual pages and the completion against the programs' --help texts.
include(GNUInstallDirs)

# The date shown in the manual pages: the release date of the version.
set(NOISEFIT_MAN_DATE "2026-12-23")

set(noisefit_man_pages noisefit.1 noisefit-report.1)
foreach(page IN LISTS noisefit_man_pages)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
endforeach()

install(TARGETS noisefit noisefit-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/man/noisefit.1 ${CMAKE_BINARY_DIR}/man/noisefit-report.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README links to the documents of docs/, and they show these pictures,
# by their relative paths.
install(FILES ${CMAKE_SOURCE_DIR}/docs/architecture.md
              ${CMAKE_SOURCE_DIR}/docs/dialogue.md
              ${CMAKE_SOURCE_DIR}/docs/noisefit-report.md
              ${CMAKE_SOURCE_DIR}/docs/performance.md
              ${CMAKE_SOURCE_DIR}/docs/python.md
              ${CMAKE_SOURCE_DIR}/docs/noisefit-report-chart.png
              ${CMAKE_SOURCE_DIR}/docs/python-noise-circles.png
              ${CMAKE_SOURCE_DIR}/docs/sweep-plot.png
              ${CMAKE_SOURCE_DIR}/docs/sweep-smith.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/examples/worked-example.dat
              ${CMAKE_SOURCE_DIR}/examples/worked-example-session.txt
              ${CMAKE_SOURCE_DIR}/examples/gaas-fet-10ghz.dat
              ${CMAKE_SOURCE_DIR}/examples/sweep-17f.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/bench/bench-2.2ghz.dat
              ${CMAKE_SOURCE_DIR}/examples/bench/dut.s2p
              ${CMAKE_SOURCE_DIR}/examples/bench/fix1.s2p
              ${CMAKE_SOURCE_DIR}/examples/bench/fix2.s2p
              ${CMAKE_SOURCE_DIR}/examples/bench/rx.s2p
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/bench)
install(FILES ${CMAKE_SOURCE_DIR}/completion/noisefit-report.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME noisefit-report)

# The manual pages and the completion follow the programs' options.
if(NOISEFIT_TESTS)
  set(check_options ${CMAKE_SOURCE_DIR}/tests/install/check-options.sh)
  find_program(NOISEFIT_MAN_EXE man)
  find_program(NOISEFIT_GROFF_EXE groff)
  foreach(program noisefit noisefit-report)
    if(NOISEFIT_MAN_EXE)
      add_test(NAME Install.ManRendersWithoutWarnings.${program}
               COMMAND ${check_options} warnings ${CMAKE_BINARY_DIR}/man/${program}.1)
    endif()
    if(NOISEFIT_GROFF_EXE)
      add_test(NAME Install.ManOptionsMatchHelp.${program}
               COMMAND ${check_options} man $<TARGET_FILE:${program}>
                       ${CMAKE_BINARY_DIR}/man/${program}.1)
    endif()
  endforeach()
  add_test(NAME Install.CompletionMatchesHelp.noisefit-report
           COMMAND ${check_options} completion $<TARGET_FILE:noisefit-report>
                   ${CMAKE_SOURCE_DIR}/completion/noisefit-report.bash)
endif()

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME noisefit)
set(CPACK_PACKAGE_VENDOR "noisefit")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "noise parameters of microwave amplifiers and transistors")
set(CPACK_PACKAGE_CONTACT "noisefit maintainers <maintainers@noisefit.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries the programs link against, as dpkg-shlibdeps finds
# them in the binaries: none while the programs are linked statically
# (NOISEFIT_STATIC), the libc6, libgcc-s1 and libstdc++6 packages otherwise.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module (python/CMakeLists.txt, when it is built) needs the
# interpreter and numpy besides; CPackDeb joins these to the libraries found.
if(NOISEFIT_PYTHON_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${NOISEFIT_PYTHON_DEPENDS}")
endif()
# The synopsis line of the package is the summary above; this is the
# extended description, which CPackDeb indents.
set(CPACK_PACKAGE_DESCRIPTION
    "noisefit fits the noise parameters of a microwave amplifier or transistor
(minimum noise figure, optimum source reflection coefficient and noise
resistance) to noise-figure measurements made with known source reflection
coefficients.
.
The noisefit program is an interactive dialogue for four measurements that
then answers constant-noise-circle and noise-figure requests. noisefit-report
fits four or more measurements (least squares beyond four), checks the
result physically and reports it as a table, JSON, a Touchstone noise block
or an SVG Smith chart.")
include(CPack)
