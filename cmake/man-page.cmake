# Turns a manual page into its installed form (run with cmake -P):
#   -DMODE=gzip -DPAGE=<page.1> -DOUT=<page.1.gz>
#       compressed as Debian installs manual pages (gzip -9n: no name or
#       time stamp, so the same page always gives the same bytes);
#   -DMODE=text -DGUIDE=<guide.7> -DPAGE=<page.1> -DOUT=<page.txt> -DGROFF=<groff>
#       the Windows guide followed by the page, rendered for Windows
#       readers as one plain text with CR LF line ends.
cmake_minimum_required(VERSION 3.20)

if(MODE STREQUAL "gzip")
  execute_process(COMMAND gzip -9n -c ${PAGE}
    OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${OUT})
    message(FATAL_ERROR "gzip ${PAGE}: ${status}")
  endif()
elseif(MODE STREQUAL "text")
  # windows=1 leaves out what holds only on Linux and shows what holds on
  # Windows; HY=0: no hyphenation, a word broken at a line end reads badly
  # in a text file. -c -b -o -u: no overstriking (bold, underline, other)
  # and no escape sequences: plain characters only.
  execute_process(COMMAND ${GROFF} -man -Tascii -rwindows=1 -rHY=0 -P-c -P-b -P-o -P-u ${GUIDE} ${PAGE}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff ${GUIDE} ${PAGE}: ${status} ${errors}")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT} "${text}")
else()
  message(FATAL_ERROR "man-page.cmake: unknown MODE '${MODE}'")
endif()
