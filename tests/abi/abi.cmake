# The binary interface of ir_duv.flt and zlunx2.flt against the committed
# baselines in abi/ (cmake -P script).
#
#   MODE=check  dumps the build's modules and compares each with its baseline:
#               an incompatible change (an export removed or changed, a public
#               record laid out anew) fails unless the version's compatibility
#               number differs from the baseline's (the major number; while it
#               is 0, the minor one); compatible additions are reported.
#   MODE=renew  writes the build's modules as the new baselines (what
#               scripts/abi-baseline runs for both word sizes).
#   MODE=bite   builds ir_duv.flt from a scratch copy of the source changed in
#               turn: a public record's fields swapped, the same in a record
#               reached only through handles, an export taken out; fails
#               unless the check rejects each.
#
# Inputs (-D): MODE BUILD_DIR SOURCE_DIR WORK_DIR WORDS VERSION ABIDW ABIDIFF
#              and for MODE=bite GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER
cmake_minimum_required(VERSION 3.25)

set(modules ir_duv zlunx2)
foreach(tool ABIDW ABIDIFF)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "no ${tool}: scripts/install-deps installs it (Debian abigail-tools)")
  endif()
endforeach()
set(baselines ${SOURCE_DIR}/abi)

# abi_dump(MODULE OUT BUILD): the module's interface as abidw writes it, with
# no path of this machine in it and every type the public headers declare,
# reached through an export or not.
function(abi_dump module out build)
  execute_process(
    COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --short-locs --load-all-types
            --headers-dir ${SOURCE_DIR}/include/duv --headers-dir ${build}/include/duv
            --drop-private-types --out-file ${out} ${build}/lib/${module}.flt
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "abidw failed on ${build}/lib/${module}.flt (${status}):\n${err}")
  endif()
endfunction()

