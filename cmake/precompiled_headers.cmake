# SPDX-License-Identifier: GPL-3.0-or-later
# Parsing Qt's headers is most of each compile here. The ones most files include are made into a
# precompiled header once per build, in two kinds: Qt Core alone, and Qt Widgets on top; every
# target of ours reuses the kind it links (kr_precompiled_headers below).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows a missing include.
#
# A reusing target compiles with definitions of its own (QT_TESTCASE_SOURCEDIR, paths, ...), so
# only headers that read none of them belong here: not QTest, whose content follows
# QT_WIDGETS_LIB and QT_TESTCASE_*. GCC refuses a header made under other definitions
# (-Winvalid-pch, an error here), Clang only when a value differs.

set(kr_pch_core
    <QByteArray> <QByteArrayView> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QList>
    <QLocale> <QLoggingCategory> <QObject> <QProcess> <QRegularExpression> <QStandardPaths>
    <QString> <QStringList> <QTemporaryDir> <QTimer> <QtGlobal>
    <algorithm> <cmath> <functional> <limits> <memory> <optional> <vector>)
set(kr_pch_widgets ${kr_pch_core}
    <QApplication> <QComboBox> <QFrame> <QGroupBox> <QLabel> <QLineEdit> <QPlainTextEdit>
    <QPushButton> <QWidget>)

set(kr_pch_host_source ${CMAKE_BINARY_DIR}/precompiled_headers.cpp)
file(CONFIGURE OUTPUT ${kr_pch_host_source} CONTENT "// Only the precompiled header is made from this target.\n")
foreach(kind core widgets)
  add_library(kr_pch_${kind} STATIC ${kr_pch_host_source})
  set_target_properties(kr_pch_${kind} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(kr_pch_${kind} PRIVATE ${kr_pch_${kind}})
  # Without its timestamps Clang takes a header that ccache restored.
  target_compile_options(kr_pch_${kind} PRIVATE "$<$<CXX_COMPILER_ID:Clang,AppleClang>:-Xclang;-fno-pch-timestamp>")
endforeach()
target_link_libraries(kr_pch_core PRIVATE Qt6::Core)
target_link_libraries(kr_pch_widgets PRIVATE Qt6::Widgets)

# kr_precompiled_headers(TARGET LIBS...): TARGET reuses the widgets kind when it links Qt Widgets
# through one of LIBS (directly or through a target of ours), the core kind otherwise.
function(kr_precompiled_headers target)
  set(kind core)
  foreach(lib ${ARGN})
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
  target_precompile_headers(${target} REUSE_FROM kr_pch_${kind})
endfunction()
