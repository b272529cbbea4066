# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian packages made from it (`cpack -G DEB`):
# kr7300d-tool (the window, kr7300d and its monitor service) for the bench and the line, and
# kr7300d-sim, the simulated module, a package of its own so that a production machine holds no
# stand-in for the module. Both as Debian's checker (lintian) wants them: the test `package`
# says so.
include(GNUInstallDirs)

install(TARGETS kr7300d-tool kr7300d RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS kr7300d-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)

# Who makes the packages and where the project lives, said once: the packages' Maintainer and
# Homepage, the changelog's signature, the copyright file, and AppStream's homepage and
# screenshot (which software centres fetch from there: docs/window.png must be published at it).
set(KR7300_MAINTAINER "KR7300D service tool developers <developers@kr7300d.org>"
    CACHE STRING "Name and address of the packages' maintainer")
set(KR7300_HOMEPAGE "https://kr7300d.org" CACHE STRING "The project's home page")
set(KR7300_SCREENSHOT_URL "${KR7300_HOMEPAGE}/screenshots/window.png"
    CACHE STRING "Where docs/window.png is published, for software centres")
# AppStream's component id, the homepage's domain reversed: software centres know the tool by it,
# so it never changes once published.
set(KR7300_APPSTREAM_ID org.kr7300d.tool)

set(kr_packaging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${kr_packaging} ${CMAKE_BINARY_DIR}/man)
# Manual pages and the changelog go compressed, as Debian has them: gzip -9n (no name or time
# in the header, so the same file gives the same bytes). Where there is no gzip (Windows), as
# they are.
find_program(KR7300_GZIP gzip)
set(kr_gz "")
if(KR7300_GZIP)
  set(kr_gz .gz)
endif()
function(kr_gzip file)
  if(KR7300_GZIP)
    add_custom_command(OUTPUT ${file}.gz COMMAND ${KR7300_GZIP} -9nkf ${file} DEPENDS ${file}
                       COMMENT "Compressing ${file}" VERBATIM)
  endif()
endfunction()

# kr7300d's manual page, printed by kr7300d itself from the texts of its help.
set(kr7300d_manual ${CMAKE_BINARY_DIR}/man/kr7300d.1)
add_custom_command(OUTPUT ${kr7300d_manual}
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
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} "-DSEE_ALSO=${others}" -DOUT=${page}
            -P ${PROJECT_SOURCE_DIR}/packaging/help_page.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/help_page.cmake
    COMMENT "Making the manual page of ${program}"
    VERBATIM)
endfunction()
kr_help_page(kr7300d-tool "service tool for the KR7300D Modbus RTU temperature module")
kr_help_page(kr7300d-sim "KR7300D temperature modules simulated on a pseudo-terminal")
foreach(program kr7300d kr7300d-tool kr7300d-sim)
  kr_gzip(${CMAKE_BINARY_DIR}/man/${program}.1)
endforeach()

