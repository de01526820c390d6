# Writes Debian's machine-readable copyright file from the licence:
# cmake -DLICENSE=... -DCONTACT=... -DHOMEPAGE=... -DCOPYRIGHT=... -P ...
file(STRINGS ${LICENSE} lines)
set(holder "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(holder STREQUAL "")
    # The title above the copyright line is not part of the licence text.
  elseif(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" text "${text}")
file(WRITE ${COPYRIGHT}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: d88cut
Upstream-Contact: ${CONTACT}
Source: ${HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat
${text}")
