# The Windows build's install and its release zip (cmake --build
# build-windows --target package): one folder holding the programs, the
# README, the guide, the man pages as text, the copyright file and the
# examples, the Task Scheduler's task among them. The README's Install
# section and scripts/windows-test name every file.

# The man page as plain text for Notepad: rendered here by groff (Debian's
# groff-base), without the escapes for bold and underlining. The page names
# the documentation where it lies: beside romlist.exe, in its folder (.).
set(ROMLIST_MAN_DOCDIR ".")
configure_file(doc/romlist.1.in ${CMAKE_BINARY_DIR}/romlist.1 @ONLY)
find_program(romlist_groff groff)
if(NOT romlist_groff)
  message(FATAL_ERROR "groff is needed for the man page as text: "
                      "scripts/setup --windows (or apt-get install groff-base) installs it")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/romlist.txt
  COMMAND ${romlist_groff} -man -Tutf8 -P-cbou ${CMAKE_BINARY_DIR}/romlist.1 >romlist.txt
  DEPENDS ${CMAKE_BINARY_DIR}/romlist.1
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# romlist-job.exe's page, of its own: the POSIX page tells the shell
# script and its locks, this one the Windows program.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/romlist-job.txt
  COMMAND ${romlist_groff} -man -Tutf8 -P-cbou ${CMAKE_SOURCE_DIR}/doc/romlist-job-windows.1
          >romlist-job.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/doc/romlist-job-windows.1
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(man_page_text ALL DEPENDS ${CMAKE_BINARY_DIR}/romlist.txt
  ${CMAKE_BINARY_DIR}/romlist-job.txt)

include(cmake/InstalledReadme.cmake)
romlist_installed_readme(${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)

# The example library of the guide: the examples' romlist.cfg and an area
# file made from examples/areas by make_area_file.exe, run by the emulator
# (Wine) in the build's own Wine prefix.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_custom_command(OUTPUT ${example_area_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/example-library/MWORK
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:make_area_file> ${example_area_file}
            ${example_areas}
    DEPENDS make_area_file ${CMAKE_SOURCE_DIR}/examples/areas VERBATIM)
  add_custom_target(example_library ALL DEPENDS ${example_area_file})
  install(FILES ${example_area_file} DESTINATION examples/library/MWORK)
else()
  message(STATUS "no Wine: the release zip's example library has no area file "
                 "(scripts/setup --windows installs Wine)")
endif()

# The text files with CR LF line ends, as Windows' own tools read them.
set(zip_text_dir ${CMAKE_BINARY_DIR}/zip-text)
set(zip_texts)
foreach(text ${CMAKE_BINARY_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/guide.md
        ${CMAKE_BINARY_DIR}/romlist.txt ${CMAKE_BINARY_DIR}/romlist-job.txt
        ${CMAKE_SOURCE_DIR}/doc/copyright)
  get_filename_component(name ${text} NAME)
  add_custom_command(OUTPUT ${zip_text_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_text_dir}
    COMMAND ${CMAKE_COMMAND} -D in=${text} -D out=${zip_text_dir}/${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/CrLfText.cmake
    DEPENDS ${text} ${CMAKE_SOURCE_DIR}/cmake/CrLfText.cmake VERBATIM)
  list(APPEND zip_texts ${zip_text_dir}/${name})
endforeach()
add_custom_target(zip_text ALL DEPENDS ${zip_texts})

install(TARGETS romlist romlist-job make_area_file RUNTIME DESTINATION .)
install(FILES ${zip_texts} DESTINATION .)
install(FILES examples/areas DESTINATION examples)
install(FILES examples/romlist.cfg DESTINATION examples/library)
# The list directory that the example's romlist.cfg names (C:\LISTS), so
# that a copy of the library runs as it is.
install(DIRECTORY DESTINATION examples/library/LISTS)
install(FILES examples/windows/romlist-task.xml DESTINATION examples/windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME romlist)
set(CPACK_PACKAGE_FILE_NAME romlist-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
