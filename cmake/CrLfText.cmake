# cmake -D in=FILE -D out=FILE -P CrLfText.cmake: the text of in, its lines
# ended with CR LF, written to out. The release zip's text files are read
# with Windows' own tools (Notepad, type, more), which expect CR LF.
file(READ ${in} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${out} "${text}")
