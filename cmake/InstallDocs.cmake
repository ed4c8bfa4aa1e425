# Run at install time (cmake --install, and the package's own install):
# romlist's page and the README as that install shows them. Set before it
# runs: romlist_source_dir, romlist_binary_dir, romlist_version,
# romlist_docdir, romlist_mandir.
include("${romlist_source_dir}/cmake/QuoteForReaders.cmake")
include("${romlist_source_dir}/cmake/InstallDirectories.cmake")
romlist_resolve_install_dirs(docdir mandir)
# Made in a directory of this install's own, removed once installed: two
# installs at once (the suites install under prefixes of their own side by
# side) must not take each other's files.
string(SHA1 install_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(out "${romlist_binary_dir}/installing/${install_key}-docs")

# The page names the documentation where this install puts it. gzip -n: the
# same page gives the same bytes whenever it is made.
set(PROJECT_VERSION "${romlist_version}")
romlist_quote_for_roff(ROMLIST_MAN_DOCDIR "${install_docdir}")
configure_file("${romlist_source_dir}/doc/romlist.1.in" "${out}/romlist.1" @ONLY)
execute_process(COMMAND gzip -9 -n -f romlist.1 WORKING_DIRECTORY "${out}"
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip of the man page failed: ${gzip_status}")
endif()
file(INSTALL "${out}/romlist.1.gz" DESTINATION "${install_mandir}/man1"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

include("${romlist_source_dir}/cmake/InstalledReadme.cmake")
romlist_installed_readme("${romlist_source_dir}" "${out}/README.md")
file(INSTALL "${out}/README.md" DESTINATION "${install_docdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${out}")
