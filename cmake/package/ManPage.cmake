# Writes a program's manual page from its --help text, compressed as Debian wants it (gzip -9n):
#   cmake -DPROGRAM=path -DNAME=velmo-image -DSUMMARY="..." -DVERSION=0.1.0 -DOUT=velmo-image.1.gz -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
# roff: backslashes written as \e, a line starting with . or ' protected by \&, and minus signs
# that are options kept as minus signs.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name "${NAME}")
set(page ".TH ${title} 1 \"\" \"Velmo ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH VERSION
${name} \\-\\-version prints the version, ${VERSION}.
.SH EXIT STATUS
0 on success, 1 after a failure (with one line on standard error saying why), 2 for a wrong argument.
")
get_filename_component(folder "${OUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" plain "${OUT}")
file(WRITE "${plain}" "${page}")
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()
