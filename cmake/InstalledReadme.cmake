# The README as an install shows it: it links to files of the source tree,
# and installed it has beside it only the guide (as guide.md). A link to the
# guide points there; any other link of the tree's becomes its text, which
# names the file. Used at install time (cmake/InstallDocs.cmake) and by the
# Windows release zip (cmake/WindowsPackage.cmake).
function(romlist_installed_readme source_dir out_file)
  file(READ "${source_dir}/README.md" readme)
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]*\\)" links "${readme}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" text "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
    if(target MATCHES "^(#|[a-z]+:)")
      continue()
    elseif(target STREQUAL "doc/guide.md")
      if(text STREQUAL target)
        set(text "guide.md")
      endif()
      set(shown "[${text}](guide.md)")
    else()
      set(shown "${text}")
    endif()
    string(REPLACE "${link}" "${shown}" readme "${readme}")
  endforeach()
  file(WRITE "${out_file}" "${readme}")
endfunction()
