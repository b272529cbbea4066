# SPDX-License-Identifier: GPL-3.0-or-later
# Parsing Qt's headers is most of each compile here. The ones most files include are made into a
# precompiled header once per build, in two kinds: Qt Core alone, and Qt Widgets on top, each
# also with Qt Test for test code; every target of ours reuses the kind it links
# (kr_precompiled_headers below).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows a missing include.
#
# A reusing target compiles with definitions of its own (paths, ...), so only headers that read
# none of them belong here. GCC refuses a header made under other definitions (-Winvalid-pch, an
# error here), Clang only when a value differs. QTest reads QT_TESTCASE_BUILDDIR and
# QT_TESTCASE_SOURCEDIR, which Qt sets to each test's own folders: they would keep QTest out of
# the shared header, and as absolute paths they make every test's compile differ from one clone
# to the next, so ccache never hits. Test code goes without them; QFINDTESTDATA looks beside the
# test program.
get_target_property(kr_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER kr_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${kr_qt_test_definitions}")

set(kr_pch_core
    <QByteArray> <QByteArrayView> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList>
    <QLocale> <QLoggingCategory> <QObject> <QProcess> <QRegularExpression> <QStandardPaths>
    <QString> <QStringList> <QTemporaryDir> <QTimer> <QtGlobal>
    <algorithm> <cmath> <functional> <limits> <memory> <optional> <vector>)
set(kr_pch_widgets ${kr_pch_core}
    <QApplication> <QComboBox> <QFrame> <QGroupBox> <QLabel> <QLineEdit> <QPlainTextEdit>
    <QPushButton> <QWidget>)

# Most of a test's compile is optimizing the test's own code (its rows, rigs and doubles); the
# code under test is in the libraries, built as the build type says. KR7300_TEST_CODE_QUICK
# compiles only the tests' own code for a quick build: GCC at -Og (its -O0 is no quicker and
# loses warnings that need data flow), Clang at -O0 (its -Og is -O1, which with the sanitizers
# is half of a test's compile). Fuzzing's coverage stays in the libraries, where the fuzz targets
# need it, and leaves the test code.
option(KR7300_TEST_CODE_QUICK "Compile the tests' own code for compile speed" OFF)
set(kr_test_code_options "")
if(KR7300_TEST_CODE_QUICK)
  list(APPEND kr_test_code_options "$<$<CXX_COMPILER_ID:GNU>:-Og>" "$<$<CXX_COMPILER_ID:Clang,AppleClang>:-O0>")
endif()
if(KR7300_FUZZ)
  list(APPEND kr_test_code_options -fno-sanitize=fuzzer-no-link)
endif()

set(kr_pch_host_source ${CMAKE_BINARY_DIR}/precompiled_headers.cpp)
file(CONFIGURE OUTPUT ${kr_pch_host_source} CONTENT "// Only the precompiled header is made from this target.\n")
set(kr_pch_core_test ${kr_pch_core} <QTest>)
set(kr_pch_widgets_test ${kr_pch_widgets} <QTest>)
foreach(host core widgets core_test widgets_test)
  add_library(kr_pch_${host} STATIC ${kr_pch_host_source})
  set_target_properties(kr_pch_${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(kr_pch_${host} PRIVATE ${kr_pch_${host}})
  # Without its timestamps Clang takes a header that ccache restored.
  target_compile_options(kr_pch_${host} PRIVATE "$<$<CXX_COMPILER_ID:Clang,AppleClang>:-Xclang;-fno-pch-timestamp>")
  if(host MATCHES "^core")
    target_link_libraries(kr_pch_${host} PRIVATE Qt6::Core)
  else()
    target_link_libraries(kr_pch_${host} PRIVATE Qt6::Widgets)
  endif()
  if(host MATCHES "_test$")
    target_compile_options(kr_pch_${host} PRIVATE ${kr_test_code_options})
    target_link_libraries(kr_pch_${host} PRIVATE Qt6::Test)
  endif()
endforeach()

# kr_precompiled_headers(TARGET [TEST_CODE] LIBS...): TARGET reuses the widgets kind when it links
# Qt Widgets through one of LIBS (directly or through a target of ours), the core kind otherwise.
# TEST_CODE: the target is test code, compiled with the options above.
function(kr_precompiled_headers target)
  cmake_parse_arguments(ARG "TEST_CODE" "" "" ${ARGN})
  set(kind core)
  foreach(lib ${ARG_UNPARSED_ARGUMENTS})
    if(lib STREQUAL "Qt6::Widgets")
      set(kind widgets)
    elseif(TARGET ${lib})
      get_target_property(lib_kind ${lib} KR_PCH_KIND)
      if(lib_kind STREQUAL "widgets")
        set(kind widgets)
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES KR_PCH_KIND ${kind})
  set(host ${kind})
  if(ARG_TEST_CODE)
    target_compile_options(${target} PRIVATE ${kr_test_code_options})
    set(host ${kind}_test)
  endif()
  target_precompile_headers(${target} REUSE_FROM kr_pch_${host})
endfunction()
