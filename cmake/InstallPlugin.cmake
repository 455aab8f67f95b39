# Runs inside cmake --install (see Install.cmake): copies the VST 3 bundle into
# ZELVANE_INSTALL_VST3_DIR and the plug-in library, as the VST 2 plug-in, into
# ZELVANE_INSTALL_VST2_DIR. The library needs the windowing layer's shared
# library; each installed binary gets its own copy beside it and finds it there
# ($ORIGIN) instead of in the build tree, so the install outlives the build.
get_filename_component(bundleName "${ZELVANE_INSTALL_BUNDLE}" NAME)
string(REGEX REPLACE "\\.vst3$" "" bundleStem "${bundleName}")
get_filename_component(libraryName "${ZELVANE_INSTALL_LIBRARY}" NAME)
set(bundleBinaries "${ZELVANE_INSTALL_VST3_DIR}/${bundleName}/Contents/x86_64-linux")

file(INSTALL "${ZELVANE_INSTALL_BUNDLE}" DESTINATION "${ZELVANE_INSTALL_VST3_DIR}" USE_SOURCE_PERMISSIONS)
file(INSTALL "${ZELVANE_INSTALL_LIBRARY}" DESTINATION "${ZELVANE_INSTALL_VST2_DIR}" USE_SOURCE_PERMISSIONS)
if(ZELVANE_INSTALL_APPKIT)
  foreach(dir "${bundleBinaries}" "${ZELVANE_INSTALL_VST2_DIR}")
    file(INSTALL "${ZELVANE_INSTALL_APPKIT}" DESTINATION "${dir}" USE_SOURCE_PERMISSIONS)
  endforeach()
endif()

# file(INSTALL) puts DESTDIR in front of the destination; so must this.
foreach(binary "${bundleBinaries}/${bundleStem}.so" "${ZELVANE_INSTALL_VST2_DIR}/${libraryName}")
  file(RPATH_SET FILE "$ENV{DESTDIR}${binary}" NEW_RPATH "\$ORIGIN")
endforeach()