# The changelog: its latest entry is this version's, and its date is the release's in the
# AppStream file.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog kr_changelog)
list(GET kr_changelog 0 kr_latest)
if(NOT kr_latest MATCHES "^kr7300d-tool \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not version ${PROJECT_VERSION}: ${kr_latest}")
endif()
list(FILTER kr_changelog INCLUDE REGEX "^ -- ")
list(GET kr_changelog 0 kr_signature)
if(NOT kr_signature MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the latest signature: ${kr_signature}")
endif()
set(kr_day ${CMAKE_MATCH_1})
set(kr_year ${CMAKE_MATCH_3})
set(kr_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND kr_months ${CMAKE_MATCH_2} kr_month)
math(EXPR kr_month "${kr_month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" kr_month ${kr_month})
string(REGEX REPLACE "^([0-9])$" "0\\1" kr_day ${kr_day})
set(KR_RELEASE_DATE "${kr_year}-${kr_month}-${kr_day}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${kr_packaging}/changelog @ONLY)
kr_gzip(${kr_packaging}/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${kr_packaging}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/kr7300d-tool.metainfo.xml.in
               ${kr_packaging}/${KR7300_APPSTREAM_ID}.metainfo.xml @ONLY)

# Bash's completion of kr7300d, printed by kr7300d from its option table.
set(kr_completion ${CMAKE_BINARY_DIR}/completion/kr7300d)
add_custom_command(OUTPUT ${kr_completion}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion
  COMMAND $<TARGET_FILE:kr7300d> --completion bash > ${kr_completion}
  DEPENDS kr7300d
  COMMENT "Making the bash completion of kr7300d")

set(kr_made ${kr_completion} ${kr_packaging}/changelog${kr_gz})
foreach(program kr7300d kr7300d-tool kr7300d-sim)
  list(APPEND kr_made ${CMAKE_BINARY_DIR}/man/${program}.1${kr_gz})
endforeach()
add_custom_target(kr7300d-installed-texts ALL DEPENDS ${kr_made})

install(FILES ${CMAKE_BINARY_DIR}/man/kr7300d.1${kr_gz} ${CMAKE_BINARY_DIR}/man/kr7300d-tool.1${kr_gz}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
install(FILES ${CMAKE_BINARY_DIR}/man/kr7300d-sim.1${kr_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/kr7300d-tool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
install(FILES ${kr_packaging}/${KR7300_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT tool)
install(DIRECTORY ${KR7300_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT tool)
install(FILES ${kr_completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
# kr7300d monitor as a system service. The unit names the program where this installation puts
# it, so it is written at install time, when the prefix is known (the package's is /usr).
install(CODE "
  set(KR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kr7300d-monitor.service.in
                 ${kr_packaging}/unit/kr7300d-monitor.service @ONLY)"
  COMPONENT tool)
install(FILES ${kr_packaging}/unit/kr7300d-monitor.service DESTINATION lib/systemd/system COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/monitor.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-tool/examples COMPONENT tool)
# The README with the pictures and the glossary it links to.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-tool COMPONENT tool)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-tool/docs
        COMPONENT tool)
foreach(package tool sim)
  install(FILES ${kr_packaging}/copyright ${kr_packaging}/changelog${kr_gz}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7300d-${package} COMPONENT ${package})
endforeach()

set(CPACK_PACKAGE_NAME kr7300d-tool)
set(CPACK_PACKAGE_VENDOR "KR7300D service tool developers")
set(CPACK_PACKAGE_CONTACT "${KR7300_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kr7300d-tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool sim)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kr7300d-tool)
set(CPACK_DEBIAN_SIM_PACKAGE_NAME kr7300d-sim)
# Both are built from one source, the one the changelog names.
set(CPACK_DEBIAN_PACKAGE_SOURCE kr7300d-tool)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KR7300_HOMEPAGE}")
# Each description is one text: its first line the summary, then the long description in lines
# of at most 80 characters. (A list of strings would be joined with ';' at the start of each
# line.) No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put that one summary before both
# packages' descriptions.
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
    "Service tool for the KR7300D Modbus RTU temperature module\n"
    "Reads temperatures once or cyclically, reads and changes the bus address\n"
    "and manages the sensors' serial numbers of a KR7300D module on a serial\n"
    "port. Includes kr7300d, the same from the command line for test benches and\n"
    "production lines (scans, polls to CSV or JSON, serial-number lists), and the\n"
    "kr7300d-monitor service, which polls the modules of a plant's lines and\n"
    "publishes their temperatures to an MQTT broker. A simulated module for\n"
    "trying them without one is in kr7300d-sim.")
string(CONCAT CPACK_DEBIAN_SIM_DESCRIPTION
    "KR7300D temperature modules simulated on a pseudo-terminal\n"
    "Plays one or more KR7300D Modbus RTU temperature modules on a\n"
    "pseudo-terminal, for trying kr7300d-tool and kr7300d, training and test\n"
    "benches without the hardware. Not needed where a real module is connected.")
# GPL-3.0-or-later, as the plot library it links (QCustomPlot) requires.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_RPM_PACKAGE_LICENSE "GPL-3.0-or-later")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The libraries the programs link, with their versions, as dpkg-shlibdeps finds them (the C and
# C++ runtimes, Qt, QCustomPlot, ...); below only what no program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser: the postinst makes the service's user with it; procps: the service's reload (kill);
# Qt's translations, so that its dialogs speak the window's Chinese.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "adduser, procps, qt6-translations-l10n")
# The service's user and its registration with systemd.
set(CPACK_DEBIAN_TOOL_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window is in Chinese; without a CJK font it shows boxes.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS kr7300d-sim)
include(CPack)
