# Run by CPack before it builds the package: without dpkg-shlibdeps CPack
# would make a package with no Depends line, which must not come out.
find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "dpkg-shlibdeps is missing: the package would have no Depends line. "
                      "Install dpkg-dev (scripts/setup --package) and build the package again.")
endif()
