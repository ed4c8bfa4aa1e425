# The Windows build's install and release zip: filled in with the package.
install(TARGETS romlist RUNTIME DESTINATION .)
