# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian packages made from it (`cpack -G DEB`):
# kr7300d-tool (the window and kr7300d) for the bench and the line, and kr7300d-sim, the
# simulated module, a package of its own so that a production machine holds no stand-in for
# the module.
include(GNUInstallDirs)

install(TARGETS kr7300d-tool kr7300d RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS kr7300d-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)

# kr7300d's manual page, printed by kr7300d itself from the texts of its help.
set(kr7300d_manual ${CMAKE_BINARY_DIR}/man/kr7300d.1)
add_custom_command(OUTPUT ${kr7300d_manual}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND $<TARGET_FILE:kr7300d> --manual > ${kr7300d_manual}
  DEPENDS kr7300d
  COMMENT "Making the manual page of kr7300d")
# The tool's and the simulator's, made from their --help.
function(kr_help_page program summary)
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  set(others kr7300d kr7300d-tool kr7300d-sim)
  list(REMOVE_ITEM others ${program})
  list(JOIN others "," others)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} "-DSEE_ALSO=${others}" -DOUT=${page}
            -P ${PROJECT_SOURCE_DIR}/packaging/help_page.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/help_page.cmake
    COMMENT "Making the manual page of ${program}"
    VERBATIM)
  set(kr_manual_pages ${kr_manual_pages} ${page} PARENT_SCOPE)
endfunction()
set(kr_manual_pages ${kr7300d_manual})
kr_help_page(kr7300d-tool "service tool for the KR7300D Modbus RTU temperature module")
kr_help_page(kr7300d-sim "KR7300D temperature modules simulated on a pseudo-terminal")
add_custom_target(kr7300d-manual ALL DEPENDS ${kr_manual_pages})
install(FILES ${kr7300d_manual} ${CMAKE_BINARY_DIR}/man/kr7300d-tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/man/kr7300d-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kr7300d-tool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
install(DIRECTORY ${KR7300_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT tool)
# The README with the pictures and the glossary it links to.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-tool COMPONENT tool)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-tool/docs
        COMPONENT tool)
foreach(package tool sim)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-${package}
          RENAME copyright COMPONENT ${package})
endforeach()

set(CPACK_PACKAGE_NAME kr7300d-tool)
set(CPACK_PACKAGE_VENDOR "KR7300D service tool developers")
set(CPACK_PACKAGE_CONTACT "KR7300D service tool developers <kr7300d-tool@localhost>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kr7300d-tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool sim)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kr7300d-tool)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME kr7300d-sim)
# Each description is one text: its first line the summary, then the long description. (A list
# of strings would be joined with ';' at the start of each line.) No CPACK_PACKAGE_DESCRIPTION_
# SUMMARY: CPack would put that one summary before both packages' descriptions.
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
    "Service tool for the KR7300D Modbus RTU temperature module\n"
    "Reads temperatures once or cyclically, reads and changes the bus address and manages the\n"
    "sensors' serial numbers of a KR7300D module on a serial port. Includes kr7300d, the same\n"
    "from the command line for test benches and production lines (scans, polls to CSV or JSON,\n"
    "serial-number lists). A simulated module for trying both without one is in kr7300d-sim.")
string(CONCAT CPACK_DEBIAN_SIM_DESCRIPTION
    "KR7300D temperature modules simulated on a pseudo-terminal\n"
    "Plays one or more KR7300D Modbus RTU temperature modules on a pseudo-terminal, for trying\n"
    "kr7300d-tool and kr7300d, training and test benches without the hardware. Not needed\n"
    "where a real module is connected.")
# GPL-3.0-or-later, as the plot library it links (QCustomPlot) requires.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_RPM_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The Qt runtime the programs link, and Qt's translations so that its dialogs speak the window's
# Chinese; nothing more: the C and C++ runtimes come with it.
string(CONCAT CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), "
    "libqt6printsupport6 (>= 6.4), libqcustomplot2.1-qt6, qt6-translations-l10n")
set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "libqt6core6 (>= 6.4)")
# The window is in Chinese; without a CJK font it shows boxes.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS kr7300d-sim)
include(CPack)
