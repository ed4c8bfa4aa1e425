# For the scripts run at install time: where this very install puts each
# directory named. install_<dir> is romlist_<dir> as it is when absolute,
# else under the prefix of this install (cmake --install --prefix, /usr for
# the package), which is known only now.
macro(romlist_resolve_install_dirs)
  foreach(dir ${ARGN})
    if(IS_ABSOLUTE "${romlist_${dir}}")
      set(install_${dir} "${romlist_${dir}}")
    else()
      set(install_${dir} "${CMAKE_INSTALL_PREFIX}/${romlist_${dir}}")
    endif()
  endforeach()
endmacro()
