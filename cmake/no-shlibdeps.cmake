# Run by CPack before it builds the package, where dpkg-shlibdeps was not
# found when the build was configured: a package without its Depends line
# must not come out.
message(FATAL_ERROR "dpkg-shlibdeps is missing: the package would have no Depends line. "
                    "Install dpkg-dev (scripts/setup --package), then configure again "
                    "(cmake -S . -B build) and build the package.")
