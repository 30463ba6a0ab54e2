# Turns the dialog template's text (resources/dialog2003.txt) and the string table's
# (resources/strings.txt) into resource statements for windres: OUT/dialog2003.rc and
# OUT/strings.rc, which resources/vellium.rc includes.
#   cmake -DDIALOG=... -DSTRINGS=... -DOUT=folder -P cmake/mingw-rc.cmake
# A line that is neither a comment nor a statement stops the build with its number.

# The window class and base style of each kind of control, as the resource compiler's own
# statements give them.
set(kind_AUTOCHECKBOX "Button" "BS_AUTOCHECKBOX")
set(kind_PUSHBUTTON "Button" "BS_PUSHBUTTON")
set(kind_DEFPUSHBUTTON "Button" "BS_DEFPUSHBUTTON")
set(kind_GROUPBOX "Button" "BS_GROUPBOX")
set(kind_COMBOBOX "ComboBox" "0")
set(kind_EDITTEXT "Edit" "ES_LEFT")
set(kind_LISTBOX "ListBox" "0")
set(kind_LTEXT "Static" "SS_LEFT")
set(kind_CTEXT "Static" "SS_CENTER")
set(kind_RTEXT "Static" "SS_RIGHT")

# A text of the files (quotes doubled) as a resource string: quotes stay doubled, backslashes
# are escaped.
function(rc_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(rc_flags flags out)
  string(STRIP "${flags}" flags)
  string(REGEX REPLACE " +" " | " flags "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

set(number_re "(-?[0-9]+)")
set(text_re "\"((\"\"|[^\"])*)\"")
file(STRINGS ${DIALOG} lines ENCODING UTF-8)
set(head "")
set(body "")
set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  elseif(line MATCHES "^DIALOG ${number_re}$")
    set(id ${CMAKE_MATCH_1})
  elseif(line MATCHES "^SIZE ${number_re} ${number_re}$")
    set(size "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}")
  elseif(line MATCHES "^STYLE (.+)$")
    rc_flags("${CMAKE_MATCH_1}" style)
  elseif(line MATCHES "^CAPTION ${text_re}$")
    rc_string("${CMAKE_MATCH_1}" caption)
  elseif(line MATCHES "^FONT ${number_re} ${text_re}$")
    rc_string("${CMAKE_MATCH_2}" font)
    set(font "${CMAKE_MATCH_1}, ${font}")
  elseif(line MATCHES "^CONTROL +${number_re} +([A-Z]+) +${number_re} +${number_re} +${number_re} +${number_re} +${text_re}(.*)$")
    set(cid ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    set(rect "${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}, ${CMAKE_MATCH_6}")
    set(ctext "${CMAKE_MATCH_7}")
    set(cflags "${CMAKE_MATCH_9}")
    if(NOT DEFINED kind_${kind})
      message(FATAL_ERROR "${DIALOG}:${line_no}: unknown kind of control ${kind}")
    endif()
    list(GET kind_${kind} 0 class)
    list(GET kind_${kind} 1 base)
    rc_string("${ctext}" ctext)
    set(cstyle "WS_CHILD | WS_VISIBLE | ${base}")
    string(STRIP "${cflags}" cflags)
    if(NOT cflags STREQUAL "")
      rc_flags("${cflags}" cflags)
      set(cstyle "${cstyle} | ${cflags}")
    endif()
    string(APPEND body "    CONTROL ${ctext}, ${cid}, \"${class}\", ${cstyle}, ${rect}\n")
  else()
    message(FATAL_ERROR "${DIALOG}:${line_no}: not a statement of a dialog template: ${line}")
  endif()
endforeach()
foreach(part id size style caption font)
  if(NOT DEFINED ${part})
    message(FATAL_ERROR "${DIALOG}: the template has no ${part}")
  endif()
endforeach()
file(WRITE ${OUT}/dialog2003.rc.new
     "// Generated from resources/dialog2003.txt by cmake/mingw-rc.cmake.\n"
     "${id} DIALOG 0, 0, ${size}\n"
     "STYLE ${style} | DS_SETFONT\n"
     "CAPTION ${caption}\n"
     "FONT ${font}\n"
     "BEGIN\n${body}END\n")

file(STRINGS ${STRINGS} lines ENCODING UTF-8)
set(body "")
set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  elseif(line MATCHES "^${number_re} +${text_re}$")
    rc_string("${CMAKE_MATCH_2}" text)
    string(APPEND body "    ${CMAKE_MATCH_1}, ${text}\n")
  else()
    message(FATAL_ERROR "${STRINGS}:${line_no}: not a string of the table: ${line}")
  endif()
endforeach()
file(WRITE ${OUT}/strings.rc.new
     "// Generated from resources/strings.txt by cmake/mingw-rc.cmake.\n"
     "STRINGTABLE\nBEGIN\n${body}END\n")
# Written only when changed, so that an unchanged template rebuilds nothing.
foreach(name dialog2003.rc strings.rc)
  file(COPY_FILE ${OUT}/${name}.new ${OUT}/${name} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}/${name}.new)
endforeach()
