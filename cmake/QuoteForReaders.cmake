# A path written into a file that another program reads, quoted for that
# reader: an install prefix may hold a space, a quote, a % or a $, and each
# of romlist-job (sh), the crontab line (cron, then sh), the service's
# ExecStart= (systemd) and the man page (roff) splits or expands different
# bytes. A path of only the bytes that none of them touches (a plain
# /usr/bin) is written as it is.

set(romlist_plain_bytes "^[A-Za-z0-9/_.,:+=@-]*$")

# For sh: the word as it is when plain, else in single quotes, each single
# quote of it written '\''.
function(romlist_quote_for_shell out word)
  if(word MATCHES "${romlist_plain_bytes}")
    set(${out} "${word}" PARENT_SCOPE)
  else()
    string(REPLACE "'" "'\\''" word "${word}")
    set(${out} "'${word}'" PARENT_SCOPE)
  endif()
endfunction()

# For a crontab line, whose command cron hands to sh once it has turned
# every % not written \% into a line break. A line break itself cannot be
# written in a crontab line at all: the install goes on, and says so.
function(romlist_quote_for_cron out word)
  if(word MATCHES "\n")
    message(WARNING "the crontab line cannot name ${word}: cron allows no line break in it")
  endif()
  romlist_quote_for_shell(quoted "${word}")
  string(REPLACE "%" "\\%" quoted "${quoted}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# For a systemd command line: every byte that systemd would take for a word
# break, a quote, an escape or a variable written as the C escape \xNN that
# it undoes, and % (its specifiers, expanded after that) as %%. Escapes
# rather than quotes, so that a part of a word can be written so too (the
# bin directory before /romlist-job). systemd runs no program whose path
# holds a quote, a backslash or a control byte, however written: the
# install goes on, and says so.
function(romlist_quote_for_systemd out word)
  string(HEX "${word}" hex)
  string(LENGTH "${word}" length)
  set(quoted "")
  set(refused FALSE)
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${word}" ${at} 1 byte)
    math(EXPR hex_at "${at} * 2")
    string(SUBSTRING "${hex}" ${hex_at} 2 byte_hex)
    if(byte_hex MATCHES "^(0.|1.|7f|22|27|5c)$")
      set(refused TRUE)
    endif()
    if(byte STREQUAL "%")
      string(APPEND quoted "%%")
    elseif(byte MATCHES "${romlist_plain_bytes}")
      string(APPEND quoted "${byte}")
    else()
      string(APPEND quoted "\\x${byte_hex}")
    endif()
    math(EXPR at "${at} + 1")
  endwhile()
  if(refused)
    message(WARNING "the service cannot name ${word}: systemd runs no program whose path "
                    "holds a quote, a backslash or a control character")
  endif()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# For the inside of a roff macro's argument in double quotes (.IR "...";
# the quotes keep a space from splitting it): a backslash written \e, a
# double quote "".
function(romlist_quote_for_roff out word)
  string(REPLACE "\\" "\\e" word "${word}")
  string(REPLACE "\"" "\"\"" word "${word}")
  set(${out} "${word}" PARENT_SCOPE)
endfunction()