# The numbers a release may only change together with an incompatible change.
function(compat_number version out)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${version}")
  if(CMAKE_MATCH_1 EQUAL 0)
    set(${out} "0.${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

# What the interface promises is what include/duv/ declares: the module's
# and the driver's own types, and the C and C++ libraries', are theirs to
# change. abidiff is told to pass over every type declared anywhere else, and
# over names reserved to the system (a leading underscore): a library's opaque
# type such as cairo's font face has no place of declaration to go by.
function(write_suppressions)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/include/duv ${SOURCE_DIR}/include/duv/*.h
                                                        ${SOURCE_DIR}/include/duv/*.h.in)
  list(TRANSFORM headers REPLACE "\\.in$" "")
  list(TRANSFORM headers REPLACE "\\." "\\\\.")
  list(JOIN headers "|" names)
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(WRITE ${WORK_DIR}/private-types.abignore
       "[suppress_type]\n  source_location_not_regexp = ^(${names})$\n"
       "[suppress_type]\n  name_regexp = ^_\n")
endfunction()

# abi_compare(BASELINE CURRENT VERDICT REPORT): VERDICT is "same",
# "additions" (exports or types added, nothing removed or changed, or only
# unreachable types no longer emitted) or
# "incompatible"; REPORT is abidiff's.
function(abi_compare baseline current verdict report)
  execute_process(
    COMMAND ${ABIDIFF} --non-reachable-types
            --suppressions ${WORK_DIR}/private-types.abignore ${baseline} ${current}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${report} "${out}${err}" PARENT_SCOPE)
  # abidiff's status is a bit set: 1 an error, 2 a usage error, 4 a change,
  # 8 a change known to be incompatible.
  if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "abidiff failed on ${current}: ${status}\n${err}")
  endif()
  math(EXPR error "${status} & 3")
  math(EXPR incompatible "${status} & 8")
  if(NOT error EQUAL 0)
    message(FATAL_ERROR "abidiff failed on ${current} (${status}):\n${out}${err}")
  elseif(status EQUAL 0)
    set(${verdict} same PARENT_SCOPE)
  elseif(out MATCHES "[1-9][0-9]* (Removed|Changed|changed)" OR
         (NOT incompatible EQUAL 0 AND NOT out MATCHES "[1-9][0-9]* removed"))
    # A change is compatible only when it adds: what was there stays as it was.
    # A type that no export reaches and no code of the module uses any longer
    # drops out of the debug information ("removed" in the unreachable types'
    # summary) although its header still declares it as it was: that breaks
    # no host, so it is reported with the additions, although abidiff's status
    # calls it incompatible.
    set(${verdict} incompatible PARENT_SCOPE)
  else()
    set(${verdict} additions PARENT_SCOPE)
  endif()
endfunction()

if(MODE STREQUAL "renew")
  file(MAKE_DIRECTORY ${baselines}/${WORDS})
  foreach(module ${modules})
    abi_dump(${module} ${baselines}/${WORDS}/${module}.abi ${BUILD_DIR})
  endforeach()
  file(WRITE ${baselines}/version "${VERSION}\n")
  message(STATUS "renewed abi/${WORDS}/ for version ${VERSION}")
  return()
endif()

if(MODE STREQUAL "check")
  file(REMOVE_RECURSE ${WORK_DIR})
  write_suppressions()
  file(STRINGS ${baselines}/version baseline_version LIMIT_COUNT 1)
  compat_number("${baseline_version}" baseline_compat)
  compat_number("${VERSION}" compat)
  set(failed "")
  foreach(module ${modules})
    abi_dump(${module} ${WORK_DIR}/${module}.abi ${BUILD_DIR})
    abi_compare(${baselines}/${WORDS}/${module}.abi ${WORK_DIR}/${module}.abi verdict report)
    if(verdict STREQUAL "same")
      message(STATUS "${module}.flt (${WORDS}-bit): the interface of ${baseline_version}")
    elseif(verdict STREQUAL "additions")
      message(STATUS "${module}.flt (${WORDS}-bit): compatible additions; renew the baseline "
                     "with scripts/abi-baseline in a commit of its own:\n${report}")
    elseif(NOT compat STREQUAL baseline_compat)
      message(STATUS "${module}.flt (${WORDS}-bit): incompatible changes, allowed by the "
                     "version change ${baseline_version} -> ${VERSION}; renew the baseline "
                     "with scripts/abi-baseline in a commit of its own:\n${report}")
    else()
      string(APPEND failed "${module}.flt (${WORDS}-bit) is incompatible with ${baseline_version}:"
                           "\n${report}\n")
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "${failed}An incompatible change needs a new "
                        "${baseline_compat} number in project() (see README.md, "
                        "\"What the interface promises\"), then scripts/abi-baseline.")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

if(MODE STREQUAL "bite")
  # A scratch copy of what builds the modules.
  set(copy ${WORK_DIR}/source)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${copy})
  file(GLOB items RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
  list(REMOVE_ITEM items build .git tests bench fuzz)
  foreach(item ${items})
    file(COPY ${SOURCE_DIR}/${item} DESTINATION ${copy})
  endforeach()
  set(build ${WORK_DIR}/build)
  write_suppressions()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR}
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DDUV_BUILD_TESTS=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the scratch copy failed:\n${out}${err}")
  endif()

  # mutate(FILE REGEX REPLACEMENT): one change in the scratch copy's FILE;
  # restore(FILE) undoes it (written anew, so that the build sees it).
  function(mutate file regex replacement)
    file(READ ${copy}/${file} text)
    string(REGEX REPLACE "${regex}" "${replacement}" changed "${text}")
    if(changed STREQUAL text)
      message(FATAL_ERROR "the bite test no longer finds in ${file}: ${regex}")
    endif()
    file(WRITE ${copy}/${file} "${changed}")
  endfunction()
  function(restore file)
    file(READ ${SOURCE_DIR}/${file} text)
    file(WRITE ${copy}/${file} "${text}")
  endfunction()

  # expect_rejected(WHAT): the scratch ir_duv.flt fails the check.
  function(expect_rejected what)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ir_duv
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "building the scratch copy (${what}) failed:\n${out}${err}")
    endif()
    abi_dump(ir_duv ${WORK_DIR}/ir_duv.abi ${build})
    abi_compare(${baselines}/${WORDS}/ir_duv.abi ${WORK_DIR}/ir_duv.abi verdict report)
    if(NOT verdict STREQUAL "incompatible")
      message(FATAL_ERROR "the ABI check let ${what} pass (${verdict}):\n${report}")
    endif()
    message(STATUS "${what}: rejected:\n${report}")
  endfunction()

  # A public record laid out anew: two fields of a resource list item swapped.
  mutate(include/duv/resmgr.h
    "(    int32_t lType;[^\n]*\n)(    int32_t lId;[^\n]*\n)(} ZelResListItem;)" "\\2\\1\\3")
  expect_rejected("ZelResListItem with its fields swapped")
  restore(include/duv/resmgr.h)

  # A record that no export names, reached only through a handle: two fields
  # of the memory block header swapped, and its offset checks with them.
  mutate(include/duv/winmem.h
    "(    uint32_t dwFlags;[^\n]*\n)(    uint32_t dwReserved;[^\n]*\n)" "\\2\\1")
  mutate(include/duv/winmem.h "dwFlags, 4, 4\\);" "dwFlags, 8, 8);")
  mutate(include/duv/winmem.h "dwReserved, 8, 8\\);" "dwReserved, 4, 4);")
  expect_rejected("ZelBlockHeader with its fields swapped")
  restore(include/duv/winmem.h)

  # An export taken out of the module's symbol list.
  mutate(src/ir_duv.map "GlobalCompact;" "")
  expect_rejected("ir_duv.flt without GlobalCompact")
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

message(FATAL_ERROR "MODE must be check, renew or bite")
