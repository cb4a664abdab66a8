# The install layout: `cmake --install build --prefix <root>` puts the package under <root> with the folders by
# which its programs find things, and records the exact list of what it installed (its receipt).
#
#   usr/lib/                                   the platform's and the package's shared libraries
#   usr/bin/, usr/libexec/                     command-line tools, helper programs
#   usr/lib/systemd/user/                      systemd user units
#   usr/share/polkit-1/actions/                the programs' polkit actions
#   Applications/Velnor HL40 Utilities/        applications (<Name>.app bundles)
#   Library/PreferencePanes/, Library/QuickTime/, Library/Application Support/
#   Library/Preferences/                       preference domains of every user
#   home/<user>/Library/Preferences/           a user's preference domains
#   var/db/receipts/<package id>.plist         the receipt

set(HL40_INSTALL_LIBDIR "usr/lib")
set(HL40_INSTALL_BINDIR "usr/bin")
set(HL40_INSTALL_LIBEXECDIR "usr/libexec")
set(HL40_INSTALL_SYSTEMD_USERDIR "usr/lib/systemd/user")
set(HL40_INSTALL_POLKIT_ACTIONSDIR "usr/share/polkit-1/actions")
set(HL40_INSTALL_APPLICATIONSDIR "Applications/Velnor HL40 Utilities")
set(HL40_INSTALL_PREFERENCEPANESDIR "Library/PreferencePanes")
set(HL40_INSTALL_QUICKTIMEDIR "Library/QuickTime")
set(HL40_INSTALL_APPLICATIONSUPPORTDIR "Library/Application Support")
set(HL40_INSTALL_RECEIPTSDIR "var/db/receipts")
set(HL40_PACKAGE_IDENTIFIER "com.velnor.pkg.Hl40Installer")

# The run path of a binary installed in `destination`: the shared libraries' folder, relative to its own.
function(hl40_set_install_rpath target destination)
  cmake_path(RELATIVE_PATH HL40_INSTALL_LIBDIR BASE_DIRECTORY "${destination}" OUTPUT_VARIABLE relative)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${relative}")
endfunction()

# A privileged program (set-user-ID, or started by pkexec) may run in secure execution, where the loader ignores
# $ORIGIN: its run path is the install's usr/lib as an absolute path, written at install time from the
# prefix given then. Until then the run path holds room for a prefix of up to 1000 characters.
string(REPEAT "/" 1000 HL40_PRIVILEGED_RPATH_ROOM)

