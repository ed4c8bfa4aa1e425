# Run at install time (cmake --install, and the package's own install):
# the romlist-job wrapper, the crontab line and the service name the bin
# directory of this very install, which is known only now (the prefix of
# cmake --install --prefix, /usr for the package). Set before it runs:
# romlist_source_dir, romlist_binary_dir, romlist_bindir, romlist_docdir.
foreach(dir bindir docdir)
  if(IS_ABSOLUTE "${romlist_${dir}}")
    set(install_${dir} "${romlist_${dir}}")
  else()
    set(install_${dir} "${CMAKE_INSTALL_PREFIX}/${romlist_${dir}}")
  endif()
endforeach()
set(ROMLIST_BINDIR "${install_bindir}")
set(romlist_command "${install_bindir}/romlist")
set(out "${romlist_binary_dir}/unattended")
configure_file("${romlist_source_dir}/tools/romlist-job.in" "${out}/romlist-job" @ONLY)
configure_file("${romlist_source_dir}/examples/crontab.in" "${out}/crontab" @ONLY)
configure_file("${romlist_source_dir}/examples/systemd/romlist.service.in"
               "${out}/romlist.service" @ONLY)
file(INSTALL "${out}/romlist-job" DESTINATION "${install_bindir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(INSTALL "${out}/crontab" "${out}/romlist.service"
     "${romlist_source_dir}/examples/systemd/romlist.timer"
     DESTINATION "${install_docdir}/examples")
