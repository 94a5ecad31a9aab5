cmake_minimum_required(VERSION 3.20)
# Fails when code renames a file onto a name outside the one mechanism that replaces files
# (platform/core/replacingfile.*): such a writer would break a user's link, stage on the wrong
# disc or replace a file the user protected. Run as
#   cmake -DROOT=<source folder> -P CheckRenames.cmake
# A rename that never replaces (setting a file aside) goes through vant::SetAside.

# What may call a rename, and why.
set(allowed
  # The mechanism, and the file layer's call it makes.
  platform/core/replacingfile.cpp
  platform/core/filelayer.cpp
  platform/core/filelayer.h
  # Build-time tool: writes its packs into the build tree, never a user's file.
  tools/skingen/skingen.cpp
  # The reference beside which the wave save is measured: a copy made as safely by hand.
  bench/wave/wave_bench.cpp
  # Puts each fuzz input in place as a new file, as another program would.
  platform/core/fuzz/fuzz_settingsstore.cpp)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(found "")
foreach(folder platform mm model app Components tools bench)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h
       ${ROOT}/${folder}/*.cc ${ROOT}/${folder}/*.c)
  foreach(f IN LISTS files)
    if(f IN_LIST allowed)
      continue()
    endif()
    # One list element per line, whatever the line holds (a ';' or a bracket would split or join
    # elements).
    file(READ ${ROOT}/${f} content)
    string(REPLACE ";" "<semicolon>" content "${content}")
    string(REPLACE "[" "<open>" content "${content}")
    string(REPLACE "]" "<close>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "(^|[^A-Za-z0-9_])([Rr]ename|renameat2?|mmioRename[A-Z]?)[ \t]*\\(")
        string(STRIP "${line}" shown)
        string(REPLACE "<semicolon>" "\\;" shown "${shown}")
        string(REPLACE "<open>" "[" shown "${shown}")
        string(REPLACE "<close>" "]" shown "${shown}")
        list(APPEND found "${f}:${n}: ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "A file is renamed onto a name outside platform/core's replacing writes "
                      "(use vant::ReplacingFile, vant::ReplaceWithFile or vant::SetAside):\n  ${text}")
endif()
