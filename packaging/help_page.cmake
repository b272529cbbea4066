# SPDX-License-Identifier: GPL-3.0-or-later
# A manual page made from a program's --help, so that the two cannot differ:
# cmake -DPROGRAM=<path> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<x.y.z> -DSEE_ALSO=<a,b> -DOUT=<file>
#       -P help_page.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} --help
                OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help gave status ${status}")
endif()
# The usage line names the program as it was started: by its name in the page.
string(REPLACE "${PROGRAM}" "${NAME}" help "${help}")

# troff: backslashes and hyphens as themselves, no line taken for a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")

string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name "${NAME}")
set(see_also "")
string(REPLACE "," ";" SEE_ALSO "${SEE_ALSO}")
foreach(page IN LISTS SEE_ALSO)
  string(REPLACE "-" "\\-" page "${page}")
  list(APPEND see_also ".BR ${page} (1)")
endforeach()
list(JOIN see_also ",\n" see_also)

file(WRITE ${OUT} ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${SUMMARY}
.SH DESCRIPTION
The text of
.BR \"${name} \\-\\-help\" :
.PP
.nf
${help}
.fi
.SH SEE ALSO
${see_also}
")
