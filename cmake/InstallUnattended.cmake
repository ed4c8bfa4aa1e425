# Run at install time (cmake --install, and the package's own install):
# the romlist-job wrapper, the crontab line and the service name the bin
# directory of this very install, which is known only now (the prefix of
# cmake --install --prefix, /usr for the package), each quoted for the
# program that reads it (cmake/QuoteForReaders.cmake). Set before it runs:
# romlist_source_dir, romlist_binary_dir, romlist_bindir, romlist_docdir.
include("${romlist_source_dir}/cmake/QuoteForReaders.cmake")
include("${romlist_source_dir}/cmake/InstallDirectories.cmake")
romlist_resolve_install_dirs(bindir docdir)
romlist_quote_for_shell(romlist_job_romlist "${install_bindir}/romlist")
set(romlist_job_emulator "")
romlist_quote_for_cron(ROMLIST_JOB_FOR_CRON "${install_bindir}/romlist-job")
# The service names it as @ROMLIST_BINDIR@/romlist-job: the bin directory
# alone is escaped, which systemd's escapes allow within a word.
romlist_quote_for_systemd(ROMLIST_BINDIR "${install_bindir}")
# Made in a directory of this install's own, as cmake/InstallDocs.cmake's.
string(SHA1 install_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(out "${romlist_binary_dir}/installing/${install_key}-unattended")
configure_file("${romlist_source_dir}/tools/romlist-job.in" "${out}/romlist-job" @ONLY)
configure_file("${romlist_source_dir}/examples/crontab.in" "${out}/crontab" @ONLY)
configure_file("${romlist_source_dir}/examples/systemd/romlist.service.in"
               "${out}/romlist.service" @ONLY)
file(INSTALL "${out}/romlist-job" DESTINATION "${install_bindir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
file(INSTALL "${out}/crontab" "${out}/romlist.service"
     "${romlist_source_dir}/examples/systemd/romlist.timer"
     DESTINATION "${install_docdir}/examples"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${out}")
