# Installs the plug-in where Linux hosts look for it:
#   cmake --install build                   <prefix>/lib/vst3/Zelvane E-Piano.vst3
#                                           <prefix>/lib/vst/ZelvaneEPiano.so
#   cmake --install build --component user  the same in ~/.vst3 and ~/.vst
# The default prefix, /usr/local, serves every user; the "user" component reads
# HOME when it runs, so it installs for whoever runs it.
if(NOT TARGET zelvane_plugin OR NOT DEFINED ZELVANE_VST3_BUNDLE)
  return()
endif()

# What cmake/InstallPlugin.cmake copies, fixed when the build is generated.
set(zelvaneAppkit "")
if(TARGET appkit)
  set(zelvaneAppkit "$<TARGET_FILE:appkit>")
endif()
set(zelvaneInstallFacts "
  set(ZELVANE_INSTALL_BUNDLE \"${ZELVANE_VST3_BUNDLE}\")
  set(ZELVANE_INSTALL_LIBRARY \"$<TARGET_FILE:zelvane_plugin>\")
  set(ZELVANE_INSTALL_APPKIT \"${zelvaneAppkit}\")")
set(zelvaneInstallScript "${CMAKE_CURRENT_LIST_DIR}/InstallPlugin.cmake")

install(CODE "${zelvaneInstallFacts}
  set(ZELVANE_INSTALL_VST3_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
  set(ZELVANE_INSTALL_VST2_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/vst\")
  include(\"${zelvaneInstallScript}\")"
  COMPONENT plugin)

install(CODE "${zelvaneInstallFacts}
  if(NOT DEFINED ENV{HOME} OR \"\$ENV{HOME}\" STREQUAL \"\")
    message(FATAL_ERROR \"the per-user install needs HOME\")
  endif()
  set(ZELVANE_INSTALL_VST3_DIR \"\$ENV{HOME}/.vst3\")
  set(ZELVANE_INSTALL_VST2_DIR \"\$ENV{HOME}/.vst\")
  include(\"${zelvaneInstallScript}\")"
  COMPONENT user EXCLUDE_FROM_ALL)