# Makes the installed `file` (below the root) of `target` load from the install's usr/lib by an absolute run path,
# and with SETUID makes it set-user-ID (mode 4755) when the install runs as root.
function(hl40_install_privileged target file)
  cmake_parse_arguments(P "SETUID" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${HL40_PRIVILEGED_RPATH_ROOM}")
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}")
  install(CODE "file(RPATH_SET FILE \"${installed}\" NEW_RPATH \"\${CMAKE_INSTALL_PREFIX}/${HL40_INSTALL_LIBDIR}\")")
  install(CODE "
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Hl40RootControlled.cmake\")
    hl40_check_root_controlled(\"${installed}\")")
  if(P_SETUID)
    install(CODE "
      execute_process(COMMAND id -u OUTPUT_VARIABLE installer OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(installer STREQUAL \"0\")
        file(CHMOD \"${installed}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
          WORLD_READ WORLD_EXECUTE SETUID)
      endif()")
  endif()
endfunction()

# hl40_install_library(<target>): a shared library, in usr/lib.
function(hl40_install_library target)
  hl40_set_install_rpath(${target} "${HL40_INSTALL_LIBDIR}")
  install(TARGETS ${target} LIBRARY DESTINATION "${HL40_INSTALL_LIBDIR}")
endfunction()

# hl40_install_program(<target> [DESTINATION <folder>] [PRIVILEGED [SETUID]]): a program, in usr/bin unless told;
# PRIVILEGED and SETUID as hl40_install_privileged.
function(hl40_install_program target)
  cmake_parse_arguments(P "PRIVILEGED;SETUID" "DESTINATION" "" ${ARGN})
  if(NOT P_DESTINATION)
    set(P_DESTINATION "${HL40_INSTALL_BINDIR}")
  endif()
  hl40_set_install_rpath(${target} "${P_DESTINATION}")
  install(TARGETS ${target} RUNTIME DESTINATION "${P_DESTINATION}")
  if(P_PRIVILEGED)
    set(setuid "")
    if(P_SETUID)
      set(setuid SETUID)
    endif()
    hl40_install_privileged(${target} "${P_DESTINATION}/$<TARGET_FILE_NAME:${target}>" ${setuid})
  endif()
endfunction()

# hl40_install_bundle(<target> NAME <name> EXTENSION <ext> DESTINATION <folder> INFO_PLIST <file>
#                     [RESOURCES <file or folder>...] [PRIVILEGED]): a bundle, the folder
# <folder>/<name>.<ext>/Contents/{Info.plist, MacOS/<target's file>, Resources/...}. The target is the bundle's
# executable (a program, or a MODULE library that its host loads). PRIVILEGED as hl40_install_privileged.
function(hl40_install_bundle target)
  cmake_parse_arguments(B "PRIVILEGED" "NAME;EXTENSION;DESTINATION;INFO_PLIST" "RESOURCES" ${ARGN})
  set(contents "${B_DESTINATION}/${B_NAME}.${B_EXTENSION}/Contents")
  hl40_set_install_rpath(${target} "${contents}/MacOS")
  install(TARGETS ${target} RUNTIME DESTINATION "${contents}/MacOS" LIBRARY DESTINATION "${contents}/MacOS")
  if(B_PRIVILEGED)
    hl40_install_privileged(${target} "${contents}/MacOS/$<TARGET_FILE_NAME:${target}>")
  endif()
  install(FILES "${B_INFO_PLIST}" DESTINATION "${contents}" RENAME Info.plist)
  foreach(resource ${B_RESOURCES})
    if(IS_DIRECTORY "${resource}")
      install(DIRECTORY "${resource}" DESTINATION "${contents}/Resources")
    else()
      install(FILES "${resource}" DESTINATION "${contents}/Resources")
    endif()
  endforeach()
endfunction()

# hl40_install_polkit_actions(<template>): a program's polkit actions, configured (@ONLY) into the build tree's
# share/polkit-1/actions under the template's name without ".in" and installed in usr/share/polkit-1/actions. An
# action names the program pkexec starts by its installed path, "@HL40_INSTALL_ROOT@/<path below the root>": the
# root is written at install time from the prefix given then.
function(hl40_install_polkit_actions template)
  get_filename_component(name "${template}" NAME_WLE)
  set(HL40_INSTALL_ROOT "@HL40_INSTALL_ROOT@")
  configure_file("${template}" "${PROJECT_BINARY_DIR}/share/polkit-1/actions/${name}" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/share/polkit-1/actions/${name}" DESTINATION "${HL40_INSTALL_POLKIT_ACTIONSDIR}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(CODE "
    set(policy \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${HL40_INSTALL_POLKIT_ACTIONSDIR}/${name}\")
    string(REGEX REPLACE \"/+$\" \"\" root \"\${CMAKE_INSTALL_PREFIX}\")
    file(READ \"\${policy}\" text)
    string(REPLACE \"@HL40_INSTALL_ROOT@\" \"\${root}\" text \"\${text}\")
    file(WRITE \"\${policy}\" \"\${text}\")")
endfunction()

# The receipt: called once, after every other install rule, it writes the list of the files installed so far
# (paths from the root, sorted) as the package's receipt, a property list that the uninstall tool reads.
function(hl40_install_receipt)
  install(CODE "
    set(identifier \"${HL40_PACKAGE_IDENTIFIER}\")
    set(receipt \"${HL40_INSTALL_RECEIPTSDIR}/\${identifier}.plist\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Hl40Receipt.cmake\")
    hl40_write_receipt(\"\${identifier}\" \"\${receipt}\")
  ")
endfunction()
