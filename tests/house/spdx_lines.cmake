# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in its first two lines (the second after a "#!" line).
# cmake -DROOT=<source dir> -P spdx_lines.cmake; -DLIST=1 prints the files it covers instead.
set(line "SPDX-License-Identifier: GPL-3.0-or-later")
set(files)
foreach(folder src tools tests bench fuzz scripts cmake packaging)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${ROOT}
       ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h ${ROOT}/${folder}/CMakeLists.txt
       ${ROOT}/${folder}/*.cmake ${ROOT}/${folder}/*.sh ${ROOT}/${folder}/*.py)
  list(APPEND files ${found})
endforeach()
# The scripts without a suffix: each starts with "#!".
file(GLOB scripts LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/scripts/*)
foreach(script ${scripts})
  file(STRINGS ${ROOT}/${script} first LIMIT_COUNT 1)
  if(first MATCHES "^#!")
    list(APPEND files ${script})
  endif()
endforeach()
list(APPEND files CMakeLists.txt)
list(REMOVE_DUPLICATES files)
list(SORT files)

set(missing)
foreach(file ${files})
  if(LIST)
    message("${file}")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} head LIMIT_COUNT 2)
  string(FIND "${head}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "No \"${line}\" in the first two lines of:\n  ${text}\n(scripts/spdx adds it)")
endif()
