# Run by CPack before it builds the package. Without dpkg-shlibdeps CPack
# would make a package with no Depends line, which must not come out; without
# file it fails with no word of why. Each names the package to install.
set(missing "")
find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  string(APPEND missing " dpkg-dev (dpkg-shlibdeps, else the package would have no Depends line)")
endif()
find_program(file_program file)
if(NOT file_program)
  string(APPEND missing " file")
endif()
if(missing)
  message(FATAL_ERROR "The package needs what is missing here:${missing}. "
                      "Install it with scripts/setup --package and build the package again.")
endif()
